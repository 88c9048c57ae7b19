// Masked drawing through the span lists gives exactly the pixels of the
// plain rule (copy each frame pixel that differs from the mask pixel, inside
// the target's viewport), in 16 and 32 bits, clipped on every side, and
// also when the frame is drawn into, copied into or given a new mask colour
// between draws.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "image_fixture.h"

namespace tarn::testing {
namespace {

// The plain rule, pixel by pixel, on raw pixel values.
void referenceDraw(Buffer& target, int x, int y, Buffer& frame, int rx, int ry, int rw, int rh) {
  const int bytes = frame.format().bytesPerPixel();
  std::uint32_t mask = frame.maskPixel();
  if (bytes == 2) mask &= 0xFFFF;
  for (int j = 0; j < rh; ++j) {
    for (int i = 0; i < rw; ++i) {
      const std::int64_t sx = std::int64_t{rx} + i, sy = std::int64_t{ry} + j;
      if (sx < 0 || sy < 0 || sx >= frame.width() || sy >= frame.height()) continue;
      const std::int64_t dx = std::int64_t{x} + target.originX() - frame.handleX() + i;
      const std::int64_t dy = std::int64_t{y} + target.originY() - frame.handleY() + j;
      const Rect& vp = target.viewport();
      if (dx < vp.left || dy < vp.top || dx >= vp.right || dy >= vp.bottom) continue;
      const std::uint32_t v = frame.format().rawPixel(frame.at(static_cast<int>(sx), static_cast<int>(sy)));
      if (v != mask) target.format().storeRaw(target.at(static_cast<int>(dx), static_cast<int>(dy)), v);
    }
  }
}

bool sameBytes(Buffer& a, Buffer& b) {
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.at(0, y), b.at(0, y), static_cast<std::size_t>(a.width()) * a.format().bytesPerPixel())) {
      return false;
    }
  }
  return true;
}

template <class Fixture>
class MaskedDrawing : public Fixture {
 protected:
  // A sprite with opaque runs, short gaps, long gaps and noise.
  void paint(Buffer& b, std::mt19937& rng) {
    const int style = static_cast<int>(rng() % 3);
    for (int y = 0; y < b.height(); ++y) {
      for (int x = 0; x < b.width(); ++x) {
        std::uint32_t c;
        if (style == 0) {  // a disc
          const int dx = 2 * x - b.width(), dy = 2 * y - b.height();
          c = dx * dx + dy * dy < b.width() * b.width() ? 0x20C040 + static_cast<std::uint32_t>(x) : 0;
        } else if (style == 1) {  // stripes with gaps of 1 to 12 pixels
          c = (x / (1 + y % 12)) % 2 ? 0xFFFFFF : 0;
        } else {  // noise
          c = rng() % 3 ? static_cast<std::uint32_t>(rng() & 0xFFFFFF) : 0;
        }
        b.writePixelFast(x, y, c);
      }
    }
  }
};
using Fixtures = ::testing::Types<ImageFixture, ImageFixture16>;
TYPED_TEST_SUITE(MaskedDrawing, Fixtures);

