// The error screen of a debug run: on the null platform with the memory
// display, a window taken to be seen, its picture read back from what the
// window was shown; and tarn-run under Xvfb, photographed while it waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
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

// Colours are compared with pixels masked to 24-bit RGB. The first is the program's own clear
// colour; the others are the colours the report is checked for: background, title line and other
// text.
constexpr std::uint32_t kProgramColour = 0x204060;
constexpr std::uint32_t kScreen = 0x200808;
constexpr std::uint32_t kTitle = 0xFFD040;
constexpr std::uint32_t kText = 0xFFFFFF;

// A four-line report: the first line is drawn in the title colour and the rest in the text colour.
const std::vector<std::string> kReport = {"Array index out of bounds", "game.tb:5 in Hit",
                                          "called from game.tb:12 in the main program",
                                          "scores(10): index 10 outside 0 to 9"};

// Holds pixel tallies per colour for one frame, together with the frame's size.
struct Counts {
  int screen = 0, title = 0, text = 0, program = 0, width = 0, height = 0;
  int titleTop = -1, textTop = -1;  // the first row with each colour
};

// Scans rows top to bottom, so titleTop and textTop end up as the smallest row holding that
// colour, or stay -1 if it never appears. The top byte is masked off before comparing.
Counts count(const std::vector<std::uint32_t>& pixels, int width, int height) {
  Counts c;
  c.width = width;
  c.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] & 0xFFFFFF;
      c.screen += p == kScreen;
      c.program += p == kProgramColour;
      if (p == kTitle) {
        ++c.title;
        if (c.titleTop < 0) c.titleTop = y;
      }
      if (p == kText) {
        ++c.text;
        if (c.textTop < 0) c.textTop = y;
      }
    }
  }
  return c;
}

// Fixture that brings up the null host platform with graphics on the memory display; start must
// run before showErrorScreen, and TearDown undoes it.
class ErrorScreen : public ::testing::Test {
 protected:
  // seen sets whether the null platform treats the window as visible; a non-empty replay is parsed
  // and installed before the host is made.
  void start(bool seen, const std::string& replay = "") {
    selectHostPlatform("null");
    // Clears the memory display's record of the last frame, so presents counts only this test's
    // frames.
    display::MemoryDisplaySystem::resetLastFrame();
    if (!replay.empty()) {
      auto script = std::make_shared<ReplayScript>();
      std::string error;
      ASSERT_TRUE(parseReplay(replay, *script, error)) << error;
      setInputReplay(std::move(script));
    }
    host_ = Host::make(nullptr, "", &quiet_, 0);
    ASSERT_NE(host_, nullptr);
    platform_ = NullHostPlatform::current();
    platform_->seen = seen;
    graphics_ = graphics_create();
    ASSERT_TRUE(graphics_);
    // Fills the front buffer with kProgramColour; any such pixel left in the final frame means the
    // report did not cover the window.
    Buffer& front = *graphicsDevice().front();
    front.setClsColor(kProgramColour);
    front.cls();
  }

  // Graphics is destroyed only if start created it, since an assertion in start can end it early;
  // the replay and platform selection are reset for the next test.
  void TearDown() override {
    if (graphics_) graphics_destroy();
    Host::destroy(host_);
    setInputReplay(nullptr);
    selectHostPlatform("");
  }

  // Copies code into both scanCode and button, so one helper serves key and mouse events.
  static HostEvent event(HostEvent::Kind kind, int code = 0) {
    HostEvent e;
    e.kind = kind;
    e.scanCode = code;
    e.button = code;
    return e;
  }

  DefaultDebugger quiet_;
  Host* host_ = nullptr;
  NullHostPlatform* platform_ = nullptr;
  // Set once graphics_create succeeds.
  bool graphics_ = false;
};

// One parameter of ErrorScreenEnds: the event expected to close the screen.
struct EndCase {
  const char* name;
  HostEvent::Kind kind;
  int code;
};

class ErrorScreenEnds : public ErrorScreen, public ::testing::WithParamInterface<EndCase> {};

