// The resampler. Its result is defined by a plain per-pixel procedure: map
// each new pixel's centre back through the inverse matrix, then read the
// source with readPixel (nearest) or blend four readPixel values (bilinear),
// all in single precision in the order written below. This file computes
// exactly that, only faster: the common formats are converted inline, and
// the bilinear sampler works on four pixels at a time in SSE lanes, reading
// the source directly where all sixteen neighbours lie inside its viewport.
// Each lane does the same operations in the same order as the scalar
// procedure, so the bits are the same.
#include "graphics/transform.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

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

struct Walk {
  int minX, minY;
  float i0, i1, i2, i3;  // the inverse map
  float hx, hy;          // the handle, as floats
};

// Four pixels at once: floorToInt in every lane.
inline __m128i floorToInt4(__m128 f) {
  const __m128i i = _mm_cvttps_epi32(f);
  const __m128i indefinite = _mm_cmpeq_epi32(i, _mm_set1_epi32(std::numeric_limits<int>::min()));
  const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), f));
  return _mm_add_epi32(i, _mm_andnot_si128(indefinite, above));  // adds -1 where it steps down
}

// One colour channel of four pixels as floats.
inline __m128 channel4(__m128i pixels, int shift) {
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(pixels, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF)));
}

// The bilinear blend of four pixels, one per lane: for each of red, green
// and blue, p11 u v + p01 (1 - u) v + p10 u (1 - v) + p00 (1 - u)(1 - v)
// + 0.5, left to right in single precision, truncated; the channels put
// back together with alpha 0. Each lane does exactly the scalar operations.
inline __m128i blend4(__m128i p00, __m128i p10, __m128i p01, __m128i p11, __m128 u, __m128 v) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 u1 = _mm_sub_ps(one, u), v1 = _mm_sub_ps(one, v);
  __m128i result = _mm_setzero_si128();
  for (int shift = 16; shift >= 0; shift -= 8) {
    __m128 sum = _mm_mul_ps(_mm_mul_ps(channel4(p11, shift), u), v);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(channel4(p01, shift), u1), v));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(channel4(p10, shift), u), v1));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(channel4(p00, shift), u1), v1));
    sum = _mm_add_ps(sum, _mm_set1_ps(0.5f));
    // ((red << 8 | green) << 8) | blue, as the scalar form builds it.
    result = _mm_or_si128(_mm_slli_epi32(result, 8), _mm_cvttps_epi32(sum));
  }
  return result;
}

// One bit per lane of a comparison's result.
inline int lanesOf(__m128i flags) { return _mm_movemask_ps(_mm_castsi128_ps(flags)); }

template <class Px>
constexpr bool kWord32 = std::is_same_v<Px, Xrgb32> || std::is_same_v<Px, Argb32>;

// The four neighbours of four pixels, all inside the viewport: at each
// lane's (x, y) and the pixel right of it, and the same one row down.
template <class In>
inline void gatherInside(const In& in, const Source& s, int bytes, const std::int32_t* xs, const std::int32_t* ys,
                         __m128i& p00, __m128i& p10, __m128i& p01, __m128i& p11) {
  if constexpr (kWord32<In>) {
    // Alpha is left as the bytes hold it: blending reads red, green and blue.
    __m128i top[4], bottom[4];
    for (int k = 0; k < 4; ++k) {
      const std::uint8_t* p =
          s.pixels + static_cast<std::ptrdiff_t>(ys[k]) * s.pitch + static_cast<std::ptrdiff_t>(xs[k]) * 4;
      top[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      bottom[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + s.pitch));
    }
    const __m128i t01 = _mm_unpacklo_epi32(top[0], top[1]), t23 = _mm_unpacklo_epi32(top[2], top[3]);
    const __m128i b01 = _mm_unpacklo_epi32(bottom[0], bottom[1]), b23 = _mm_unpacklo_epi32(bottom[2], bottom[3]);
    p00 = _mm_unpacklo_epi64(t01, t23);
    p10 = _mm_unpackhi_epi64(t01, t23);
    p01 = _mm_unpacklo_epi64(b01, b23);
    p11 = _mm_unpackhi_epi64(b01, b23);
  } else {
    alignas(16) std::uint32_t v[4][4];
    for (int k = 0; k < 4; ++k) {
      const std::uint8_t* p =
          s.pixels + static_cast<std::ptrdiff_t>(ys[k]) * s.pitch + static_cast<std::ptrdiff_t>(xs[k]) * bytes;
      v[0][k] = in.load(p);
      v[1][k] = in.load(p + bytes);
      v[2][k] = in.load(p + s.pitch);
      v[3][k] = in.load(p + s.pitch + bytes);
    }
    p00 = _mm_load_si128(reinterpret_cast<const __m128i*>(v[0]));
    p10 = _mm_load_si128(reinterpret_cast<const __m128i*>(v[1]));
    p01 = _mm_load_si128(reinterpret_cast<const __m128i*>(v[2]));
    p11 = _mm_load_si128(reinterpret_cast<const __m128i*>(v[3]));
  }
}

// The filtered resampler, four pixels of a row at a time. Every lane
// computes what the scalar walk computes for its pixel: the running x of
// each column is the same in every row, so it is summed once up front, and
// the row's share of each product is a single value per row. readPixel's
// test of each neighbour (origin added with wrap-around, then the viewport)
// is made in the lanes too, which sorts each group of four: all sixteen
// neighbours inside (direct loads), all outside (the mask colour), or mixed
// (each neighbour on its own).
template <class In, class Out>
void resampleFiltered(const In& in, const Out& outPx, const Source& s, Buffer& out, const Walk& walk) {
  const int inBytes = bytesOf(in), outBytes = bytesOf(outPx);
  const int width = out.width(), height = out.height();
  const int blocks = (width + 3) / 4;
  std::vector<float> columns(static_cast<std::size_t>(blocks) * 4);
  float fx = static_cast<float>(walk.minX) + 0.5f;
  for (float& column : columns) {
    column = fx;
    fx += 1.0f;
  }
  const __m128 i0 = _mm_set1_ps(walk.i0), i2 = _mm_set1_ps(walk.i2);
  const __m128 hx = _mm_set1_ps(walk.hx), hy = _mm_set1_ps(walk.hy), half = _mm_set1_ps(0.5f);
  const __m128i originX = _mm_set1_epi32(s.originX), originY = _mm_set1_epi32(s.originY);
  const __m128i oneI = _mm_set1_epi32(1);
  // The viewport lies inside the buffer's area, so left - 1 and top - 1
  // cannot wrap.
  const __m128i beforeLeft = _mm_set1_epi32(s.viewport.left - 1), right = _mm_set1_epi32(s.viewport.right);
  const __m128i beforeTop = _mm_set1_epi32(s.viewport.top - 1), bottom = _mm_set1_epi32(s.viewport.bottom);
  const __m128i maskColour = _mm_set1_epi32(static_cast<int>(s.maskArgb));
  auto insideX = [&](__m128i x) { return _mm_and_si128(_mm_cmpgt_epi32(x, beforeLeft), _mm_cmplt_epi32(x, right)); };
  auto insideY = [&](__m128i y) { return _mm_and_si128(_mm_cmpgt_epi32(y, beforeTop), _mm_cmplt_epi32(y, bottom)); };
  auto at = [&](int x, int y) {
    return s.pixels + static_cast<std::ptrdiff_t>(y) * s.pitch + static_cast<std::ptrdiff_t>(x) * inBytes;
  };

  float fy = static_cast<float>(walk.minY) + 0.5f;
  for (int r = 0; r < height; ++r, fy += 1.0f) {
    const __m128 rowX = _mm_set1_ps(walk.i1 * fy), rowY = _mm_set1_ps(walk.i3 * fy);
    std::uint8_t* dst = out.at(0, r);
    for (int b = 0; b < blocks; ++b) {
      const int c = b * 4;
      const __m128 fx4 = _mm_loadu_ps(&columns[static_cast<std::size_t>(c)]);
      const __m128 x = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(i0, fx4), rowX), hx), half);
      const __m128 y = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(i2, fx4), rowY), hy), half);
      const __m128i ix = floorToInt4(x), iy = floorToInt4(y);
      const __m128 u = _mm_sub_ps(x, _mm_cvtepi32_ps(ix)), v = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
      // Where readPixel looks: the neighbours' coordinates with the origin.
      const __m128i x0 = _mm_add_epi32(ix, originX), x1 = _mm_add_epi32(_mm_add_epi32(ix, oneI), originX);
      const __m128i y0 = _mm_add_epi32(iy, originY), y1 = _mm_add_epi32(_mm_add_epi32(iy, oneI), originY);
      const __m128i inX0 = insideX(x0), inX1 = insideX(x1), inY0 = insideY(y0), inY1 = insideY(y1);
      const int allInside = lanesOf(_mm_and_si128(_mm_and_si128(inX0, inX1), _mm_and_si128(inY0, inY1)));
      const int someInside = lanesOf(_mm_and_si128(_mm_or_si128(inX0, inX1), _mm_or_si128(inY0, inY1)));
      __m128i p00, p10, p01, p11;
      if (someInside == 0) {
        p00 = p10 = p01 = p11 = maskColour;
      } else {
        alignas(16) std::int32_t xs[4], ys[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
        if (allInside == 0xF) {
          gatherInside(in, s, inBytes, xs, ys, p00, p10, p01, p11);
        } else {
          const int in00 = lanesOf(_mm_and_si128(inX0, inY0));
          const int in10 = lanesOf(_mm_and_si128(inX1, inY0));
          const int in01 = lanesOf(_mm_and_si128(inX0, inY1));
          const int in11 = lanesOf(_mm_and_si128(inX1, inY1));
          alignas(16) std::uint32_t v4[4][4];
          for (int k = 0; k < 4; ++k) {
            // A neighbour inside the viewport is at x + 1 or y + 1 without
            // wrap-around, as the viewport lies in the area.
            const int bit = 1 << k;
            v4[0][k] = (in00 & bit) ? in.load(at(xs[k], ys[k])) : s.maskArgb;
            v4[1][k] = (in10 & bit) ? in.load(at(xs[k] + 1, ys[k])) : s.maskArgb;
            v4[2][k] = (in01 & bit) ? in.load(at(xs[k], ys[k] + 1)) : s.maskArgb;
            v4[3][k] = (in11 & bit) ? in.load(at(xs[k] + 1, ys[k] + 1)) : s.maskArgb;
          }
          p00 = _mm_load_si128(reinterpret_cast<const __m128i*>(v4[0]));
          p10 = _mm_load_si128(reinterpret_cast<const __m128i*>(v4[1]));
          p01 = _mm_load_si128(reinterpret_cast<const __m128i*>(v4[2]));
          p11 = _mm_load_si128(reinterpret_cast<const __m128i*>(v4[3]));
        }
      }
      const __m128i argb = blend4(p00, p10, p01, p11, u, v);
      const int count = width - c < 4 ? width - c : 4;
      if constexpr (kWord32<Out>) {
        if (count == 4) {
          const __m128i stored =
              std::is_same_v<Out, Xrgb32> ? _mm_and_si128(argb, _mm_set1_epi32(0xFFFFFF)) : argb;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), stored);
          dst += 16;
          continue;
        }
      }
      alignas(16) std::uint32_t result[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(result), argb);
      for (int k = 0; k < count; ++k, dst += outBytes) outPx.store(dst, result[k]);
    }
  }
}

template <class In, class Out>
void resampleNearest(const In& in, const Out& outPx, const Source& s, Buffer& out, const Walk& walk) {
  const int inBytes = bytesOf(in), outBytes = bytesOf(outPx);
  const int width = out.width(), height = out.height();
  float fy = static_cast<float>(walk.minY) + 0.5f;
  for (int r = 0; r < height; ++r, fy += 1.0f) {
    std::uint8_t* dst = out.at(0, r);
    float fx = static_cast<float>(walk.minX) + 0.5f;
    for (int c = 0; c < width; ++c, fx += 1.0f, dst += outBytes) {
      const float sx = walk.i0 * fx + walk.i1 * fy;
      const float sy = walk.i2 * fx + walk.i3 * fy;
      outPx.store(dst, readPixel(in, s, inBytes, floorToInt(sx + walk.hx), floorToInt(sy + walk.hy)));
    }
  }
}

template <class In, class Out>
void resampleRows(const In& in, const Out& outPx, const Source& s, Buffer& out, const Walk& walk, bool filter) {
  if (filter) {
    resampleFiltered(in, outPx, s, out, walk);
  } else {
    resampleNearest(in, outPx, s, out, walk);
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
