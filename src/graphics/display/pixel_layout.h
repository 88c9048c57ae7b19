// How a surface's pixels are laid out: bits per pixel and one mask per
// channel, as a display reports them. Pixels are stored least significant
// byte first.
#pragma once

#include <cstdint>

namespace tarn::display {

struct PixelLayout {
  int bitsPerPixel = 32;
  std::uint32_t alphaMask = 0;
  std::uint32_t redMask = 0;
  std::uint32_t greenMask = 0;
  std::uint32_t blueMask = 0;

  int bytesPerPixel() const { return bitsPerPixel / 8; }
  bool operator==(const PixelLayout&) const = default;
};

// The layouts the display layer makes: the two 16-bit ones of the era's
// cards, packed 24-bit, and 32-bit with and without alpha.
constexpr PixelLayout kRgb565{16, 0, 0xF800, 0x07E0, 0x001F};
constexpr PixelLayout kRgb555{16, 0, 0x7C00, 0x03E0, 0x001F};
constexpr PixelLayout kRgb888{24, 0, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr PixelLayout kXrgb8888{32, 0, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr PixelLayout kArgb8888{32, 0xFF000000u, 0xFF0000, 0x00FF00, 0x0000FF};

}  // namespace tarn::display