// Other keys and clicks leave it up; Esc, Enter or the close button end it.
TEST_P(ErrorScreenEnds, OnlyEscEnterOrCloseEndIt) {
  start(true);
  std::atomic<bool> returned{false};
  std::atomic<bool> endedEarly{false};
  NullHostPlatform* platform = platform_;
  // The player thread waits for the first presented frame, so its events arrive while the screen
  // is up; meanwhile the main thread blocks in showErrorScreen.
  std::thread player([&] {
    while (display::MemoryDisplaySystem::lastFrame().presents == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Scan codes 57 and 30 and a mouse button press are events that must not end the screen.
    platform->inject(event(HostEvent::Kind::keyDown, 57));
    platform->inject(event(HostEvent::Kind::buttonDown, 1));
    platform->inject(event(HostEvent::Kind::keyDown, 30));
    // Once the screen has looked at its events a few more times, those
    // three have been read, and it must still be waiting.
    const int polls = platform->polls.load();
    while (platform->polls.load() < polls + 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Records whether showErrorScreen had already returned before the closing event is sent.
    endedEarly = returned.load();
    platform->inject(event(GetParam().kind, GetParam().code));
  });
  // Returns true once the closing event ends a screen that was shown.
  EXPECT_TRUE(showErrorScreen(kReport));
  returned = true;
  player.join();
  EXPECT_FALSE(endedEarly) << "a key other than Esc or Enter, or a click, ended the screen";
  const auto frame = display::MemoryDisplaySystem::lastFrame();
  const Counts c = count(frame.pixels, frame.width, frame.height);
  // The last frame is judged as a whole: none of the program's colour, more than half background,
  // and at least 1.5 times as many text pixels as title pixels, since three lines use the text
  // colour.
  EXPECT_EQ(c.program, 0) << "the report covers the whole window";
  EXPECT_GT(c.screen, c.width * c.height / 2);
  EXPECT_GT(c.title, 30) << "the error text in the title colour";
  EXPECT_GT(c.text, 3 * c.title / 2) << "place, caller and detail lines";
  EXPECT_LT(c.titleTop, c.textTop) << "the error text comes first";
}

// Each value names its test instance through its name field; codes 1, 28 and 156 are the scan
// codes sent for Esc, Enter and keypad Enter.
INSTANTIATE_TEST_SUITE_P(Inputs, ErrorScreenEnds,
                         ::testing::Values(EndCase{"Esc", HostEvent::Kind::keyDown, 1},
                                           EndCase{"Enter", HostEvent::Kind::keyDown, 28},
                                           EndCase{"KeypadEnter", HostEvent::Kind::keyDown, 156},
                                           EndCase{"Close", HostEvent::Kind::close, 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// With an unseen window the screen is skipped: it returns false and presents no frame.
TEST_F(ErrorScreen, NotShownWhereNobodySeesTheWindow) {
  start(false);
  EXPECT_FALSE(showErrorScreen(kReport));
  EXPECT_EQ(display::MemoryDisplaySystem::lastFrame().presents, 0);
}

// With a one-line replay script installed, the screen is skipped as well.
TEST_F(ErrorScreen, NotShownUnderAReplay) {
  start(true, "ms 100 key 1\n");
  EXPECT_FALSE(showErrorScreen(kReport));
  EXPECT_EQ(display::MemoryDisplaySystem::lastFrame().presents, 0);
}

// ---- tarn-run under Xvfb ----

std::string binDir() {
  // The directory of the running test binary, where tarn-basic and tarn-run are looked for.
  // readlink does not terminate the path, hence the -1 and the explicit terminator; on failure it
  // falls back to '.'.
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  const std::string p(path);
  return p.substr(0, p.rfind('/'));
}

// Returns the command's exit status, or -1 when it did not exit normally, for example when a
// signal killed it.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// command -v succeeds only when the tool can be found on PATH.
bool haveTool(const char* name) { return shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a binary PPM (P6) with a maxval of 255 into 0xRRGGBB words. Header tokens are split on
// whitespace, and the single byte after the maxval is skipped before the pixels. For example, the
// bytes 20 40 60 give 0x204060.
bool readPpm(const std::string& path, std::vector<std::uint32_t>& rgb, int& width, int& height) {
  const std::string b = readText(path);
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && std::isspace(static_cast<unsigned char>(b[pos]))) ++pos;
    std::string t;
    while (pos < b.size() && !std::isspace(static_cast<unsigned char>(b[pos]))) t += b[pos++];
    return t;
  };
  if (token() != "P6") return false;
  width = std::atoi(token().c_str());
  height = std::atoi(token().c_str());
  if (token() != "255") return false;
  ++pos;
  // Refuses non-positive sizes and files shorter than 3 bytes per pixel.
  if (width <= 0 || height <= 0 || b.size() < pos + 3 * static_cast<std::size_t>(width) * height) return false;
  rgb.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + pos + 3 * i);
    rgb[i] = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  }
  return true;
}

// A --debug program with a 640 x 480 window fails in a function: the window
// stays and shows the report (centred on the 1024 x 768 screen without a
// window manager, at (192, 144)), and the terminal already has the same text
// while the screen waits for the game maker.
TEST(ErrorScreenOnX, ADebugRunKeepsItsWindowAndShowsTheReport) {
  // Skips instead of failing when the tools are not installed.
  if (!haveTool("xvfb-run") || !haveTool("import")) GTEST_SKIP() << "xvfb-run and ImageMagick's import are needed";
  char pattern[] = "/tmp/tarn-error-screen-XXXXXX";
  // mkdtemp replaces the Xs with a unique name; if it fails, the test works in /tmp itself.
  const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
  {
    std::ofstream s(dir + "/game.tb");
    s << "Graphics 640, 480, 0, 2\nClsColor 32, 64, 96\nCls\nFlip\nDim scores(9)\n"
         "Function Hit(i)\n  scores(i) = 1\nEnd Function\nHit(10)\n";
  }
  // Compiles the program with debug information into game.tmod in the same directory.
  ASSERT_EQ(shell("cd '" + dir + "' && '" + binDir() + "/tarn-basic' --debug game.tb -o game.tmod"), 0);
  {
    std::ofstream s(dir + "/shoot.sh");
    // The script starts tarn-run in the background with no terminal input and takes ten
    // screenshots half a second apart. It then kills the run; state.txt gets 'waiting' only if
    // kill found the process still running.
    s << "cd '" << dir << "'\n'" << binDir() << "/tarn-run' game.tmod 2>stderr.txt </dev/null &\n"
      << "pid=$!\n"
      << "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; import -window root -depth 8 shot$i.ppm; done\n"
      << "kill $pid && echo waiting >state.txt\n"
      << "wait $pid\n"
      << "exit 0\n";
  }
  // SDL_VIDEODRIVER is removed so that it cannot steer SDL away from the X display xvfb-run
  // provides, a 1024x768 screen at 24 bits; audio goes to SDL's dummy driver.
  EXPECT_EQ(shell("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' "
                  "sh '" + dir + "/shoot.sh' >/dev/null 2>&1"),
            0);
  EXPECT_EQ(readText(dir + "/state.txt"), "waiting\n") << "the run did not wait on its error screen";
  // The terminal report must match exactly, with the line numbers of game.tb given in the program
  // above.
  EXPECT_EQ(readText(dir + "/stderr.txt"),
            "error: Array index out of bounds\ngame.tb:7 in Hit\ncalled from game.tb:9 in the main program\n"
            "scores(10): index 10 outside 0 to 9\n");
  std::string lastProblem = "no screenshot was taken";
  bool shown = false;
  // One passing screenshot is enough, since the earlier ones may be taken before the window is
  // drawn.
  for (int i = 1; i <= 10 && !shown; ++i) {
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    if (!readPpm(dir + "/shot" + std::to_string(i) + ".ppm", rgb, width, height)) continue;
    if (width != 1024 || height != 768) continue;
    std::vector<std::uint32_t> window;
    // Crops the 640x480 window at (192, 144), which is (1024-640)/2 and (768-480)/2.
    for (int y = 144; y < 144 + 480; ++y) {
      for (int x = 192; x < 192 + 640; ++x) window.push_back(rgb[static_cast<std::size_t>(y) * 1024 + x]);
    }
    const Counts c = count(window, 640, 480);
    lastProblem = "screen " + std::to_string(c.screen) + ", title " + std::to_string(c.title) + ", text " +
                  std::to_string(c.text) + ", program " + std::to_string(c.program) + " pixels in the window";
    // The same checks as on the null platform, except that text pixels need only outnumber title
    // pixels.
    shown = c.screen > 640 * 480 / 2 && c.title > 30 && c.text > c.title && c.program == 0 && c.titleTop < c.textTop;
  }
  EXPECT_TRUE(shown) << lastProblem << " (pictures in " << dir << ")";
  // The directory is kept when the check fails, so the pictures can be looked at.
  if (shown) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn
