/*
 * Checks Surface's pixel operations for each PixelLayout in kLayouts. Each test compares the
 * result against a second surface scribbled from the same seed, so every pixel an operation should
 * leave alone must still match that reference. The get and put helpers move exactly bytesPerPixel
 * bytes between a pixel and a uint32, and valueMask trims test values to what a pixel can hold.
 * The tests without a layout parameter cover sizes that can't be made, the live-byte count, and
 * pixel swapping.
 */
#include "graphics/display/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace tarn::display {
namespace {

const PixelLayout kLayouts[] = {kRgb565, kRgb555, kRgb888, kXrgb8888, kArgb8888};

// The word starts at zero and only bytesPerPixel bytes are copied into it, so bytes beyond the
// pixel stay zero and compare equal to masked values.
std::uint32_t get(const Surface& s, int x, int y) {
  std::uint32_t v = 0;
  std::memcpy(&v, s.at(x, y), s.bytesPerPixel());
  return v;
}

void put(Surface& s, int x, int y, std::uint32_t v) { std::memcpy(s.at(x, y), &v, s.bytesPerPixel()); }

// Four-byte pixels take the full word directly, because 1u << 32 is undefined; two bytes give
// 0xFFFF and three give 0xFFFFFF.
std::uint32_t valueMask(const Surface& s) { return s.bytesPerPixel() == 4 ? 0xFFFFFFFFu : (1u << (8 * s.bytesPerPixel())) - 1; }

// Fills a surface with a pattern of distinct values.
void scribble(Surface& s, std::uint32_t seed) {
  // A fixed seed makes the engine's sequence repeat, so two surfaces scribbled with one seed are
  // identical; the tests build their untouched reference copies this way.
  std::mt19937 random(seed);
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) put(s, x, y, random() & valueMask(s));
}

class SurfaceTest : public ::testing::TestWithParam<PixelLayout> {};

// The widest case is left 19 plus width 47, a right edge of 66, so every rectangle stays inside
// the 67-pixel rows; width 0 gives an empty rectangle that must change nothing.
TEST_P(SurfaceTest, FillChangesExactlyTheRectangleAtEveryOffsetAndWidth) {
  auto s = Surface::make(67, 5, GetParam());
  ASSERT_TRUE(s);
  const std::uint32_t pixel = 0x89ABCDEFu & valueMask(*s);
  for (int left = 0; left < 20; ++left) {
    for (int width : {0, 1, 2, 3, 7, 15, 16, 17, 33, 47}) {
      // Rescribbling undoes the previous iteration's fill, so each rectangle starts from the same
      // contents as before.
      scribble(*s, 7);
      auto before = Surface::make(67, 5, GetParam());
      scribble(*before, 7);
      const Rect r{left, 1, left + width, 4};
      s->fill(r, pixel);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 67; ++x)
          ASSERT_EQ(get(*s, x, y), r.contains(x, y) ? pixel : get(*before, x, y)) << left << " " << width << " at " << x << "," << y;
    }
  }
}

TEST_P(SurfaceTest, WholeSurfaceFillAndByteUniformValues) {
  auto s = Surface::make(64, 4, GetParam());
  // Masked to two bytes, 0x00FFFFFF becomes 0xFFFF, so three of the values have equal bytes and
  // 0x12345678 has different ones.
  for (std::uint32_t pixel : {0u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x12345678u}) {
    s->fill(s->area(), pixel & valueMask(*s));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(get(*s, x, y), pixel & valueMask(*s));
  }
}

TEST_P(SurfaceTest, SolidAndKeyedCopiesBetweenSurfaces) {
  auto src = Surface::make(40, 30, GetParam());
  auto dst = Surface::make(40, 30, GetParam());
  scribble(*src, 1);
  // Make a third of the source pixels the key.
  const std::uint32_t key = 0x00123456u & valueMask(*src);
  // Scribbled pixels can equal the key by chance; the expectation below compares against the key
  // itself, so such pixels are handled the same way.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x + y) % 3 == 0) put(*src, x, y, key);
  for (bool keyed : {false, true}) {
    scribble(*dst, 2);
    auto before = Surface::make(40, 30, GetParam());
    scribble(*before, 2);
    // A 29 by 19 source from (3,4) placed at (9,7) covers destination x 9 to 37 and y 7 to 25,
    // inside the 40 by 30 surface.
    const Rect from{3, 4, 3 + 29, 4 + 19};
    if (keyed) {
      dst->copyKeyed(9, 7, *src, from, key);
    } else {
      dst->copy(9, 7, *src, from);
    }
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 9 && x < 9 + 29 && y >= 7 && y < 7 + 19;
        std::uint32_t want = get(*before, x, y);
        if (inside) {
          // Maps the destination back into the source: destination (9,7) reads source (3,4).
          const std::uint32_t s = get(*src, x - 9 + 3, y - 7 + 4);
          if (!keyed || s != key) want = s;
        }
        ASSERT_EQ(get(*dst, x, y), want) << (keyed ? "keyed " : "solid ") << x << "," << y;
      }
    }
  }
}

