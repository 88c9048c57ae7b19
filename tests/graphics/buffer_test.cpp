// Buffer state, pixel access and drawing, in every pixel format the display
// layer makes: what each operation changes is read back pixel by pixel.
#include "graphics/buffer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace {

using display::PixelLayout;
using Points = std::set<std::pair<int, int>>;

struct Format {
  const char* name;
  PixelLayout layout;
};
const Format kFormats[] = {{"rgb565", display::kRgb565}, {"rgb555", display::kRgb555}, {"rgb888", display::kRgb888},
                           {"xrgb8888", display::kXrgb8888}, {"argb8888", display::kArgb8888}};

class BufferTest : public ::testing::TestWithParam<Format> {
 protected:
  std::unique_ptr<Buffer> make(int w, int h) {
    auto surface = display::Surface::make(w, h, GetParam().layout);
    auto b = std::make_unique<Buffer>(nullptr, surface, 0, nullptr);
    surface->fill(surface->area(), b->clsPixel());
    return b;
  }
  // The pixels of b that differ from black.
  static Points drawn(Buffer& b) {
    Points p;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if ((b.readPixelFast(x, y) & 0xFFFFFF) != 0) p.insert({x, y});
    return p;
  }
  static Points box(int l, int t, int r, int btm) {
    Points p;
    for (int y = t; y < btm; ++y)
      for (int x = l; x < r; ++x) p.insert({x, y});
    return p;
  }
  // The columns drawn on one row.
  static std::vector<int> row(Buffer& b, int y) {
    std::vector<int> xs;
    for (int x = 0; x < b.width(); ++x)
      if ((b.readPixelFast(x, y) & 0xFFFFFF) != 0) xs.push_back(x);
    return xs;
  }
  static std::vector<int> span(int from, int to) {
    std::vector<int> xs;
    for (int x = from; x <= to; ++x) xs.push_back(x);
    return xs;
  }
};

TEST_P(BufferTest, ANewBufferIsWhiteOnBlackWithAFullViewport) {
  auto b = make(30, 20);
  EXPECT_EQ(b->viewport(), (Rect{0, 0, 30, 20}));
  EXPECT_EQ(b->getColor(), b->format().fromPixel(b->format().toPixel(0xFFFFFFFFu)));
  EXPECT_EQ(b->readPixel(3, 3), 0xFF000000u);
  // Outside the viewport a read gives the mask colour: black, alpha from readFill.
  EXPECT_EQ(b->readPixel(-1, 0), b->format().readFill() | 0u);
  EXPECT_EQ(b->readPixel(30, 0), b->getMaskColor());
}

TEST_P(BufferTest, WritePixelAndReadPixelFollowTheFormat) {
  auto b = make(8, 8);
  b->writePixel(2, 3, 0xFFFFFFFFu);
  const std::uint32_t white = b->readPixel(2, 3);
  const std::uint32_t wantWhite = GetParam().layout == display::kRgb565   ? 0xFFF8FCF8u
                                  : GetParam().layout == display::kRgb555 ? 0xFFF8F8F8u
                                                                          : 0xFFFFFFFFu;
  EXPECT_EQ(white, wantWhite);
  // Alpha is stored only where the format has it.
  b->writePixel(4, 4, 0x12345678u);
  const std::uint32_t back = b->readPixel(4, 4);
  if (GetParam().layout.alphaMask) {
    EXPECT_EQ(back, 0x12345678u);
  } else {
    EXPECT_EQ(back >> 24, 0xFFu);
  }
  // The origin moves both; outside the viewport nothing is written.
  const std::uint32_t before = b->changeCount();
  b->setOrigin(1, 1);
  b->writePixel(7, 7, 0xFFFFFFFFu);
  EXPECT_EQ(b->changeCount(), before);
  EXPECT_EQ(b->readPixel(1, 2), white);
}

TEST_P(BufferTest, ViewportsAreCutToTheAreaOrEmptied) {
  auto b = make(50, 40);
  b->setViewport(-10, 30, 30, 30);
  EXPECT_EQ(b->viewport(), (Rect{0, 30, 20, 40}));
  b->setViewport(60, 0, 10, 10);
  EXPECT_EQ(b->viewport(), (Rect{}));
  b->cls();
  b->rect(0, 0, 50, 40, true);
  b->line(0, 0, 49, 39);
  b->oval(0, 0, 50, 40, true);
  b->plot(1, 1);
  b->writePixel(2, 2, 0xFFFFFFFFu);
  EXPECT_TRUE(drawn(*b).empty());
}

TEST_P(BufferTest, LocksNestAndOnlyTheLastUnlockCounts) {
  auto b = make(4, 4);
  b->lock();
  b->lock();
  EXPECT_TRUE(b->surface().locked());
  b->unlock();
  EXPECT_TRUE(b->surface().locked());
  b->unlock();
  EXPECT_FALSE(b->surface().locked());
  b->unlock();  // unmatched: ignored
  EXPECT_EQ(b->lockDepth(), 0);
}

