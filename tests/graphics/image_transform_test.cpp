// The image transforms: the sizes and handles of the edge cases, mirroring,
// the nearest-pixel and bilinear samples, maps that cannot be carried out,
// and the fast resampler held bit for bit to the plain procedure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "graphics/transform.h"
#include "image_fixture.h"
#include "image_reference.h"

namespace tarn::testing {
namespace {

struct Shape {
  const char* name;
  int width, height, handleX, handleY;
  std::function<void(int image)> transform;
  int newWidth, newHeight, newHandleX, newHandleY;
};

class TransformShapes : public ImageFixture, public ::testing::WithParamInterface<Shape> {};

TEST_P(TransformShapes, GiveTheSizeAndHandle) {
  const Shape& s = GetParam();
  const int image = gfx::CreateImage(s.width, s.height, 2);
  gfx::HandleImage(image, s.handleX, s.handleY);
  s.transform(image);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(frame(image, f).width(), s.newWidth) << s.name;
    EXPECT_EQ(frame(image, f).height(), s.newHeight) << s.name;
    EXPECT_EQ(frame(image, f).handleX(), s.newHandleX) << s.name;
    EXPECT_EQ(frame(image, f).handleY(), s.newHandleY) << s.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TransformShapes,
    ::testing::Values(
        Shape{"scale_2", 10, 10, 0, 0, [](int i) { gfx::ScaleImage(i, 2, 2); }, 20, 20, 0, 0},
        Shape{"scale_2_mid", 10, 10, 5, 5, [](int i) { gfx::ScaleImage(i, 2, 2); }, 20, 20, 10, 10},
        // The single-precision degree factor is a hair short: the cosine is
        // not quite 0 and the ceiling adds a column or a row.
        Shape{"rotate_90", 10, 20, 0, 0, [](int i) { gfx::RotateImage(i, 90); }, 21, 10, 20, 0},
        Shape{"rotate_180", 10, 20, 0, 0, [](int i) { gfx::RotateImage(i, 180); }, 11, 21, 11, 20},
        Shape{"mirror", 10, 10, 0, 0, [](int i) { gfx::ScaleImage(i, -1, 1); }, 10, 10, 10, 0},
        Shape{"resize", 10, 10, 0, 0, [](int i) { gfx::ResizeImage(i, 5, 5); }, 5, 5, 0, 0},
        Shape{"resize_up", 7, 3, 0, 0, [](int i) { gfx::ResizeImage(i, 14, 9); }, 14, 9, 0, 0},
        Shape{"shear", 10, 10, 0, 0, [](int i) { gfx::TFormImage(i, 1, 0, 0.5f, 1); }, 15, 10, 0, 0},
        // Maps that cannot be carried out leave the image as it was.
        Shape{"no_inverse", 10, 6, 1, 2, [](int i) { gfx::ScaleImage(i, 0, 1); }, 10, 6, 1, 2},
        Shape{"flat", 10, 6, 1, 2, [](int i) { gfx::TFormImage(i, 1, 2, 2, 4); }, 10, 6, 1, 2},
        Shape{"too_large", 10, 6, 1, 2, [](int i) { gfx::ScaleImage(i, 5000, 5000); }, 10, 6, 1, 2},
        Shape{"not_a_number", 10, 6, 1, 2,
              [](int i) { gfx::ScaleImage(i, std::numeric_limits<float>::quiet_NaN(), 1); }, 10, 6, 1, 2},
        Shape{"infinite", 10, 6, 1, 2,
              [](int i) { gfx::RotateImage(i, std::numeric_limits<float>::infinity()); }, 10, 6, 1, 2},
        Shape{"vanishing", 10, 6, 1, 2, [](int i) { gfx::ScaleImage(i, 1e-30f, 1e-30f); }, 10, 6, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFixture, MirroringTurnsRowsAround) {
  const int image = gfx::CreateImage(10, 3, 1);
  for (int x = 0; x < 10; ++x) frame(image).writePixelFast(x, 1, static_cast<std::uint32_t>(x * 20) << 8);
  gfx::TFormFilter(0);
  gfx::ScaleImage(image, -1, 1);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(frame(image).readPixelFast(x, 1) & 0xFFFFFF, (9u - x) * 20 << 8);
}

TEST_F(ImageFixture, WithoutTheFilterScalingRepeatsEveryPixel) {
  std::mt19937 rng(4);
  const int image = gfx::CreateImage(6, 5, 1);
  scatter(frame(image), rng);
  const auto before = pixelsOf(frame(image));
  gfx::TFormFilter(0);
  gfx::ScaleImage(image, 2, 2);
  ASSERT_EQ(frame(image).width(), 12);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(frame(image).readPixelFast(x, y) & 0xFFFFFF, before[static_cast<std::size_t>(y / 2 * 6 + x / 2)]);
}

// Bilinear samples at the border read the mask colour outside the source,
// so a rotated picture's edge blends into it and stays see-through.
TEST_F(ImageFixture, FilteredEdgesBlendWithTheMaskColour) {
  const int image = gfx::CreateImage(20, 20, 1);
  Buffer& b = frame(image);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) b.writePixelFast(x, y, 0xC0C0C0);
  gfx::MaskImage(image, 0, 0, 255);
  gfx::MidHandle(image);
  gfx::RotateImage(image, 30);
  int mask = 0, grey = 0, mixed = 0;
  for (std::uint32_t p : pixelsOf(frame(image))) {
    if (p == 0x0000FF) {
      ++mask;
    } else if (p == 0xC0C0C0) {
      ++grey;
    } else {
      ++mixed;
      EXPECT_GT(p & 0xFF, 0xC0u);  // blue pulled up by the mask colour
    }
  }
  EXPECT_GT(mask, 0);
  EXPECT_GT(grey, 0);
  EXPECT_GT(mixed, 20);
  EXPECT_EQ(frame(image).getMaskColor() & 0xFFFFFF, 0x0000FFu);
}

TEST_F(ImageFixture, TransformingTheCurrentBufferMakesTheFrontBufferCurrent) {
  const int image = gfx::CreateImage(10, 10, 1);
  gfx::SetBuffer(gfx::ImageBuffer(image, 0));
  gfx::ScaleImage(image, 0, 0);  // refused: nothing changes
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::ImageBuffer(image, 0));
  gfx::ScaleImage(image, 2, 1);
  EXPECT_EQ(gfx::GraphicsBuffer(), gfx::FrontBuffer());
  EXPECT_EQ(gfx::ImageWidth(image), 20);
}

// The fast resampler against the plain procedure: random sources (with an
// origin and a viewport of their own), random maps, both samplers, in 32 and
// in 16 bits.
class ImageFixtureArgb : public ImageFixture {
 protected:
  display::PixelLayout layout() const override { return display::kArgb8888; }
};

// Both resamplers on the same source and map: equal in size, handle, mask
// colour, change count and every pixel's raw bits.
void expectSameResult(DisplayDevice& device, Buffer& src, const Matrix& m, int hx, int hy, bool filter,
                      const std::string& what) {
  Buffer* fast = resample(device, src, m, hx, hy, filter);
  Buffer* plain = plainResample(device, src, m, hx, hy, filter);
  ASSERT_NE(fast, nullptr) << what;
  ASSERT_NE(plain, nullptr) << what;
  ASSERT_EQ(fast->width(), plain->width()) << what;
  ASSERT_EQ(fast->height(), plain->height()) << what;
  EXPECT_EQ(fast->handleX(), plain->handleX()) << what;
  EXPECT_EQ(fast->handleY(), plain->handleY()) << what;
  EXPECT_EQ(fast->maskPixel(), plain->maskPixel()) << what;
  EXPECT_EQ(fast->changeCount(), plain->changeCount()) << what;
  for (int y = 0; y < fast->height(); ++y)
    for (int x = 0; x < fast->width(); ++x)
      ASSERT_EQ(fast->format().rawPixel(fast->at(x, y)), plain->format().rawPixel(plain->at(x, y)))
          << what << " at " << x << "," << y << (filter ? " filtered" : "");
  device.freeBuffer(fast);
  device.freeBuffer(plain);
}

template <class Fixture>
class ResamplerIdentity : public Fixture {};
using Fixtures = ::testing::Types<ImageFixture, ImageFixture16, ImageFixtureArgb>;
TYPED_TEST_SUITE(ResamplerIdentity, Fixtures);

TYPED_TEST(ResamplerIdentity, MatchesThePlainProcedureBitForBit) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> scale(-3.0f, 3.0f), angle(-720.0f, 720.0f);
  DisplayDevice& device = graphicsDevice();
  for (int trial = 0; trial < 120; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 40);
    Buffer* src = device.createBuffer(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src->writePixelFast(x, y, rng() & 0xFFFFFF);
    src->setMaskColor(rng() & 0xFFFFFF);
    if (trial % 3 == 0) {
      src->setOrigin(static_cast<int>(rng() % 5) - 2, static_cast<int>(rng() % 5) - 2);
      src->setViewport(static_cast<int>(rng() % 4), static_cast<int>(rng() % 4), w, h);
    }
    Matrix m;
    switch (trial % 4) {
      case 0: m = rotationMatrix(angle(rng)); break;
      case 1: m = Matrix{scale(rng), 0, 0, scale(rng)}; break;
      case 2: m = Matrix{scale(rng), scale(rng), scale(rng), scale(rng)}; break;
      default: m = rotationMatrix(static_cast<float>(90 * (rng() % 8))); break;
    }
    const int hx = static_cast<int>(rng() % (w + 6)) - 3, hy = static_cast<int>(rng() % (h + 6)) - 3;
    const bool filter = rng() % 2;
    expectSameResult(device, *src, m, hx, hy, filter, "trial " + std::to_string(trial));
    device.freeBuffer(src);
  }
}

// Larger pictures, so that most groups of four pixels read inside the
// source, under turns, shrinks, stretches and shears, with either sampler;
// some sources have an origin far enough out that readPixel's coordinates
// wrap around, and some a viewport that is empty.
TYPED_TEST(ResamplerIdentity, LargerPicturesAndOddSourcesMatchThePlainProcedure) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> turn(-360.0f, 360.0f), factor(0.05f, 2.5f), shear(-1.5f, 1.5f);
  DisplayDevice& device = graphicsDevice();
  for (int trial = 0; trial < 48; ++trial) {
    const int w = 30 + static_cast<int>(rng() % 90), h = 30 + static_cast<int>(rng() % 90);
    Buffer* src = device.createBuffer(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src->writePixelFast(x, y, rng() & 0xFFFFFF);
    src->setMaskColor(rng() & 0xFFFFFF);
    switch (trial % 6) {
      case 1:
        src->setOrigin(static_cast<int>(rng() % 21) - 10, static_cast<int>(rng() % 21) - 10);
        src->setViewport(static_cast<int>(rng() % 12), static_cast<int>(rng() % 12), w / 2 + 5, h / 2 + 5);
        break;
      case 3: src->setOrigin(2147483647 - static_cast<int>(rng() % 40), -2147483647 - 1); break;
      case 5: src->setViewport(0, 0, 0, 0); break;
      default: break;
    }
    Matrix m;
    switch (trial % 4) {
      case 0: m = rotationMatrix(turn(rng)); break;
      case 1: m = Matrix{factor(rng), 0, 0, factor(rng)}; break;
      case 2: m = Matrix{factor(rng), shear(rng), shear(rng), factor(rng)}; break;
      default: m = rotationMatrix(static_cast<float>(45 * (rng() % 8))); break;
    }
    const int hx = static_cast<int>(rng() % (w + 10)) - 5, hy = static_cast<int>(rng() % (h + 10)) - 5;
    for (const bool filter : {true, false})
      expectSameResult(device, *src, m, hx, hy, filter, "trial " + std::to_string(trial));
    device.freeBuffer(src);
  }
}

// Through the commands: every frame of a strip is turned about its own
// handle, with the filter on and off, exactly as the plain procedure turns
// an untouched copy of it.
TYPED_TEST(ResamplerIdentity, RotateImageTurnsEveryFrameAsThePlainProcedureDoes) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> turn(-400.0f, 400.0f);
  DisplayDevice& device = graphicsDevice();
  for (int trial = 0; trial < 16; ++trial) {
    const int w = 8 + static_cast<int>(rng() % 70), h = 8 + static_cast<int>(rng() % 70), frames = 3;
    const int image = gfx::CreateImage(w, h, frames);
    for (int f = 0; f < frames; ++f)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) this->frame(image, f).writePixelFast(x, y, rng() & 0xFFFFFF);
    gfx::HandleImage(image, static_cast<int>(rng() % static_cast<unsigned>(w)),
                     static_cast<int>(rng() % static_cast<unsigned>(h)));
    gfx::MaskImage(image, 10, 20, 30);
    const int copy = gfx::CopyImage(image);
    const float angle = turn(rng);
    const bool filter = trial % 2 == 0;
    gfx::TFormFilter(filter ? 1 : 0);
    gfx::RotateImage(image, angle);
    for (int f = 0; f < frames; ++f) {
      Buffer& original = this->frame(copy, f);
      Buffer* plain = plainResample(device, original, rotationMatrix(angle), original.handleX(), original.handleY(),
                                    filter);
      ASSERT_NE(plain, nullptr);
      Buffer& turned = this->frame(image, f);
      ASSERT_EQ(turned.width(), plain->width()) << "trial " << trial;
      ASSERT_EQ(turned.height(), plain->height()) << "trial " << trial;
      EXPECT_EQ(turned.handleX(), plain->handleX());
      EXPECT_EQ(turned.handleY(), plain->handleY());
      for (int y = 0; y < plain->height(); ++y)
        for (int x = 0; x < plain->width(); ++x)
          ASSERT_EQ(turned.format().rawPixel(turned.at(x, y)), plain->format().rawPixel(plain->at(x, y)))
              << "trial " << trial << " frame " << f << " at " << x << "," << y;
      device.freeBuffer(plain);
    }
    gfx::FreeImage(image);
    gfx::FreeImage(copy);
  }
  gfx::TFormFilter(1);
}

}  // namespace
}  // namespace tarn::testing
