// The plain resampling procedure, pixel by pixel through readPixel and
// writePixel, exactly as the transforms are defined. The tests and the
// benchmark hold the fast resampler to it bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "graphics/buffer.h"
#include "graphics/graphics_device.h"
#include "graphics/transform.h"

namespace tarn::testing {

// Gives the floor as an int, or INT_MIN when the value is NaN or outside [-2^31, 2^31), since the
// negated range test catches NaN as well.
inline int plainFloor(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(std::floor(f));
}

// Each output pixel centre is mapped back through the inverse matrix into source space; the output
// box bounds the transformed source corners, taken relative to the handle.
inline Buffer* plainResample(DisplayDevice& device, Buffer& src, const Matrix& m, int hx, int hy, bool filter) {
  const float det = m.m0 * m.m3 - m.m1 * m.m2;
  const float k = 1.0f / det;
  // Inverse of the 2x2 map: scaling by 2 gives det 4, k 0.25 and i0 = i3 = 0.5.
  const float i0 = k * m.m3, i1 = -k * m.m1, i2 = -k * m.m2, i3 = k * m.m0;
  const float w = static_cast<float>(src.width()), h = static_cast<float>(src.height());
  // The four corners, clockwise from the top left and shifted so the handle sits at the origin.
  const float fx[4] = {-static_cast<float>(hx), w - static_cast<float>(hx), w - static_cast<float>(hx),
                       -static_cast<float>(hx)};
  const float fy[4] = {-static_cast<float>(hy), -static_cast<float>(hy), h - static_cast<float>(hy),
                       h - static_cast<float>(hy)};
  float lowX = 0, highX = 0, lowY = 0, highY = 0;
  for (int i = 0; i < 4; ++i) {
    const float x = m.m0 * fx[i] + m.m1 * fy[i], y = m.m2 * fx[i] + m.m3 * fy[i];
    lowX = i == 0 ? x : std::min(lowX, x);
    highX = i == 0 ? x : std::max(highX, x);
    lowY = i == 0 ? y : std::min(lowY, y);
    highY = i == 0 ? y : std::max(highY, y);
  }
  // Floor and ceiling widen the box to whole pixels: a 10-wide source scaled by 2 with handle 0
  // spans 0 to 20, so it is 20 wide.
  const int minX = static_cast<int>(std::floor(lowX)), minY = static_cast<int>(std::floor(lowY));
  const int maxX = static_cast<int>(std::ceil(highX)), maxY = static_cast<int>(std::ceil(highY));
  Buffer* out = device.createBuffer(maxX - minX, maxY - minY);
  if (!out) return nullptr;
  // The handle is set to the output pixel where the source handle now lands.
  out->setHandle(-minX, -minY);
  out->setMaskColor(src.getMaskColor());
  src.lock();
  out->lock();
  // Samples are taken at pixel centres, hence the 0.5.
  float y = static_cast<float>(minY) + 0.5f;
  for (int r = 0; r < out->height(); ++r) {
    float x = static_cast<float>(minX) + 0.5f;
    for (int c = 0; c < out->width(); ++c) {
      const float sx = i0 * x + i1 * y;
      const float sy = i2 * x + i3 * y;
      std::uint32_t argb;
      if (!filter) {
        argb = src.readPixel(plainFloor(sx + static_cast<float>(hx)), plainFloor(sy + static_cast<float>(hy)));
      } else {
        // Moving back by half a pixel puts source centres on whole numbers, so u and v are the
        // weights toward the right and lower neighbours.
        const float bx = sx + static_cast<float>(hx) - 0.5f, by = sy + static_cast<float>(hy) - 0.5f;
        const int ix = plainFloor(bx), iy = plainFloor(by);
        const float u = bx - static_cast<float>(ix), v = by - static_cast<float>(iy);
        const std::uint32_t p00 = src.readPixel(ix, iy), p10 = src.readPixel(ix + 1, iy);
        const std::uint32_t p01 = src.readPixel(ix, iy + 1), p11 = src.readPixel(ix + 1, iy + 1);
        std::uint32_t channels[3];
        for (int ch = 0; ch < 3; ++ch) {
          const int shift = 16 - 8 * ch;
          const float c00 = static_cast<float>((p00 >> shift) & 0xFF), c10 = static_cast<float>((p10 >> shift) & 0xFF);
          const float c01 = static_cast<float>((p01 >> shift) & 0xFF), c11 = static_cast<float>((p11 >> shift) & 0xFF);
          // The four weights sum to 1; adding 0.5 before truncating rounds to nearest.
          const float value = c11 * u * v + c01 * (1 - u) * v + c10 * u * (1 - v) + c00 * (1 - u) * (1 - v) + 0.5f;
          channels[ch] = static_cast<std::uint32_t>(static_cast<int>(value));
        }
        // Red, green and blue are packed with alpha left at zero.
        argb = ((channels[0] << 8 | channels[1]) << 8) | channels[2];
      }
      out->writePixel(c, r, argb);
      x += 1.0f;
    }
    y += 1.0f;
  }
  out->unlock();
  src.unlock();
  return out;
}

}  // namespace tarn::testing