// Copies within one surface behave as if the source were read first, in any
// direction of overlap.
TEST_P(SurfaceTest, OverlappingCopiesWithinOneSurface) {
  // Each pair is a dx,dy shift of the 14 by 8 rectangle below; the largest, (5,-1), lands at x 11
  // to 24 and y 5 to 12, still inside 30 by 20.
  const int shifts[][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {3, 2}, {-2, -3}, {5, -1}};
  for (bool keyed : {false, true}) {
    for (const auto& d : shifts) {
      auto s = Surface::make(30, 20, GetParam());
      scribble(*s, 3);
      auto reference = Surface::make(30, 20, GetParam());
      scribble(*reference, 3);
      // The key comes from a pixel inside the copied rectangle, so a keyed copy skips at least one
      // pixel.
      const std::uint32_t key = get(*s, 10, 10);
      const Rect from{6, 6, 20, 14};
      if (keyed) {
        s->copyKeyed(6 + d[0], 6 + d[1], *s, from, key);
      } else {
        s->copy(6 + d[0], 6 + d[1], *s, from);
      }
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
          // The expectation reads only the reference, which the copy never touches; this is how
          // overlap is modelled as reading the whole source first.
          std::uint32_t want = get(*reference, x, y);
          const int sx = x - d[0], sy = y - d[1];
          if (from.contains(sx, sy)) {
            const std::uint32_t v = get(*reference, sx, sy);
            if (!keyed || v != key) want = v;
          }
          ASSERT_EQ(get(*s, x, y), want) << d[0] << "," << d[1] << " at " << x << "," << y;
        }
      }
    }
  }
}

// The index is appended so names stay distinct when two layouts share a bit count.
INSTANTIATE_TEST_SUITE_P(Layouts, SurfaceTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return "bits" + std::to_string(info.param.bitsPerPixel) + "_" + std::to_string(info.index); });

TEST(Surface, SizesThatCannotBeMade) {
  EXPECT_FALSE(Surface::make(0, 10, kXrgb8888));
  EXPECT_FALSE(Surface::make(10, -1, kXrgb8888));
  EXPECT_FALSE(Surface::make(Surface::kMaxSide + 1, 1, kXrgb8888));
  // 20000 by 20000 at four bytes is 1.6 billion bytes.
  EXPECT_FALSE(Surface::make(20000, 20000, kXrgb8888));  // over the byte limit
  EXPECT_FALSE(Surface::make(10, 10, PixelLayout{8, 0, 0xE0, 0x1C, 0x03}));
  auto s = Surface::make(3, 2, kRgb888);
  ASSERT_TRUE(s);
  // Three pixels of three bytes need at least 9 bytes, padded to a multiple of 16.
  EXPECT_EQ(s->pitch() % 16, 0);
  EXPECT_GE(s->pitch(), 9);
}

TEST(Surface, LiveBytesFollowSurfaces) {
  const std::uint64_t before = Surface::liveBytes();
  {
    auto s = Surface::make(100, 10, kXrgb8888);
    // The count grows by pitch times height, so row padding is included: at least 400 bytes per
    // row here.
    EXPECT_EQ(Surface::liveBytes(), before + static_cast<std::uint64_t>(s->pitch()) * 10);
  }
  EXPECT_EQ(Surface::liveBytes(), before);
}

TEST(Surface, SwapExchangesPixelsOnlyBetweenEqualSurfaces) {
  auto a = Surface::make(4, 4, kXrgb8888);
  auto b = Surface::make(4, 4, kXrgb8888);
  auto c = Surface::make(4, 5, kXrgb8888);
  a->fill(a->area(), 1);
  b->fill(b->area(), 2);
  EXPECT_TRUE(a->swapPixels(*b));
  EXPECT_EQ(get(*a, 0, 0), 2u);
  EXPECT_EQ(get(*b, 3, 3), 1u);
  // Swapping with c is refused because its height is 5 rather than 4.
  EXPECT_FALSE(a->swapPixels(*c));
}

}  // namespace
}  // namespace tarn::display