TEST_P(BufferTest, ClsClearsOnlyTheViewport) {
  auto b = make(64, 48);
  b->setClsColor(0xFF0000);
  b->setViewport(10, 10, 20, 20);
  b->cls();
  EXPECT_EQ(drawn(*b), box(10, 10, 30, 30));
}

TEST_P(BufferTest, LinesDrawBothEndsAndClipToTheLastColumnAndRow) {
  struct Case {
    int x1, y1, x2, y2;
    Points want;
  };
  const std::vector<Case> cases = {
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {1, 1, 1, 4, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {2, 0, 0, 5, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}, {0, 5}}},
      // Far outside: the right edge is viewport right - 1, the bottom bottom - 1.
      {10, 7, 1000000, 7, box(10, 7, 32, 8)},
      {-1000000, 3, 1000000, 3, box(0, 3, 32, 4)},
      {6, -50000, 6, 50000, box(6, 0, 7, 24)},
      {2000000000, 3, -2000000000, 3, box(0, 3, 32, 4)},
      {40, 40, 50, 50, {}},
  };
  for (const auto& c : cases) {
    auto b = make(32, 24);
    b->line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(drawn(*b), c.want) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
  // Clipping to a viewport: the line ends on its last column.
  auto b = make(32, 24);
  b->setViewport(4, 4, 10, 10);
  b->line(0, 8, 31, 8);
  EXPECT_EQ(row(*b, 8), span(4, 13));
  // The origin is added to both ends; each pixel counts one change.
  auto o = make(32, 24);
  o->setOrigin(3, 2);
  const std::uint32_t before = o->changeCount();
  o->line(0, 0, 4, 0);
  EXPECT_EQ(drawn(*o), box(3, 2, 8, 3));
  EXPECT_EQ(o->changeCount() - before, 5u);
}

TEST_P(BufferTest, RectanglesSolidAndOutlined) {
  auto b = make(20, 20);
  b->rect(2, 3, 5, 4, true);
  EXPECT_EQ(drawn(*b), box(2, 3, 7, 7));
  auto o = make(20, 20);
  o->rect(2, 3, 5, 4, false);
  Points outline = box(2, 3, 7, 7);
  for (const auto& p : box(3, 4, 6, 6)) outline.erase(p);
  EXPECT_EQ(drawn(*o), outline);
  auto column = make(20, 20);
  column->rect(5, 5, 1, 6, false);
  EXPECT_EQ(drawn(*column), box(5, 5, 6, 11));
  auto none = make(20, 20);
  none->rect(5, 5, 0, 6, false);
  none->rect(5, 5, 6, 0, true);
  none->rect(5, 5, -3, 4, true);
  EXPECT_TRUE(drawn(*none).empty());
  // An outline cut by the viewport keeps only its visible strips.
  auto cut = make(20, 20);
  cut->setViewport(0, 0, 10, 20);
  cut->rect(5, 5, 10, 5, false);
  EXPECT_EQ(row(*cut, 5), span(5, 9));
  EXPECT_EQ(row(*cut, 7), std::vector<int>{5});
}

TEST_P(BufferTest, OvalRowsOfTenByTen) {
  auto b = make(16, 16);
  b->oval(0, 0, 10, 10, true);
  const std::vector<int> solid[10] = {span(3, 6), span(1, 8), span(1, 8), span(0, 9), span(0, 9),
                                      span(0, 9), span(0, 9), span(1, 8), span(1, 8), span(3, 6)};
  for (int y = 0; y < 10; ++y) EXPECT_EQ(row(*b, y), solid[y]) << "row " << y;
  EXPECT_TRUE(row(*b, 10).empty());

  auto o = make(16, 16);
  o->oval(0, 0, 10, 10, false);
  EXPECT_EQ(row(*o, 0), span(3, 6));
  EXPECT_EQ(row(*o, 9), span(3, 6));
  for (int y = 1; y < 9; ++y) {
    const auto xs = row(*o, y);
    ASSERT_FALSE(xs.empty());
    // One or two pixels at each side, joined to the row before.
    int left = 0, right = 0;
    for (int x : xs) (x < 5 ? left : right)++;
    EXPECT_TRUE(left >= 1 && left <= 2 && right >= 1 && right <= 2) << "row " << y;
    EXPECT_EQ(xs.front(), solid[y].front());
    EXPECT_EQ(xs.back(), solid[y].back());
  }
  // Clipped by the viewport: rows inside it are the unclipped rows cut.
  auto c = make(16, 16);
  c->setViewport(0, 4, 5, 12);
  c->oval(0, 0, 10, 10, true);
  for (int y = 4; y < 10; ++y) EXPECT_EQ(row(*c, y), span(solid[y].front(), 4)) << "row " << y;
  EXPECT_TRUE(row(*c, 3).empty());
  // Absurd sizes draw only inside the viewport, and finish.
  auto huge = make(16, 16);
  huge->oval(-1000000000, -1000000000, 2000000000, 2000000000, false);
  huge->oval(-1000000000, -1000000000, 2000000000, 2000000000, true);
  EXPECT_EQ(drawn(*huge), box(0, 0, 16, 16));
}

