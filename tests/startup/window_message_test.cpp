// The message the runtime shows in its own window when no system box can
// show a runtime error: on the null platform with the memory display, driven
// by replayed input, its picture read back from what the window was shown;
// and a bound game on a bare X server (Xvfb, no message box program, no
// fonts for one), photographed while it waits for the player.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/module_entries.h"
#include "graphics/buffer.h"
#include "graphics/display/memory_display.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "host/host.h"
#include "host/input_replay.h"
#include "multiplay/window_message.h"
#include "platform/null/null_host.h"
#include "startup/entry.h"

namespace tarn {
namespace {

constexpr std::uint32_t kProgramColour = 0x204060;
constexpr std::uint32_t kCaption = 0x000080;
constexpr std::uint32_t kFace = 0xC0C0C0;

class WindowMessage : public ::testing::Test {
 protected:
  // Starts a run on the null platform playing replay ("" for none), with a
  // display mode whose frame is all kProgramColour when mode is set.
  void start(const std::string& replay, bool mode = true, Debugger* debugger = nullptr) {
    selectHostPlatform("null");
    display::MemoryDisplaySystem::resetLastFrame();
    if (!replay.empty()) {
      auto script = std::make_shared<ReplayScript>();
      std::string error;
      ASSERT_TRUE(parseReplay(replay, *script, error)) << error;
      setInputReplay(std::move(script));
    }
    host_ = Host::make(nullptr, "", debugger ? debugger : &quiet_, 0);
    ASSERT_NE(host_, nullptr);
    platform_ = NullHostPlatform::current();
    if (!mode) return;
    graphics_ = graphics_create();
    ASSERT_TRUE(graphics_);
    Buffer& front = *graphicsDevice().front();
    front.setClsColor(kProgramColour);
    front.cls();
  }

  void TearDown() override {
    if (graphics_) graphics_destroy();
    Host::destroy(host_);
    setInputReplay(nullptr);
    selectHostPlatform("");
  }

  static HostEvent event(HostEvent::Kind kind, int code = 0) {
    HostEvent e;
    e.kind = kind;
    e.scanCode = code;
    e.button = code;
    return e;
  }

  // Counts of the window's last picture: the caption's blue, the box's face,
  // and the program's own colour still around the box.
  struct Picture {
    int caption = 0;
    int face = 0;
    int program = 0;
    int ink = 0;
    int width = 0;
    int height = 0;
  };
  static Picture lastPicture() {
    const display::MemoryDisplaySystem::Frame frame = display::MemoryDisplaySystem::lastFrame();
    Picture p;
    p.width = frame.width;
    p.height = frame.height;
    for (std::uint32_t c : frame.pixels) {
      c &= 0xFFFFFF;
      p.caption += c == kCaption;
      p.face += c == kFace;
      p.program += c == kProgramColour;
      p.ink += c == 0;
    }
    return p;
  }

  DefaultDebugger quiet_;
  Host* host_ = nullptr;
  NullHostPlatform* platform_ = nullptr;
  bool graphics_ = false;
};

struct EndCase {
  const char* name;
  const char* replay;
  WindowMessageEnd end;
};

class WindowMessageEnds : public WindowMessage, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WindowMessageEnds, OnlyAKeyAClickOrTheCloseButtonEndIt) {
  start(GetParam().replay);
  EXPECT_EQ(showWindowMessage("Image does not exist", "Error!"), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, WindowMessageEnds,
    ::testing::Values(
        EndCase{"a key", "ms 100 key 57\n", WindowMessageEnd::key},
        EndCase{"a key after releases, moves and the wheel",
                "ms 50 keyup 30\nms 60 mousemove 10 10\nms 70 wheel 2\nms 80 mouseup 1\nms 100 key 28\n",
                WindowMessageEnd::key},
        EndCase{"a left click", "ms 50 mousemove 200 150\nms 100 click 1\n", WindowMessageEnd::click},
        EndCase{"a right click", "ms 100 click 2\n", WindowMessageEnd::click},
        EndCase{"the close button", "ms 100 close\n", WindowMessageEnd::close}),
    [](const ::testing::TestParamInfo<EndCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST_F(WindowMessage, InputWaitingBeforeTheMessageIsDropped) {
  start("ms 100 close\n");
  platform_->inject(event(HostEvent::Kind::keyDown, 57));
  platform_->inject(event(HostEvent::Kind::buttonDown, 1));
  EXPECT_EQ(showWindowMessage("Stack smashing detected", "Error!"), WindowMessageEnd::close);
}

TEST_F(WindowMessage, TheBoxIsDrawnOverTheProgramsLastFrame) {
  start("ms 100 key 1\n");
  ASSERT_EQ(showWindowMessage("Image does not exist", "Error!"), WindowMessageEnd::key);
  const Picture p = lastPicture();
  ASSERT_EQ(p.width, graphicsDevice().width());
  ASSERT_EQ(p.height, graphicsDevice().height());
  EXPECT_GT(p.caption, 500) << "the caption bar";
  EXPECT_GT(p.face, 2000) << "the box's face";
  EXPECT_GT(p.ink, 100) << "the text and the edges";
  EXPECT_GT(p.program, p.width * p.height / 2) << "the program's frame around the box";
}

TEST_F(WindowMessage, ALongMessageIsWrappedInsideTheScreen) {
  start("ms 100 click 1\n");
  const std::string text(255, 'w');
  ASSERT_EQ(showWindowMessage("A long report: " + text, "Error!"), WindowMessageEnd::click);
  const Picture p = lastPicture();
  EXPECT_GT(p.caption, 500);
  EXPECT_GT(p.program, 0) << "the box fits inside the screen";
}

TEST_F(WindowMessage, NothingIsShownWhereNobodyCouldAnswerIt) {
  // The null platform's window is seen by nobody, and no replay plays.
  start("");
  EXPECT_EQ(showWindowMessage("Image does not exist", "Error!"), WindowMessageEnd::notShown);
  EXPECT_EQ(display::MemoryDisplaySystem::lastFrame().presents, 0);
}

TEST_F(WindowMessage, NothingIsShownWithoutADisplayMode) {
  start("ms 100 close\n", false);
  EXPECT_EQ(showWindowMessage("Image does not exist", "Error!"), WindowMessageEnd::notShown);
}

// The start-up executable's debugger: with no system box (the null platform
// has none) the error goes to the standard error and into the window, and
// the report returns once the player has answered.
TEST_F(WindowMessage, TheDefaultDebuggerShowsARuntimeErrorInTheWindow) {
  DefaultDebugger debugger;
  start("ms 100 click 1\n", true, &debugger);
  ::testing::internal::CaptureStderr();
  host_->reportError("Buffer does not exist");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "Buffer does not exist\n");
  const Picture p = lastPicture();
  EXPECT_GT(p.caption, 500);
  EXPECT_GT(p.face, 2000);
  EXPECT_FALSE(Host::running());
}

// ---- A bound game under Xvfb ----

std::string binDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  const std::string p(path);
  return p.substr(0, p.rfind('/'));
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const char* name) { return shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Shot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, top row first
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// A binary PPM (P6, maxval 255) as ImageMagick's import writes it.
bool readPpm(const std::string& path, Shot& shot) {
  const std::string b = readText(path);
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && std::isspace(static_cast<unsigned char>(b[pos]))) ++pos;
    std::string t;
    while (pos < b.size() && !std::isspace(static_cast<unsigned char>(b[pos]))) t += b[pos++];
    return t;
  };
  if (token() != "P6") return false;
  shot.width = std::atoi(token().c_str());
  shot.height = std::atoi(token().c_str());
  if (token() != "255") return false;
  ++pos;
  if (b.size() < pos + 3 * static_cast<std::size_t>(shot.width) * shot.height) return false;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height);
  for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + pos + 3 * i);
    shot.rgb[i] = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  }
  return true;
}

