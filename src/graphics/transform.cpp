// The resampler. Its result is defined by a plain per-pixel procedure: map
// each new pixel's centre back through the inverse matrix, then read the
// source with readPixel (nearest) or blend four readPixel values (bilinear),
// all in single precision in the order written below. This file computes
// exactly that, only faster: the source's pixels are read directly while
// all four neighbours lie inside its viewport, the common formats are
// converted inline, and the bilinear blend runs the three colour channels
// in the lanes of one SSE register. Each lane does the same operations in
// the same order as the scalar procedure, so the bits are the same.
#include "graphics/transform.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "graphics/buffer.h"
#include "graphics/clip.h"
#include "graphics/display/surface.h"
#include "graphics/graphics_device.h"

namespace tarn {

namespace {

// floor to int as the x86 conversion gives it: out of range or NaN gives
// INT_MIN ("integer indefinite"). SSE2 has no floor: truncate, then step
// down when the truncation went up.
inline int floorToInt(float f) {
  int i = _mm_cvtt_ss2si(_mm_set_ss(f));
  if (i != std::numeric_limits<int>::min() && static_cast<float>(i) > f) --i;
  return i;
}

// Pixel access of the common layouts, inline; the same values as the
// PixelFormat routines of those layouts.
struct Xrgb32 {
  static constexpr int kBytes = 4;
  std::uint32_t load(const std::uint8_t* p) const {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v | 0xFF000000u;
  }
  void store(std::uint8_t* p, std::uint32_t argb) const {
    const std::uint32_t v = argb & 0xFFFFFFu;
    std::memcpy(p, &v, 4);
  }
};

struct Argb32 {
  static constexpr int kBytes = 4;
  std::uint32_t load(const std::uint8_t* p) const {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  void store(std::uint8_t* p, std::uint32_t argb) const { std::memcpy(p, &argb, 4); }
};

struct Rgb565 {
  static constexpr int kBytes = 2;
  std::uint32_t load(const std::uint8_t* p) const {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return (static_cast<std::uint32_t>(v & 0xF800) << 8) | (static_cast<std::uint32_t>(v & 0x07E0) << 5) |
           (static_cast<std::uint32_t>(v & 0x001F) << 3) | 0xFF000000u;
  }
  void store(std::uint8_t* p, std::uint32_t argb) const {
    const std::uint16_t v =
        static_cast<std::uint16_t>(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F));
    std::memcpy(p, &v, 2);
  }
};

struct AnyLayout {
  const PixelFormat& format;
  int kBytes;
  std::uint32_t load(const std::uint8_t* p) const { return format.loadPixel(p); }
  void store(std::uint8_t* p, std::uint32_t argb) const { format.storePixel(p, argb); }
};

template <class Px>
int bytesOf(const Px& px) {
  if constexpr (std::is_same_v<Px, AnyLayout>) {
    return px.kBytes;
  } else {
    return Px::kBytes;
  }
}

// The source as readPixel sees it.
struct Source {
  const std::uint8_t* pixels;
  int pitch;
  Rect viewport;
  int originX, originY;
  std::uint32_t maskArgb;
};

template <class Px>
inline std::uint32_t readPixel(const Px& px, const Source& s, int bytes, int x, int y) {
  x = add32(x, s.originX);
  y = add32(y, s.originY);
  if (!s.viewport.contains(x, y)) return s.maskArgb;
  return px.load(s.pixels + static_cast<std::ptrdiff_t>(y) * s.pitch + static_cast<std::ptrdiff_t>(x) * bytes);
}

// The colour channels of an ARGB value as floats: blue, green, red, alpha.
inline __m128 channels(std::uint32_t argb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(argb));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// p11 u v + p01 (1 - u) v + p10 u (1 - v) + p00 (1 - u)(1 - v) + 0.5, left
// to right, truncated; red, green and blue put back together with alpha 0.
inline std::uint32_t blend(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, float u,
                           float v) {
  const __m128 vu = _mm_set1_ps(u), vv = _mm_set1_ps(v);
  const __m128 vu1 = _mm_set1_ps(1.0f - u), vv1 = _mm_set1_ps(1.0f - v);
  __m128 sum = _mm_mul_ps(_mm_mul_ps(channels(p11), vu), vv);
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(channels(p01), vu1), vv));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(channels(p10), vu), vv1));
  sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(channels(p00), vu1), vv1));
  sum = _mm_add_ps(sum, _mm_set1_ps(0.5f));
  alignas(16) std::int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_cvttps_epi32(sum));
  const std::uint32_t red = static_cast<std::uint32_t>(c[2]), green = static_cast<std::uint32_t>(c[1]),
                      blue = static_cast<std::uint32_t>(c[0]);
  return (((red << 8) | green) << 8) | blue;
}

