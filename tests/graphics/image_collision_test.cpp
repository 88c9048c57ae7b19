// The collision tests: the rectangle stage, the word-wise pixel stage held
// to a pixel-by-pixel check, the 32-pixel word boundary, and masks that are
// built once and then follow drawing (but not a new mask colour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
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

// The word-wise rule as written, word by word over the frames' own masks:
// the answers the collision commands must give, whatever their inner loop.
bool wordWiseCollide(Buffer& a, int ax, int ay, Buffer& b, int bx, int by) {
  const std::int64_t aLeft = std::int64_t{ax} - a.handleX(), aTop = std::int64_t{ay} - a.handleY();
  const std::int64_t bLeft = std::int64_t{bx} - b.handleX(), bTop = std::int64_t{by} - b.handleY();
  const std::int64_t aRight = aLeft + a.width(), aBottom = aTop + a.height();
  const std::int64_t bRight = bLeft + b.width(), bBottom = bTop + b.height();
  if (aRight <= bLeft || bRight <= aLeft || aBottom <= bTop || bBottom <= aTop) return false;
  const CollisionMask& maskA = a.ensureMask();
  const CollisionMask& maskB = b.ensureMask();
  const bool aFirst = aLeft <= bLeft;
  const CollisionMask& p = aFirst ? maskA : maskB;
  const CollisionMask& q = aFirst ? maskB : maskA;
  const std::int64_t pLeft = aFirst ? aLeft : bLeft, pTop = aFirst ? aTop : bTop;
  const std::int64_t pRight = aFirst ? aRight : bRight, qRight = aFirst ? bRight : aRight;
  const std::int64_t qLeft = aFirst ? bLeft : aLeft, qTop = aFirst ? bTop : aTop;
  const std::int64_t top = std::max(aTop, bTop), bottom = std::min(aBottom, bBottom);
  const int c0 = static_cast<int>(qLeft - pLeft), c1 = static_cast<int>(std::min(pRight, qRight) - pLeft - 1);
  const int s = c0 % 32;
  for (std::int64_t row = top; row < bottom; ++row) {
    const std::uint32_t* rowP = p.row(static_cast<int>(row - pTop));
    const std::uint32_t* rowQ = q.row(static_cast<int>(row - qTop));
    std::uint32_t previous = 0;
    for (int w = c0 / 32, i = 0; w <= c1 / 32; ++w, ++i) {
      const std::uint32_t qWord = i < q.wordsPerRow ? rowQ[i] : 0;
      std::uint32_t shifted = qWord;
      if (s != 0) shifted = (qWord >> s) | (i > 0 ? previous << (32 - s) : 0);
      previous = qWord;
      std::uint32_t common = rowP[w] & shifted;
      if (w == c1 / 32) common &= 0xFFFFFFFFu << (31 - c1 % 32);
      if (common != 0) return true;
    }
  }
  return false;
}

// Frames of one to five words a row and up to 70 rows (so every count of
// rows left over after groups of four), of two frames each, sparse and
// dense, at many offsets; between rounds the mask colour changes (the masks
// keep the old one) and the frames are drawn into (the masks follow).
TEST_F(Collisions, AgreesWithTheWordWiseRuleOverRandomFrames) {
  std::mt19937 rng(2718);
  for (int trial = 0; trial < 60; ++trial) {
    int images[2];
    for (int& image : images) {
      const int w = 1 + static_cast<int>(rng() % 150), h = 1 + static_cast<int>(rng() % 70);
      image = gfx::CreateImage(w, h, 2);
      const int density = trial % 3 == 0 ? 1 : 1 + static_cast<int>(rng() % 120);
      for (int f = 0; f < 2; ++f)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (static_cast<int>(rng() % 1000) < density) frame(image, f).writePixelFast(x, y, 0x00FF00);
      gfx::HandleImage(image, static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4);
    }
    Buffer* frames[2][2] = {{&frame(images[0], 0), &frame(images[0], 1)},
                            {&frame(images[1], 0), &frame(images[1], 1)}};
    for (int round = 0; round < 3; ++round) {
      for (int probe = 0; probe < 40; ++probe) {
        const int fa = static_cast<int>(rng() % 2), fb = static_cast<int>(rng() % 2);
        const int ax = static_cast<int>(rng() % 200) - 100, ay = static_cast<int>(rng() % 100) - 50;
        const int bx = ax + static_cast<int>(rng() % 180) - 90, by = ay + static_cast<int>(rng() % 90) - 45;
        const int got = gfx::ImagesCollide(images[0], ax, ay, fa, images[1], bx, by, fb);
        ASSERT_EQ(got, wordWiseCollide(*frames[0][fa], ax, ay, *frames[1][fb], bx, by) ? 1 : 0)
            << "trial " << trial << " round " << round << " at " << ax << "," << ay << " and " << bx << "," << by;
        ASSERT_EQ(gfx::ImagesCollide(images[1], bx, by, fb, images[0], ax, ay, fa), got) << "trial " << trial;
      }
      // Green stops counting in the first image, yet its masks stay.
      gfx::MaskImage(images[0], 0, 255, 0);
      for (int f = 0; f < 2; ++f) {
        Buffer& b = *frames[1][f];
        gfx::SetBuffer(gfx::ImageBuffer(images[1], f));
        gfx::Color(255, 255, 0);
        gfx::Rect(static_cast<int>(rng() % static_cast<unsigned>(b.width())),
                  static_cast<int>(rng() % static_cast<unsigned>(b.height())), 1 + static_cast<int>(rng() % 40),
                  1 + static_cast<int>(rng() % 6), 1);
        gfx::SetBuffer(gfx::FrontBuffer());
      }
    }
    gfx::FreeImage(images[0]);
    gfx::FreeImage(images[1]);
  }
}

