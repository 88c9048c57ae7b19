// The collision tests: the rectangle stage, the word-wise pixel stage held
// to a pixel-by-pixel check, the 32-pixel word boundary, and masks that are
// built once and then follow drawing (but not a new mask colour).
#include <gtest/gtest.h>

#include <random>

#include "image_fixture.h"

namespace tarn::testing {
namespace {

class Collisions : public ImageFixture {
 protected:
  // An image of one frame, w x h, with the given pixels set to white.
  int imageWith(int w, int h, const std::vector<std::pair<int, int>>& points) {
    const int image = gfx::CreateImage(w, h, 1);
    for (const auto& [x, y] : points) frame(image).writePixelFast(x, y, 0xFFFFFF);
    return image;
  }
  // A pixel that counts for collisions: RGB differs from the mask colour's.
  static bool solid(Buffer& b, int x, int y) {
    return ((b.readPixelFast(x, y) ^ b.getMaskColor()) & 0xFFFFFF) != 0;
  }
  static bool bruteCollide(Buffer& a, int ax, int ay, Buffer& b, int bx, int by) {
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if (!solid(a, x, y)) continue;
        const int px = ax - a.handleX() + x, py = ay - a.handleY() + y;
        const int qx = px - (bx - b.handleX()), qy = py - (by - b.handleY());
        if (qx >= 0 && qy >= 0 && qx < b.width() && qy < b.height() && solid(b, qx, qy)) return true;
      }
    }
    return false;
  }
  static bool bruteRect(Buffer& a, int ax, int ay, int rx, int ry, int rw, int rh) {
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const int px = ax - a.handleX() + x, py = ay - a.handleY() + y;
        if (solid(a, x, y) && px >= rx && py >= ry && px < rx + rw && py < ry + rh) return true;
      }
    }
    return false;
  }
};

TEST_F(Collisions, RectanglesOverlapOnlyWhenTheyShareAPixel) {
  const int a = gfx::CreateImage(16, 16, 1), b = gfx::CreateImage(16, 16, 1);
  struct Case {
    int bx, by, overlap;
  };
  for (const Case& c : {Case{16, 0, 0}, Case{15, 0, 1}, Case{0, 16, 0}, Case{0, -15, 1}, Case{-16, 0, 0},
                        Case{-15, -15, 1}, Case{200, 200, 0}}) {
    EXPECT_EQ(gfx::ImagesOverlap(a, 0, 0, b, c.bx, c.by), c.overlap) << c.bx << "," << c.by;
    EXPECT_EQ(gfx::ImageRectOverlap(a, 0, 0, c.bx, c.by, 16, 16), c.overlap) << c.bx << "," << c.by;
  }
  EXPECT_EQ(gfx::RectsOverlap(0, 0, 10, 10, 10, 0, 10, 10), 0);
  EXPECT_EQ(gfx::RectsOverlap(0, 0, 10, 10, 9, 9, 10, 10), 1);
  EXPECT_EQ(gfx::RectsOverlap(0, 0, 10, 10, 0, 10, 10, 10), 0);
  EXPECT_EQ(gfx::RectsOverlap(2147483600, 0, 100, 10, 0, 0, 10, 10), 0);  // no wrap-around
  // Handles move the rectangles.
  const int c = gfx::CreateImage(10, 10, 1);
  gfx::MidHandle(c);
  EXPECT_EQ(gfx::ImagesOverlap(c, 0, 0, c, 9, 0), 1);
  EXPECT_EQ(gfx::ImagesOverlap(c, 0, 0, c, 10, 0), 0);
  // A rectangle of no width overlaps when its left edge lies strictly inside,
  // but holds no pixel to collide with.
  const int d = imageWith(10, 10, {{5, 5}});
  EXPECT_EQ(gfx::ImageRectOverlap(d, 0, 0, 5, 5, 0, 1), 1);
  EXPECT_EQ(gfx::ImageRectCollide(d, 0, 0, 0, 5, 5, 0, 1), 0);
  EXPECT_EQ(gfx::ImageRectCollide(d, 0, 0, 0, 5, 5, -3, 2), 0);
}

TEST_F(Collisions, OnlyPixelsOtherThanTheMaskColourCollide) {
  const int a = imageWith(8, 8, {{7, 7}});
  const int b = imageWith(8, 8, {{0, 0}});
  EXPECT_EQ(gfx::ImagesOverlap(a, 0, 0, b, 6, 6), 1);
  EXPECT_EQ(gfx::ImagesCollide(a, 0, 0, 0, b, 6, 6, 0), 0);
  EXPECT_EQ(gfx::ImagesCollide(a, 0, 0, 0, b, 7, 7, 0), 1);
  EXPECT_EQ(gfx::ImagesCollide(b, 7, 7, 0, a, 0, 0, 0), 1);
  EXPECT_EQ(gfx::ImageRectCollide(a, 0, 0, 0, 0, 0, 7, 7), 0);
  EXPECT_EQ(gfx::ImageRectCollide(a, 0, 0, 0, 7, 7, 1, 1), 1);
}