TEST_P(BufferTest, BlitClipsOnTheLeftAndTakesTheMatchingSourcePart) {
  auto src = make(10, 10);
  for (int x = 0; x < 10; ++x) src->writePixel(x, 0, 0xFF000000u | static_cast<std::uint32_t>((x + 1) * 0x101010));
  auto dst = make(20, 20);
  dst->setViewport(5, 0, 15, 20);
  dst->blit(2, 0, *src, 0, 0, 10, 1, true);
  EXPECT_EQ(row(*dst, 0), span(5, 11));
  for (int x = 5; x < 12; ++x) EXPECT_EQ(dst->readPixelFast(x, 0), src->readPixelFast(x - 2, 0)) << x;
  // The source handle moves the copy; the source's own viewport plays no part.
  auto handled = make(20, 20);
  src->setHandle(3, 0);
  src->setViewport(0, 0, 1, 1);
  handled->blit(3, 0, *src, 0, 0, 10, 1, true);
  EXPECT_EQ(row(*handled, 0), span(0, 9));
  // A masked copy leaves out the source's mask colour.
  auto masked = make(20, 20);
  masked->setClsColor(0x00FF00);
  masked->cls();
  src->setHandle(0, 0);
  src->setMaskColor(src->format().fromPixel(src->format().toPixel(0x030303u)) & 0xFFFFFF);
  src->writePixelFast(2, 0, 0x030303u);
  masked->blit(0, 0, *src, 0, 0, 10, 1, false);
  EXPECT_EQ(masked->readPixelFast(2, 0), masked->readPixelFast(15, 0));
  EXPECT_NE(masked->readPixelFast(3, 0), masked->readPixelFast(15, 0));
}

TEST_P(BufferTest, CollisionMaskFollowsDrawingLocksAndNotRawCopies) {
  auto b = make(40, 3);
  const CollisionMask& mask = b->ensureMask();
  EXPECT_EQ(mask.wordsPerRow, 2);
  EXPECT_EQ(mask.row(0)[0], 0u);
  b->rect(0, 0, 1, 1, true);
  EXPECT_EQ(mask.row(0)[0], 0x80000000u);
  b->plot(33, 1);
  EXPECT_EQ(mask.row(1)[1], 0x40000000u);
  // Columns past the width stay 0 even when a whole word is rebuilt.
  b->rect(0, 2, 40, 1, true);
  EXPECT_EQ(mask.row(2)[0], 0xFFFFFFFFu);
  EXPECT_EQ(mask.row(2)[1], 0xFF000000u);
  // Pixels written while locked reach the mask at the last unlock.
  b->lock();
  b->writePixelFast(5, 0, 0xFFFFFFFFu);
  b->lock();
  b->unlock();
  EXPECT_FALSE(mask.bit(5, 0));
  b->unlock();
  EXPECT_TRUE(mask.bit(5, 0));
  // A raw pixel copy changes pixels but not the mask.
  Buffer::copyPixel(*b, 0, 0, *b, 10, 0);
  EXPECT_NE(b->readPixelFast(10, 0) & 0xFFFFFF, 0u);
  EXPECT_FALSE(mask.bit(10, 0));
  // The mask colour counts by its RGB only.
  b->setMaskColor(0xFFFFFF);
  b->cls();
  EXPECT_EQ(mask.row(0)[0], 0xFFFFFFFFu);
}

TEST_P(BufferTest, FastPixelsStayInsideTheArea) {
  auto b = make(4, 4);
  b->writePixelFast(4, 0, 0xFFFFFFFFu);
  b->writePixelFast(-1, 2, 0xFFFFFFFFu);
  b->writePixelFast(0, 1000000, 0xFFFFFFFFu);
  EXPECT_TRUE(drawn(*b).empty());
  EXPECT_EQ(b->readPixelFast(100, 100), b->getMaskColor());
  Buffer::copyPixelFast(*b, 0, 0, *b, 9, 9);
  EXPECT_TRUE(drawn(*b).empty());
}

TEST_P(BufferTest, ColoursAsTheFormatHoldsThem) {
  auto b = make(2, 2);
  b->setColor(0xFFFFFF);
  const std::uint32_t red = (b->getColor() >> 16) & 0xFF;
  EXPECT_EQ(red, GetParam().layout.bitsPerPixel == 16 ? 248u : 255u);
  b->setColor(0x010000);
  EXPECT_EQ(b->colorPixel(), b->format().toPixel(0xFF010000u));
}

INSTANTIATE_TEST_SUITE_P(Formats, BufferTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn
