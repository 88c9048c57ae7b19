// PixelFormat: converts between the 32-bit ARGB values that every command
// sees and a surface's own pixels. toPixel and fromPixel are the plain
// formulas, used for single colour values; storePixel and loadPixel are the
// per-pixel routines that lines, pixel commands, masks, image loading and
// saving run, one specialised routine per format family (5-6-5, 5-5-5, packed
// 8-8-8, 32-bit with and without alpha) and a general one for anything else.
// For channels of at most 8 bits all of them give the same results.
#pragma once

#include <cstdint>

#include "graphics/display/pixel_layout.h"

namespace tarn {

class PixelFormat {
 public:
  using StoreFn = void (*)(const PixelFormat&, std::uint8_t* address, std::uint32_t argb);
  using LoadFn = std::uint32_t (*)(const PixelFormat&, const std::uint8_t* address);

  enum Channel { kAlpha = 0, kRed = 1, kGreen = 2, kBlue = 3 };

  PixelFormat() : PixelFormat(display::kXrgb8888) {}
  explicit PixelFormat(const display::PixelLayout& layout);

  int bitsPerPixel() const { return bitsPerPixel_; }
  int bytesPerPixel() const { return bytesPerPixel_; }
  std::uint32_t mask(Channel c) const { return masks_[c]; }
  // Lowest set bit and run length of a channel's mask (both 0 when empty).
  int low(Channel c) const { return low_[c]; }
  int bits(Channel c) const { return bits_[c]; }
  // ORed into every converted read: full alpha, or full value for each
  // channel the format lacks.
  std::uint32_t readFill() const { return readFill_; }
  // The low 24 bits of every mask together: the RGB part of a pixel.
  std::uint32_t rgbMask() const { return masks_[kRed] | masks_[kGreen] | masks_[kBlue]; }
  const display::PixelLayout& layout() const { return layout_; }

  std::uint32_t toPixel(std::uint32_t argb) const;
  std::uint32_t fromPixel(std::uint32_t pixel) const;

  void storePixel(std::uint8_t* address, std::uint32_t argb) const { store_(*this, address, argb); }
  std::uint32_t loadPixel(const std::uint8_t* address) const { return load_(*this, address); }

  // The stored bytes of one pixel as a number, without conversion.
  std::uint32_t rawPixel(const std::uint8_t* address) const;
  void storeRaw(std::uint8_t* address, std::uint32_t pixel) const;

 private:
  display::PixelLayout layout_;
  int bitsPerPixel_;
  int bytesPerPixel_;
  std::uint32_t masks_[4];
  int low_[4];
  int bits_[4];
  std::uint32_t readFill_;
  StoreFn store_;
  LoadFn load_;
};

}  // namespace tarn