// Frames up to 32 pixels wide (one mask word a row), of every height up to
// 70 so that each count of rows left after groups of four comes up, at
// every offset where they meet: the narrow frames of most games.
TEST_F(Collisions, NarrowFramesOfAnyHeightAgreeWithTheWordWiseRule) {
  std::mt19937 rng(1618);
  for (int trial = 0; trial < 80; ++trial) {
    int images[2];
    for (int& image : images) {
      const int w = 1 + static_cast<int>(rng() % 32), h = 1 + static_cast<int>(rng() % 70);
      image = gfx::CreateImage(w, h, 1);
      const int density = 1 + static_cast<int>(rng() % 60);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (static_cast<int>(rng() % 1000) < density) frame(image).writePixelFast(x, y, 0x00FF00);
      gfx::HandleImage(image, static_cast<int>(rng() % 5) - 2, static_cast<int>(rng() % 5) - 2);
    }
    Buffer& a = frame(images[0]);
    Buffer& b = frame(images[1]);
    for (int dy = -b.height() - 2; dy <= a.height() + 2; ++dy) {
      for (int dx = -b.width() - 2; dx <= a.width() + 2; ++dx) {
        const int got = gfx::ImagesCollide(images[0], 7, 9, 0, images[1], 7 + dx, 9 + dy, 0);
        ASSERT_EQ(got, wordWiseCollide(a, 7, 9, b, 7 + dx, 9 + dy) ? 1 : 0) << "trial " << trial << " at " << dx << "," << dy;
        ASSERT_EQ(gfx::ImagesCollide(images[1], 7 + dx, 9 + dy, 0, images[0], 7, 9, 0), got) << "trial " << trial;
      }
    }
    gfx::FreeImage(images[0]);
    gfx::FreeImage(images[1]);
  }
}

// Rectangles whose edges leave the 32-bit range (coordinates near its ends,
// far handles) give the answers of the 64-bit rule, and a pair that fits
// answers as it does anywhere else: what a pair does at (0,0) it does at
// the ends of the range, moved there together.
TEST_F(Collisions, TheEndsOfTheIntegerRangeCollideAsTheRuleSays) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const int a = imageWith(40, 10, {{0, 0}, {39, 9}, {33, 4}});
  const int b = imageWith(20, 12, {{0, 0}, {19, 11}, {6, 4}});
  struct Case {
    int ax, ay, bx, by, ahx, ahy;
  };
  const Case cases[] = {
      {kMax - 10, 0, kMax - 40, 0, 0, 0},          // a's right edge past the range
      {kMax - 39, 0, kMax - 46, -5, 0, 0},         // touching at a's last column
      {kMin + 3, 0, kMin, 0, 0, 0},                // near the low end, fitting
      {kMin + 3, 0, kMin + 30, 2, 10, 0},          // a's left edge below the range
      {0, kMax - 5, -20, kMax - 12, 0, 0},         // bottoms past the range
      {0, kMin + 2, 0, kMin, 0, 5},                // a's top below the range
      {kMax, kMax, kMin, kMin, kMin, kMin},        // far handles wrap nothing
      {kMin, kMin, kMax, kMax, kMax, kMax},
      {5, 5, 39, 14, kMax, 0},
  };
  for (const Case& c : cases) {
    gfx::HandleImage(a, c.ahx, c.ahy);
    const int got = gfx::ImagesCollide(a, c.ax, c.ay, 0, b, c.bx, c.by, 0);
    EXPECT_EQ(got, wordWiseCollide(frame(a), c.ax, c.ay, frame(b), c.bx, c.by) ? 1 : 0)
        << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
    EXPECT_EQ(gfx::ImagesCollide(b, c.bx, c.by, 0, a, c.ax, c.ay, 0), got);
  }
  // Moved together to the ends of the range, pairs that fit answer alike.
  gfx::HandleImage(a, 0, 0);
  for (int dx = -45; dx <= 45; dx += 3) {
    for (int dy = -13; dy <= 13; dy += 2) {
      const int here = gfx::ImagesCollide(a, 0, 0, 0, b, dx, dy, 0);
      EXPECT_EQ(gfx::ImagesCollide(a, kMax - 100, kMin + 50, 0, b, kMax - 100 + dx, kMin + 50 + dy, 0), here);
      EXPECT_EQ(gfx::ImagesOverlap(a, kMin + 60, kMax - 60, b, kMin + 60 + dx, kMax - 60 + dy),
                gfx::ImagesOverlap(a, 0, 0, b, dx, dy));
    }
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