struct Walk {
  int minX, minY;
  float i0, i1, i2, i3;  // the inverse map
  float hx, hy;          // the handle, as floats
};

template <class In, class Out>
void resampleRows(const In& in, const Out& outPx, const Source& s, Buffer& out, const Walk& walk, bool filter) {
  const int inBytes = bytesOf(in), outBytes = bytesOf(outPx);
  const int width = out.width(), height = out.height();
  // All four neighbours of (x, y) are inside when x and y are in these.
  const std::int64_t fastLeft = std::int64_t{s.viewport.left} - s.originX;
  const std::int64_t fastRight = std::int64_t{s.viewport.right} - 1 - s.originX;  // exclusive for x
  const std::int64_t fastTop = std::int64_t{s.viewport.top} - s.originY;
  const std::int64_t fastBottom = std::int64_t{s.viewport.bottom} - 1 - s.originY;
  float fy = static_cast<float>(walk.minY) + 0.5f;
  for (int r = 0; r < height; ++r, fy += 1.0f) {
    std::uint8_t* dst = out.at(0, r);
    float fx = static_cast<float>(walk.minX) + 0.5f;
    for (int c = 0; c < width; ++c, fx += 1.0f, dst += outBytes) {
      const float sx = walk.i0 * fx + walk.i1 * fy;
      const float sy = walk.i2 * fx + walk.i3 * fy;
      std::uint32_t argb;
      if (!filter) {
        argb = readPixel(in, s, inBytes, floorToInt(sx + walk.hx), floorToInt(sy + walk.hy));
      } else {
        const float x = sx + walk.hx - 0.5f;
        const float y = sy + walk.hy - 0.5f;
        const int ix = floorToInt(x), iy = floorToInt(y);
        const float u = x - static_cast<float>(ix), v = y - static_cast<float>(iy);
        std::uint32_t p00, p10, p01, p11;
        if (ix >= fastLeft && ix < fastRight && iy >= fastTop && iy < fastBottom) {
          const std::uint8_t* p = s.pixels + static_cast<std::ptrdiff_t>(iy + s.originY) * s.pitch +
                                  static_cast<std::ptrdiff_t>(ix + s.originX) * inBytes;
          p00 = in.load(p);
          p10 = in.load(p + inBytes);
          p01 = in.load(p + s.pitch);
          p11 = in.load(p + s.pitch + inBytes);
        } else {
          p00 = readPixel(in, s, inBytes, ix, iy);
          p10 = readPixel(in, s, inBytes, ix + 1, iy);
          p01 = readPixel(in, s, inBytes, ix, iy + 1);
          p11 = readPixel(in, s, inBytes, ix + 1, iy + 1);
        }
        argb = blend(p00, p10, p01, p11, u, v);
      }
      outPx.store(dst, argb);
    }
  }
}

bool finite(float f) { return std::isfinite(f); }

}  // namespace

Matrix rotationMatrix(float angle) {
  // The factor is the single-precision value of pi/180, a little below the
  // exact one; the product is kept exact (a float times a float fits a
  // double) so that quarter turns come out a hair short of exact, as
  // programs measured them: RotateImage 90 of a 10 x 20 image is 21 x 10.
  const double t = -(static_cast<double>(angle) * static_cast<double>(0.017453292f));
  const float c = static_cast<float>(std::cos(t)), s = static_cast<float>(std::sin(t));
  return Matrix{c, s, -s, c};
}