// tests/programs/window_error.c, bound: a 640 x 480 fixed window of the
// program's colour, then a runtime error. Without a window manager its client
// area is centred on the 1024 x 768 screen, at (192, 144). The game must
// still run when the pictures have been taken (it waits for the player),
// must have written the text to the standard error, and some picture must
// show the box inside the window over the program's frame.
TEST(WindowMessageOnX, ABoundGameShowsItsErrorInItsWindow) {
  if (!haveTool("xvfb-run") || !haveTool("import")) GTEST_SKIP() << "xvfb-run and ImageMagick's import are needed";
  char pattern[] = "/tmp/tarn-message-XXXXXX";
  const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
  const std::string game = dir + "/game";
  ASSERT_EQ(shell("'" + binDir() + "/tarn-bind' '" + binDir() + "/../modules/case_window_error.tmod' -o '" + game +
                  "' >/dev/null 2>&1"),
            0);
  {
    std::ofstream s(dir + "/shoot.sh");
    s << "'" << game << "' 2>'" << dir << "/stderr.txt' &\n"
      << "pid=$!\n"
      << "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; import -window root -depth 8 \"" << dir << "/shot$i.ppm\"; done\n"
      << "kill $pid && echo waiting >'" << dir << "/state.txt'\n"
      << "wait $pid\n"
      << "exit 0\n";
  }
  // A bare X server: SDL's own X11 box finds no font for itself there.
  EXPECT_EQ(shell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' "
                  "sh '" + dir + "/shoot.sh' >/dev/null 2>&1"),
            0);
  EXPECT_EQ(readText(dir + "/state.txt"), "waiting\n") << "the game did not wait for the player";
  EXPECT_EQ(readText(dir + "/stderr.txt"), "The reactor overheated: the game cannot go on.\n");
  std::string lastProblem = "no screenshot was taken";
  bool shown = false;
  for (int i = 1; i <= 10 && !shown; ++i) {
    Shot shot;
    if (!readPpm(dir + "/shot" + std::to_string(i) + ".ppm", shot)) continue;
    if (shot.width != 1024 || shot.height != 768) {
      lastProblem = "a screen of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
      continue;
    }
    int caption = 0, face = 0, program = 0, ink = 0;
    for (int y = 144; y < 144 + 480; ++y) {
      for (int x = 192; x < 192 + 640; ++x) {
        const std::uint32_t c = shot.at(x, y);
        caption += c == kCaption;
        face += c == kFace;
        program += c == kProgramColour;
        ink += c == 0;
      }
    }
    lastProblem = "caption " + std::to_string(caption) + ", face " + std::to_string(face) + ", program " +
                  std::to_string(program) + ", ink " + std::to_string(ink) + " pixels in the window";
    shown = caption > 500 && face > 2000 && ink > 100 && program > 640 * 480 / 2 && shot.at(320, 150) == kProgramColour;
  }
  EXPECT_TRUE(shown) << lastProblem << " (pictures in " << dir << ")";
  if (shown) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn
