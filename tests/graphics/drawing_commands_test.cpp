// The drawing commands on the current buffer, as programs call them.
#include "graphics_fixture.h"

namespace tarn {
namespace {

// Each test draws into a fresh 64 x 48 window (mode 2), initially black, whose current buffer is
// the one `current()` returns.
class DrawingCommandsTest : public testing::GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    gfx::Graphics(64, 48, 0, 2);
  }
};

// The components are combined into one number without clamping. Green 256 becomes 256 << 8 =
// 0x010000, which reads back as red 1 and green 0. Blue 0x1FF likewise carries 1 into green,
// giving 0x0001FF.
TEST_F(DrawingCommandsTest, ComponentsSpillIntoTheirNeighbours) {
  gfx::Color(0, 256, 0);
  EXPECT_EQ(graphicsState().color, 0x010000);
  EXPECT_EQ(gfx::ColorRed(), 1);
  EXPECT_EQ(gfx::ColorGreen(), 0);
  gfx::ClsColor(0, 0, 0x1FF);
  EXPECT_EQ(graphicsState().clsColor, 0x0001FF);
}

// Outside the buffer `GetColor` takes the mask colour, whose red reads 0 here.
TEST_F(DrawingCommandsTest, GetColorTakesThePixelOrTheMaskColourOutside) {
  gfx::WritePixel(2, 2, 0xFF102030, 0);
  gfx::GetColor(2, 2);
  EXPECT_EQ(gfx::ColorRed(), 0x10);
  EXPECT_EQ(gfx::ColorBlue(), 0x30);
  gfx::GetColor(-5, 2);
  EXPECT_EQ(gfx::ColorRed(), 0);
}

// `Cls` fills only the viewport, 20 x 20 = 400 pixels from (10,10) to (29,29), and no pixel
// outside it.
TEST_F(DrawingCommandsTest, ClsAfterViewportClearsOnlyThatSquare) {
  gfx::ClsColor(255, 255, 255);
  gfx::Viewport(10, 10, 20, 20);
  gfx::Cls();
  int cleared = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
      const bool white = (current().readPixelFast(x, y) & 0xFFFFFF) == 0xFFFFFF;
      EXPECT_EQ(white, inside) << x << "," << y;
      cleared += white;
    }
  }
  EXPECT_EQ(cleared, 400);
}

// The origin is added to every coordinate: the one-pixel line at (5,5) lands at (15,25), and
// (-10,-20) lands at (0,0).
TEST_F(DrawingCommandsTest, PlotAndLineWithTheOrigin) {
  gfx::Origin(10, 20);
  gfx::Line(5, 5, 5, 5);
  EXPECT_EQ(inkColumns(current(), 25), std::vector<int>{15});
  gfx::Plot(-10, -20);
  EXPECT_EQ(inkColumns(current(), 0), std::vector<int>{0});
}

// The source pixels hold x + 1 in their low byte. With the viewport starting at 8, destination
// columns 4 to 7 are clipped, and columns 8 to 19 (12 pixels) receive source columns 4 to 15. For
// example, column 8 gets source 4, value 5.
TEST_F(DrawingCommandsTest, CopyRectClippedOnTheLeftTakesTheMatchingPart) {
  Buffer* src = device().createBuffer(16, 1);
  for (int x = 0; x < 16; ++x) src->writePixel(x, 0, 0xFF000000u | static_cast<std::uint32_t>(x + 1));
  gfx::Viewport(8, 0, 40, 48);
  gfx::CopyRect(0, 0, 16, 1, 4, 0, handleOf(src), 0);
  const auto xs = inkColumns(current(), 0);
  ASSERT_EQ(xs.size(), 12u);
  EXPECT_EQ(xs.front(), 8);
  EXPECT_EQ(xs.back(), 19);
  for (int x = 8; x < 20; ++x) EXPECT_EQ(current().readPixelFast(x, 0) & 0xFF, static_cast<std::uint32_t>(x - 4 + 1));
}

