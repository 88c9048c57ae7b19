// The end-to-end frame: a compiled program opens 640 x 480 in a fixed
// window, draws every primitive and a line of text, flips and saves its back
// buffer (tests/programs/graphics_frame.c). Here the saved BMP is compared
// with the pixels the frame must have; and the same program, run under Xvfb
// with the real X11 backend, must show that frame in its window on the X
// server's screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The build's bin directory is this executable's; module images are built
// beside it in modules/.
std::string binDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string p(path);
  return p.substr(0, p.rfind('/'));
}
std::string moduleImage() { return binDir() + "/../modules/case_graphics_frame.tmod"; }

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, top row first
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A 24-bit bottom-up BMP as SaveBuffer writes it.
bool readBmp(const std::string& path, Image& image) {
  const std::string b = readFile(path);
  if (b.size() < 54 || b.substr(0, 2) != "BM") return false;
  image.width = static_cast<int>(le32(b, 18));
  image.height = static_cast<int>(le32(b, 22));
  const std::size_t row = (3 * static_cast<std::size_t>(image.width) + 3) & ~std::size_t{3};
  if (b.size() != 54 + row * image.height) return false;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::size_t base = 54 + row * (image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(b.data() + base + 3 * x);
      image.rgb[static_cast<std::size_t>(y) * image.width + x] = p[2] << 16 | p[1] << 8 | p[0];
    }
  }
  return true;
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool readPpm(const std::string& path, Image& image) {
  const std::string b = readFile(path);
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && (isspace(static_cast<unsigned char>(b[pos])) || b[pos] == '#')) {
      if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
    std::string t;
    while (pos < b.size() && !isspace(static_cast<unsigned char>(b[pos]))) t += b[pos++];
    return t;
  };
  if (token() != "P6") return false;
  image.width = std::atoi(token().c_str());
  image.height = std::atoi(token().c_str());
  if (token() != "255") return false;
  ++pos;
  if (b.size() < pos + 3 * static_cast<std::size_t>(image.width) * image.height) return false;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + pos + 3 * i);
    image.rgb[i] = p[0] << 16 | p[1] << 8 | p[2];
  }
  return true;
}

constexpr std::uint32_t kBackground = 0x000040;

// Checks the frame of graphics_scene.h with its top left at (ox, oy) of an
// image; gives the first mismatch, or "".
std::string checkFrame(const Image& im, int ox, int oy) {
  struct Expect {
    int x, y;
    std::uint32_t rgb;
    const char* what;
  };
  const Expect expects[] = {
      {0, 0, kBackground, "background, top left"},
      {639, 479, kBackground, "background, bottom right"},
      {5, 5, 0xFF00FF, "the plotted pixel"},
      {4, 5, kBackground, "left of the plotted pixel"},
      {10, 10, 0xFF0000, "solid box, top left"},
      {109, 59, 0xFF0000, "solid box, bottom right"},
      {110, 59, kBackground, "right of the solid box"},
      {109, 60, kBackground, "below the solid box"},
      {130, 10, 0x00FF00, "outline, top left"},
      {229, 59, 0x00FF00, "outline, bottom right"},
      {180, 10, 0x00FF00, "outline, top edge"},
      {229, 35, 0x00FF00, "outline, right edge"},
      {180, 35, kBackground, "inside the outline"},
      {300, 35, 0x0000FF, "centre of the solid ellipse"},
      {250, 34, 0x0000FF, "left end of the solid ellipse's middle row"},
      {249, 34, kBackground, "left of the solid ellipse"},
      {253, 12, kBackground, "corner of the ellipse's box"},
      {420, 35, kBackground, "inside the ellipse outline"},
      {370, 34, 0xFFFF00, "left edge of the ellipse outline"},
      {10, 100, 0xFFFFFF, "line start"},
      {630, 200, 0xFFFFFF, "line end"},
      {320, 150, 0xFFFFFF, "line middle"},
      {500, 400, 0xFF0000, "copied box, top left"},
      {599, 449, 0xFF0000, "copied box, bottom right"},
      {600, 449, kBackground, "right of the copied box"},
  };
  for (const auto& e : expects) {
    const std::uint32_t got = im.at(ox + e.x, oy + e.y);
    if (got != e.rgb) {
      char text[160];
      std::snprintf(text, sizeof text, "%s at (%d,%d): %06X, expected %06X", e.what, e.x, e.y, got, e.rgb);
      return text;
    }
  }
  // The line's pixels on two columns, as the Bresenham walk puts them.
  for (int x : {11, 300}) {
    const int y = 100 + ((x - 10) * 100 * 2 + 620) / (620 * 2);
    if (im.at(ox + x, oy + y) != 0xFFFFFF && im.at(ox + x, oy + y - 1) != 0xFFFFFF && im.at(ox + x, oy + y + 1) != 0xFFFFFF) {
      return "line pixel near column " + std::to_string(x);
    }
  }
  // The text: only cyan ink on the background, within its line.
  int ink = 0;
  for (int y = 290; y < 330; ++y) {
    for (int x = 0; x < 200; ++x) {
      const std::uint32_t c = im.at(ox + x, oy + y);
      if (c == 0x00FFFF) {
        ++ink;
        if (y < 300 || y >= 312) return "text ink outside its line at row " + std::to_string(y);
      } else if (c != kBackground) {
        return "a colour other than the text's near the text";
      }
    }
  }
  if (ink < 60) return "too little text ink: " + std::to_string(ink);
  return "";
}