TYPED_TEST(MaskedDrawing, GivesThePixelsOfThePlainRule) {
  std::mt19937 rng(2024);
  const int target = gfx::CreateImage(150, 97, 1);
  const int reference = gfx::CreateImage(150, 97, 1);
  Buffer& t = this->frame(target);
  Buffer& r = this->frame(reference);
  this->scatter(t, rng, 0x303030);
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x) r.writePixelFast(x, y, t.readPixelFast(x, y));
  gfx::SetBuffer(gfx::ImageBuffer(target, 0));

  int usedRuns = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 40);
    const int sprite = gfx::CreateImage(w, h, 1);
    Buffer& s = this->frame(sprite);
    this->paint(s, rng);
    gfx::HandleImage(sprite, static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4);
    gfx::Origin(static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 7) - 3);
    gfx::Viewport(static_cast<int>(rng() % 20), static_cast<int>(rng() % 20), 100 + static_cast<int>(rng() % 40),
                  60 + static_cast<int>(rng() % 30));
    r.setOrigin(t.originX(), t.originY());
    r.setViewport(t.viewport().left, t.viewport().top, t.viewport().width(), t.viewport().height());
    for (int draw = 0; draw < 12; ++draw) {
      // Between draws, now and then: the frame drawn into (lines count per
      // pixel, rectangles once), copied into, or given a new mask colour.
      switch (rng() % 6) {
        case 0: s.writePixel(static_cast<int>(rng() % w), static_cast<int>(rng() % h), rng() & 0xFFFFFF); break;
        case 1: Buffer::copyPixelFast(t, 1, 1, s, static_cast<int>(rng() % w), static_cast<int>(rng() % h)); break;
        case 2: gfx::MaskImage(sprite, 0x20, 0xC0, 0x40 + static_cast<int>(rng() % 3)); break;
        default: break;
      }
      const int x = static_cast<int>(rng() % 200) - 40, y = static_cast<int>(rng() % 140) - 30;
      if (rng() % 4 == 0) {
        const int rx = static_cast<int>(rng() % (w + 4)) - 2, ry = static_cast<int>(rng() % (h + 4)) - 2;
        const int rw = static_cast<int>(rng() % (w + 3)), rh = static_cast<int>(rng() % (h + 3));
        gfx::DrawImageRect(sprite, x, y, rx, ry, rw, rh, 0);
        referenceDraw(r, x, y, s, rx, ry, rw, rh);
      } else {
        gfx::DrawImage(sprite, x, y, 0);
        referenceDraw(r, x, y, s, 0, 0, w, h);
      }
      usedRuns += findImage(sprite)->frame(0).runs.holdsRunsFor(s);
      ASSERT_TRUE(sameBytes(t, r)) << "trial " << trial << " draw " << draw;
    }
    gfx::FreeImage(sprite);
  }
  EXPECT_GT(usedRuns, 100);  // most draws went through the span lists
}

TYPED_TEST(MaskedDrawing, SpanListsFollowTheFramesState) {
  const int sprite = gfx::CreateImage(40, 10, 1);
  std::mt19937 rng(1);
  this->paint(this->frame(sprite), rng);
  Buffer& s = this->frame(sprite);
  const SpriteRuns& runs = findImage(sprite)->frame(0).runs;
  gfx::DrawImage(sprite, 0, 0, 0);
  EXPECT_FALSE(runs.holdsRunsFor(s));  // first draw of this state: plain copy
  gfx::DrawImage(sprite, 5, 0, 0);
  EXPECT_TRUE(runs.holdsRunsFor(s));
  gfx::SetBuffer(gfx::ImageBuffer(sprite, 0));
  gfx::Plot(3, 3);
  gfx::SetBuffer(gfx::FrontBuffer());
  EXPECT_FALSE(runs.holdsRunsFor(s));
  gfx::DrawImage(sprite, 0, 0, 0);
  gfx::DrawImage(sprite, 0, 0, 0);
  EXPECT_TRUE(runs.holdsRunsFor(s));
  gfx::CopyPixel(0, 0, gfx::FrontBuffer(), 1, 1, gfx::ImageBuffer(sprite, 0));
  EXPECT_FALSE(runs.holdsRunsFor(s));
  gfx::DrawImage(sprite, 0, 0, 0);
  gfx::DrawImage(sprite, 0, 0, 0);
  gfx::MaskImage(sprite, 255, 0, 0);
  EXPECT_FALSE(runs.holdsRunsFor(s));
}

// Drawing a frame onto itself, and into a target with a collision mask,
// behave as the plain blit does.
TYPED_TEST(MaskedDrawing, SelfDrawsAndTargetMasksMatchThePlainBlit) {
  std::mt19937 rng(8);
  const int sprite = gfx::CreateImage(30, 20, 1);
  this->paint(this->frame(sprite), rng);
  const int copy = gfx::CopyImage(sprite);
  gfx::SetBuffer(gfx::ImageBuffer(sprite, 0));
  gfx::DrawImage(sprite, 3, 2, 0);
  gfx::DrawImage(sprite, 3, 2, 0);
  Buffer& c = this->frame(copy);
  c.blit(3, 2, c, 0, 0, 30, 20, false);
  c.blit(3, 2, c, 0, 0, 30, 20, false);
  EXPECT_TRUE(sameBytes(this->frame(sprite), c));

  const int target = gfx::CreateImage(64, 64, 1);
  this->frame(target).ensureMask();
  gfx::SetBuffer(gfx::ImageBuffer(target, 0));
  for (int i = 0; i < 3; ++i) gfx::DrawImage(copy, 10 + i, 20, 0);
  Buffer& t = this->frame(target);
  const CollisionMask saved = *t.mask();
  // The mask kept by drawing equals one built from scratch.
  const int again = gfx::CopyImage(target);
  EXPECT_EQ(this->frame(again).ensureMask().words, saved.words);
}

}  // namespace
}  // namespace tarn::testing