// 0x1234 names no buffer, so debug mode raises an error.
TEST_F(DrawingCommandsTest, CopyRectChecksItsHandlesInDebugMode) {
  EXPECT_EQ(errorOf([] { gfx::CopyRect(0, 0, 1, 1, 0, 0, 0x1234, 0); }), "Buffer does not exist");
}

TEST_F(DrawingCommandsTest, CopyRectWithinOneBufferScrolls) {
  // Handle 0 selects the current buffer for both source and destination, as it does for the
  // `WritePixel` calls. The copy overlaps itself, so row y must end with what row y + 8 held: row
  // 0 reads 9.
  for (int y = 0; y < 48; ++y) gfx::WritePixel(0, y, static_cast<int>(0xFF000000u | static_cast<std::uint32_t>(y + 1)), 0);
  gfx::CopyRect(0, 8, 64, 40, 0, 0, 0, 0);
  for (int y = 0; y < 40; ++y) EXPECT_EQ(current().readPixelFast(0, y) & 0xFF, static_cast<std::uint32_t>(y + 9)) << y;
}

// The ink's top-left with both centring flags is compared with the plain drawing: it must move
// left by half the string width and up by half the font height.
TEST_F(DrawingCommandsTest, TextIsCentredByHalfItsWidthAndHeight) {
  const int w = gfx::StringWidth(str("W"));
  const int h = gfx::FontHeight();
  ASSERT_GT(w, 1);
  gfx::Text(30, 20, str("W"), 0, 0);
  int plainLeft = 64, plainTop = 48;
  for (int y = 0; y < 48; ++y) {
    const auto xs = inkColumns(current(), y);
    if (!xs.empty()) {
      plainLeft = std::min(plainLeft, xs.front());
      plainTop = std::min(plainTop, y);
    }
  }
  gfx::Cls();
  gfx::Text(30, 20, str("W"), 1, 1);
  int left = 64, top = 48;
  for (int y = 0; y < 48; ++y) {
    const auto xs = inkColumns(current(), y);
    if (!xs.empty()) {
      left = std::min(left, xs.front());
      top = std::min(top, y);
    }
  }
  EXPECT_EQ(plainLeft - left, w / 2);
  EXPECT_EQ(plainTop - top, h / 2);
}

// On white, black text leaves only pixels of 0x000010, while coloured text keeps its colour
// exactly: 200, 100 and 50 are C8, 64 and 32.
TEST_F(DrawingCommandsTest, BlackTextIsDrawnAsBlueSixteen) {
  gfx::ClsColor(255, 255, 255);
  gfx::Cls();
  gfx::Color(0, 0, 0);
  gfx::Text(0, 0, str("#"), 0, 0);
  gfx::Color(200, 100, 50);
  gfx::Text(20, 0, str("#"), 0, 0);
  std::set<std::uint32_t> left, right;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t c = current().readPixelFast(x, y) & 0xFFFFFF;
      if (c != 0xFFFFFF) (x < 20 ? left : right).insert(c);
    }
  }
  EXPECT_EQ(left, std::set<std::uint32_t>{0x000010});
  EXPECT_EQ(right, std::set<std::uint32_t>{0xC86432});
}

// Text wholly below, above, right of or far left of the buffer leaves no ink. A string wider than
// the 20-column viewport starting at 10 leaves ink only in columns 10 to 29.
TEST_F(DrawingCommandsTest, TextOutsideTheViewportDrawsNothingAndPartlyInsideDrawsTheVisiblePart) {
  gfx::Text(0, 48, str("Hello"), 0, 0);
  gfx::Text(0, -gfx::FontHeight(), str("Hello"), 0, 0);
  gfx::Text(64, 0, str("Hello"), 0, 0);
  gfx::Text(-1000, 0, str("Hello"), 0, 0);
  for (int y = 0; y < 48; ++y) EXPECT_TRUE(inkColumns(current(), y).empty()) << y;
  gfx::Viewport(10, 0, 20, 48);
  gfx::Text(0, 0, str("MMMMMMMMMM"), 0, 0);
  for (int y = 0; y < 48; ++y) {
    for (int x : inkColumns(current(), y)) {
      EXPECT_GE(x, 10);
      EXPECT_LT(x, 30);
    }
  }
}

}  // namespace
}  // namespace tarn