std::string tempDir() {
  char pattern[] = "/tmp/tarn-frame-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramFrame, TheSavedBackBufferHoldsTheFrame) {
  const std::string dir = tempDir();
  const std::string bmp = dir + "/frame.bmp";
  ASSERT_EQ(run("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + binDir() + "/tarn-run' '" + moduleImage() + "' '" +
                bmp + "' 2>/dev/null"),
            0);
  Image image;
  ASSERT_TRUE(readBmp(bmp, image));
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  EXPECT_EQ(checkFrame(image, 0, 0), "");
  std::filesystem::remove_all(dir);
}

bool haveTool(const char* name) { return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

// Under Xvfb the program's window is a real X11 window, centred on the
// 1024 x 768 screen without a window manager: its client area starts at
// (192, 144). The screen is photographed from the X server while the program
// holds the window up; some picture must show the frame there.
TEST(ProgramFrame, XvfbShowsTheFrameInTheWindow) {
  if (!haveTool("xvfb-run") || !haveTool("import")) GTEST_SKIP() << "xvfb-run and ImageMagick's import are needed";
  const std::string dir = tempDir();
  const std::string script = dir + "/shoot.sh";
  {
    std::ofstream s(script);
    s << "'" << binDir() << "/tarn-run' '" << moduleImage() << "' '" << dir << "/frame.bmp' 2>/dev/null &\n"
      << "pid=$!\n"
      << "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do sleep 0.5; import -window root -depth 8 \"" << dir << "/shot$i.ppm\"; done\n"
      << "wait $pid\n";
  }
  const int status = run("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TARN_HOLD_MS=7000 xvfb-run -a -s '-screen 0 1024x768x24' sh '" +
                         script + "' >/dev/null 2>&1");
  EXPECT_EQ(status, 0);
  std::string lastProblem = "no screenshot was taken";
  bool shown = false;
  for (int i = 1; i <= 12 && !shown; ++i) {
    Image shot;
    if (!readPpm(dir + "/shot" + std::to_string(i) + ".ppm", shot)) continue;
    if (shot.width != 1024 || shot.height != 768) {
      lastProblem = "screen of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
      continue;
    }
    lastProblem = checkFrame(shot, 192, 144);
    // Outside the window the root window shows.
    if (lastProblem.empty() && shot.at(191, 144) == kBackground) lastProblem = "the frame reaches left of the window";
    shown = lastProblem.empty();
  }
  EXPECT_TRUE(shown) << lastProblem << " (pictures in " << dir << ")";
  if (shown) std::filesystem::remove_all(dir);
}

}  // namespace
