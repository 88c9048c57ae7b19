// The conversion formulas and the routine picked for each format. Channel
// bases: alpha 24, red 16, green 8, blue 0; a channel of n bits keeps the top
// n bits of its byte.
#include "graphics/pixel_format.h"

#include <cstring>

namespace tarn {

namespace {

// Derives each channel's position and width from a layout's masks, and picks the store and load
// routines that storePixel and loadPixel call through function pointers. Five fixed layouts get
// routines with their shifts built in. Any other layout goes through General, which combines the
// toPixel and fromPixel formulas with the byte-wise rawPixel and storeRaw. The constructor fills
// low_, bits_ and readFill_ before any routine reads them. kBase is indexed by Channel.
constexpr int kBase[4] = {24, 16, 8, 0};

// x shifted left by s, or right by -s.
constexpr std::uint32_t shift(std::uint32_t x, int s) {
  // A shift by 32 or more is undefined for a 32-bit value, so such counts give 0 in either
  // direction.
  if (s >= 32 || s <= -32) return 0;
  return s >= 0 ? x << s : x >> -s;
}

// __builtin_ctz is undefined for 0, hence the guard; 0x07E0 gives 5.
constexpr int lowBit(std::uint32_t m) { return m ? __builtin_ctz(m) : 0; }
constexpr int runLength(std::uint32_t m) {
  if (!m) return 0;
  const std::uint32_t shifted = m >> lowBit(m);
  // The mask's lowest run of set bits: 0x07E0 >> 5 is 0x3F, and ctz(~0x3F) is 6. An all-ones value
  // would make ~shifted 0, so it is answered as 32 directly.
  return shifted == 0xFFFFFFFFu ? 32 : __builtin_ctz(~shifted);
}

// One 16-bit format with its masks known at compile time.
template <std::uint32_t R, std::uint32_t G, std::uint32_t B>
struct Packed16 {
  static constexpr int lr = lowBit(R), lg = lowBit(G), lb = lowBit(B);
  static constexpr int nr = runLength(R), ng = runLength(G), nb = runLength(B);
  static constexpr std::uint32_t fill = 0xFF000000u;