// Column 32 of a 33-pixel frame is the first bit of its second mask word.
TEST_F(Collisions, TheSecondMaskWordIsFound) {
  const int wide = imageWith(33, 4, {{32, 2}});
  const int dot = imageWith(1, 1, {{0, 0}});
  struct Case {
    int x, y, hit;
  };
  for (const Case& c : {Case{32, 2, 1}, Case{31, 2, 0}, Case{33, 2, 0}, Case{32, 1, 0}}) {
    EXPECT_EQ(gfx::ImagesCollide(wide, 0, 0, 0, dot, c.x, c.y, 0), c.hit) << c.x;
    EXPECT_EQ(gfx::ImagesCollide(dot, c.x, c.y, 0, wide, 0, 0, 0), c.hit) << c.x;
    EXPECT_EQ(gfx::ImageRectCollide(wide, 0, 0, 0, c.x, c.y, 1, 1), c.hit) << c.x;
  }
  // Frames that straddle word boundaries of each other at every offset.
  const int bar = imageWith(40, 1, {{0, 0}, {31, 0}, {32, 0}, {39, 0}});
  for (int shift = -45; shift <= 45; ++shift) {
    const bool expected = bruteCollide(frame(wide), 0, 2, frame(bar), shift, 2);
    EXPECT_EQ(gfx::ImagesCollide(wide, 0, 2, 0, bar, shift, 2, 0), expected ? 1 : 0) << shift;
  }
}

TEST_F(Collisions, WordWiseTestsAgreeWithPixelByPixelOnes) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 300; ++trial) {
    const int aw = 1 + static_cast<int>(rng() % 90), ah = 1 + static_cast<int>(rng() % 12);
    const int bw = 1 + static_cast<int>(rng() % 90), bh = 1 + static_cast<int>(rng() % 12);
    const int a = gfx::CreateImage(aw, ah, 1), b = gfx::CreateImage(bw, bh, 1);
    const int density = 1 + static_cast<int>(rng() % 40);
    for (int y = 0; y < ah; ++y)
      for (int x = 0; x < aw; ++x)
        if (static_cast<int>(rng() % 400) < density) frame(a).writePixelFast(x, y, 0x00FF00);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x)
        if (static_cast<int>(rng() % 400) < density) frame(b).writePixelFast(x, y, 0x00FF00);
    gfx::HandleImage(a, static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 5) - 2);
    for (int probe = 0; probe < 10; ++probe) {
      const int ax = static_cast<int>(rng() % 60) - 30, ay = static_cast<int>(rng() % 16) - 8;
      const int bx = static_cast<int>(rng() % 60) - 30, by = static_cast<int>(rng() % 16) - 8;
      ASSERT_EQ(gfx::ImagesCollide(a, ax, ay, 0, b, bx, by, 0), bruteCollide(frame(a), ax, ay, frame(b), bx, by) ? 1 : 0)
          << "trial " << trial;
      const int rx = static_cast<int>(rng() % 100) - 50, ry = static_cast<int>(rng() % 20) - 10;
      const int rw = static_cast<int>(rng() % 60), rh = static_cast<int>(rng() % 14);
      ASSERT_EQ(gfx::ImageRectCollide(a, ax, ay, 0, rx, ry, rw, rh), bruteRect(frame(a), ax, ay, rx, ry, rw, rh) ? 1 : 0)
          << "trial " << trial;
    }
    gfx::FreeImage(a);
    gfx::FreeImage(b);
  }
}

// The mask is made by the first test and then patched by drawing; a new
// mask colour does not rebuild it, nor do raw pixel copies.
TEST_F(Collisions, MasksFollowDrawingButKeepTheirMaskColour) {
  const int a = imageWith(8, 8, {{1, 1}});
  const int b = imageWith(8, 8, {{1, 1}});
  EXPECT_EQ(frame(a).mask(), nullptr);
  EXPECT_EQ(gfx::ImagesCollide(a, 0, 0, 0, b, 3, 3, 0), 0);
  ASSERT_NE(frame(a).mask(), nullptr);
  // Drawn into after the first test: the mask follows.
  gfx::SetBuffer(gfx::ImageBuffer(a, 0));
  gfx::Color(255, 0, 0);
  gfx::Plot(4, 4);
  gfx::SetBuffer(gfx::FrontBuffer());
  EXPECT_EQ(gfx::ImagesCollide(a, 0, 0, 0, b, 3, 3, 0), 1);
  // White becomes a's mask colour: its mask still has the white pixels.
  gfx::MaskImage(a, 255, 255, 255);
  EXPECT_EQ(gfx::ImagesCollide(a, 0, 0, 0, b, 0, 0, 0), 1);
  // Until drawing goes over them again.
  gfx::SetBuffer(gfx::ImageBuffer(a, 0));
  gfx::Color(255, 255, 255);
  gfx::Plot(1, 1);
  gfx::SetBuffer(gfx::FrontBuffer());
  EXPECT_EQ(gfx::ImagesCollide(a, 0, 0, 0, b, 0, 0, 0), 0);
  // CopyPixel does not reach the mask.
  gfx::CopyPixel(4, 4, gfx::ImageBuffer(a, 0), 2, 2, gfx::ImageBuffer(b, 0));
  const int dot = imageWith(1, 1, {{0, 0}});
  EXPECT_EQ(gfx::ImagesCollide(b, 0, 0, 0, dot, 2, 2, 0), 0);
  EXPECT_EQ(gfx::ImagesCollide(b, 0, 0, 0, dot, 1, 1, 0), 1);
  EXPECT_EQ(gfx::ImageRectCollide(b, 0, 0, 0, 2, 2, 1, 1), 0);
}

}  // namespace
}  // namespace tarn::testing