Buffer* resample(DisplayDevice& device, Buffer& source, const Matrix& m, int hx, int hy, bool filter) {
  if (!finite(m.m0) || !finite(m.m1) || !finite(m.m2) || !finite(m.m3)) return nullptr;
  const float det = m.m0 * m.m3 - m.m1 * m.m2;
  if (det == 0.0f || !finite(det)) return nullptr;
  const float k = 1.0f / det;
  if (!finite(k)) return nullptr;
  Walk walk;
  walk.i0 = k * m.m3;
  walk.i1 = -k * m.m1;
  walk.i2 = -k * m.m2;
  walk.i3 = k * m.m0;

  const std::int64_t w = source.width(), h = source.height();
  const float cornerX[4] = {static_cast<float>(-std::int64_t{hx}), static_cast<float>(w - hx),
                            static_cast<float>(w - hx), static_cast<float>(-std::int64_t{hx})};
  const float cornerY[4] = {static_cast<float>(-std::int64_t{hy}), static_cast<float>(-std::int64_t{hy}),
                            static_cast<float>(h - hy), static_cast<float>(h - hy)};
  float lowX = 0, lowY = 0, highX = 0, highY = 0;
  for (int i = 0; i < 4; ++i) {
    const float x = m.m0 * cornerX[i] + m.m1 * cornerY[i];
    const float y = m.m2 * cornerX[i] + m.m3 * cornerY[i];
    if (!finite(x) || !finite(y)) return nullptr;
    if (i == 0 || x < lowX) lowX = x;
    if (i == 0 || x > highX) highX = x;
    if (i == 0 || y < lowY) lowY = y;
    if (i == 0 || y > highY) highY = y;
  }
  const double minX = std::floor(lowX), minY = std::floor(lowY);
  const double maxX = std::ceil(highX), maxY = std::ceil(highY);
  const double limit = display::Surface::kMaxSide;
  if (minX < -2147483648.0 || minY < -2147483648.0 || maxX > 2147483647.0 || maxY > 2147483647.0) return nullptr;
  const double newWidth = maxX - minX, newHeight = maxY - minY;
  if (newWidth <= 0 || newHeight <= 0 || newWidth > limit || newHeight > limit) return nullptr;
  walk.minX = static_cast<int>(minX);
  walk.minY = static_cast<int>(minY);
  // The handle stays put; beyond int range the result could not be drawn.
  if (-minX > 2147483647.0 || -minY > 2147483647.0) return nullptr;

  Buffer* out = device.createBuffer(static_cast<int>(newWidth), static_cast<int>(newHeight));
  if (!out) return nullptr;
  out->setHandle(-walk.minX, -walk.minY);
  out->setMaskColor(source.getMaskColor());
  walk.hx = static_cast<float>(hx);
  walk.hy = static_cast<float>(hy);

  source.lock();
  out->lock();
  const Source s{source.pixels(), source.pitch(), source.viewport(), source.originX(), source.originY(),
                 source.getMaskColor()};
  const display::PixelLayout& layout = source.format().layout();
  if (!(out->format().layout() == layout)) {
    // Buffers of one device share its layout; anything else converts
    // through the formats' own routines.
    resampleRows(AnyLayout{source.format(), source.format().bytesPerPixel()},
                 AnyLayout{out->format(), out->format().bytesPerPixel()}, s, *out, walk, filter);
  } else if (layout == display::kXrgb8888) {
    resampleRows(Xrgb32{}, Xrgb32{}, s, *out, walk, filter);
  } else if (layout == display::kArgb8888) {
    resampleRows(Argb32{}, Argb32{}, s, *out, walk, filter);
  } else if (layout == display::kRgb565) {
    resampleRows(Rgb565{}, Rgb565{}, s, *out, walk, filter);
  } else {
    const AnyLayout any{source.format(), source.format().bytesPerPixel()};
    resampleRows(any, any, s, *out, walk, filter);
  }
  // writePixel counts one change per pixel.
  out->bumpChangeCount(static_cast<std::uint32_t>(out->width()) * static_cast<std::uint32_t>(out->height()));
  out->unlock();
  source.unlock();
  return out;
}

}  // namespace tarn