  static void store(const PixelFormat&, std::uint8_t* p, std::uint32_t argb) {
    // For 5-6-5 red, nr is 5 and lr is 11: argb 0x00FF0000 >> 19 is 0x1F, and shifted left by 11
    // it is 0xF800.
    const std::uint32_t v = (shift(argb >> (24 - nr), lr) & R) | (shift(argb >> (16 - ng), lg) & G) |
                            (shift(argb >> (8 - nb), lb) & B);
    const std::uint16_t out = static_cast<std::uint16_t>(v);
    std::memcpy(p, &out, 2);
  }
  static std::uint32_t load(const PixelFormat&, const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    // Each field returns to the top of its byte with zero low bits, so 5-6-5 red 0xF800 reads as
    // red 0xF8; alpha is always full.
    return (((v & R) >> lr) << (24 - nr)) | (((v & G) >> lg) << (16 - ng)) | (((v & B) >> lb) << (8 - nb)) | fill;
  }
};

struct Packed24 {
  static void store(const PixelFormat&, std::uint8_t* p, std::uint32_t argb) {
    // Bytes are stored blue, green, red, and alpha is dropped.
    p[0] = static_cast<std::uint8_t>(argb);
    p[1] = static_cast<std::uint8_t>(argb >> 8);
    p[2] = static_cast<std::uint8_t>(argb >> 16);
  }
  static std::uint32_t load(const PixelFormat&, const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u;
  }
};

struct Xrgb32 {
  static void store(const PixelFormat&, std::uint8_t* p, std::uint32_t argb) {
    // The alpha byte is stored as 0 and loaded as 0xFF, whatever it holds.
    const std::uint32_t v = argb & 0xFFFFFFu;
    std::memcpy(p, &v, 4);
  }
  static std::uint32_t load(const PixelFormat&, const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v | 0xFF000000u;
  }
};

struct Argb32 {
  static void store(const PixelFormat&, std::uint8_t* p, std::uint32_t argb) { std::memcpy(p, &argb, 4); }
  static std::uint32_t load(const PixelFormat&, const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
};

// Any other layout: the formulas themselves.
struct General {
  static void store(const PixelFormat& f, std::uint8_t* p, std::uint32_t argb) { f.storeRaw(p, f.toPixel(argb)); }
  static std::uint32_t load(const PixelFormat& f, const std::uint8_t* p) { return f.fromPixel(f.rawPixel(p)); }
};

}  // namespace

PixelFormat::PixelFormat(const display::PixelLayout& layout)
    : layout_(layout),
      bitsPerPixel_(layout.bitsPerPixel),
      bytesPerPixel_(layout.bitsPerPixel / 8),
      masks_{layout.alphaMask, layout.redMask, layout.greenMask, layout.blueMask} {
  readFill_ = 0;
  for (int c = 0; c < 4; ++c) {
    low_[c] = lowBit(masks_[c]);
    bits_[c] = runLength(masks_[c]);
    // A channel without mask reads as full, so an XRGB layout gets a readFill of 0xFF000000.
    if (masks_[c] == 0) readFill_ |= 0xFFu << kBase[c];
  }
  store_ = General::store;
  load_ = General::load;
  // Only the exact masks below select a specialised routine; every other layout keeps General.
  const bool rgb888 = masks_[kRed] == 0xFF0000 && masks_[kGreen] == 0xFF00 && masks_[kBlue] == 0xFF;
  if (bitsPerPixel_ == 32 && rgb888 && masks_[kAlpha] == 0) {
    store_ = Xrgb32::store;
    load_ = Xrgb32::load;
  } else if (bitsPerPixel_ == 32 && rgb888 && masks_[kAlpha] == 0xFF000000u) {
    store_ = Argb32::store;
    load_ = Argb32::load;
  } else if (bitsPerPixel_ == 24 && rgb888 && masks_[kAlpha] == 0) {
    store_ = Packed24::store;
    load_ = Packed24::load;
  } else if (bitsPerPixel_ == 16 && masks_[kAlpha] == 0 && masks_[kRed] == 0xF800 && masks_[kGreen] == 0x07E0 &&
             masks_[kBlue] == 0x001F) {
    store_ = Packed16<0xF800, 0x07E0, 0x001F>::store;
    load_ = Packed16<0xF800, 0x07E0, 0x001F>::load;
  } else if (bitsPerPixel_ == 16 && masks_[kAlpha] == 0 && masks_[kRed] == 0x7C00 && masks_[kGreen] == 0x03E0 &&
             masks_[kBlue] == 0x001F) {
    store_ = Packed16<0x7C00, 0x03E0, 0x001F>::store;
    load_ = Packed16<0x7C00, 0x03E0, 0x001F>::load;
  }
}

std::uint32_t PixelFormat::toPixel(std::uint32_t argb) const {
  std::uint32_t pixel = 0;
  for (int c = 0; c < 4; ++c) {
    if (masks_[c] == 0) continue;
    // For 5-6-5 green (base 8, 6 bits, low 5), 0x0000FF00 >> 10 is 0x3F, << 5 is 0x07E0. The mask
    // drops the other channels' bits brought along by the shift.
    pixel |= shift(shift(argb, -(kBase[c] + 8 - bits_[c])), low_[c]) & masks_[c];
  }
  return pixel;
}

std::uint32_t PixelFormat::fromPixel(std::uint32_t pixel) const {
  std::uint32_t argb = 0;
  for (int c = 0; c < 4; ++c) {
    if (masks_[c] == 0) continue;
    // For 5-6-5 green, 0x07E0 gives 0x3F, shifted left by 10 to 0xFC00.
    argb |= shift((pixel & masks_[c]) >> low_[c], kBase[c] + 8 - bits_[c]);
  }
  return argb | readFill_;
}

std::uint32_t PixelFormat::rawPixel(const std::uint8_t* p) const {
  switch (bytesPerPixel_) {
    // Little-endian; any byte count other than 2, 3 or 4 reads a single byte.
    case 2: return p[0] | (p[1] << 8);
    case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
    case 4: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: return p[0];
  }
}

void PixelFormat::storeRaw(std::uint8_t* p, std::uint32_t v) const {
  switch (bytesPerPixel_) {
    case 2:
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      return;
    case 3:
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      return;
    case 4: std::memcpy(p, &v, 4); return;
    default: p[0] = static_cast<std::uint8_t>(v); return;
  }
}

}  // namespace tarn
