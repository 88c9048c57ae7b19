// Reading each of FreeType's pixel modes.
#include "fonts/glyph_bitmap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tarn {

namespace {

// Bytes a row needs in a mode, for a width in the mode's units.
std::size_t rowBytes(int mode, unsigned width) {
  switch (mode) {
    case FT_PIXEL_MODE_MONO: return (std::size_t{width} + 7) / 8;
    case FT_PIXEL_MODE_GRAY2: return (std::size_t{width} + 3) / 4;
    case FT_PIXEL_MODE_GRAY4: return (std::size_t{width} + 1) / 2;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return width;
    case FT_PIXEL_MODE_BGRA: return std::size_t{width} * 4;
    default: return 0;
  }
}

// The level of pixel x (in the mode's units) of a row, and the number of
// levels of the mode.
int level(int mode, const std::uint8_t* row, unsigned x) {
  switch (mode) {
    case FT_PIXEL_MODE_MONO: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case FT_PIXEL_MODE_GRAY2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case FT_PIXEL_MODE_GRAY4: return (row[x >> 1] >> (4 - 4 * (x & 1))) & 15;
    default: return row[x];
  }
}

}  // namespace

GlyphInk readGlyphInk(const GlyphBitmap& b) { return readGlyphInk(b, 0, 0, INT_MAX, INT_MAX); }

GlyphInk readGlyphInk(const GlyphBitmap& b, int fromX, int fromY, int width, int rows) {
  GlyphInk out;
  const std::size_t needed = rowBytes(b.mode, b.width);
  if (!b.buffer || b.width == 0 || b.rows == 0 || needed == 0 ||
      static_cast<std::size_t>(std::abs(b.pitch)) < needed || fromX < 0 || fromY < 0) {
    return out;
  }
  const long long fullWidth = b.mode == FT_PIXEL_MODE_LCD ? b.width / 3 : b.width;
  const long long fullRows = b.mode == FT_PIXEL_MODE_LCD_V ? b.rows / 3 : b.rows;
  out.width = static_cast<int>(std::clamp<long long>(fullWidth - fromX, 0, std::max(width, 0)));
  out.rows = static_cast<int>(std::clamp<long long>(fullRows - fromY, 0, std::max(rows, 0)));
  out.ink.assign(static_cast<std::size_t>(out.width) * out.rows, 0);
  // The buffer starts at the lowest address: with bottom-up rows (negative
  // pitch) that is the last row.
  const std::uint8_t* top =
      b.pitch < 0 ? b.buffer + static_cast<std::ptrdiff_t>(-b.pitch) * (b.rows - 1) : b.buffer;
  const auto row = [&](unsigned r) { return top + static_cast<std::ptrdiff_t>(r) * b.pitch; };
  const int levels = b.mode == FT_PIXEL_MODE_MONO    ? 2
                     : b.mode == FT_PIXEL_MODE_GRAY2 ? 4
                     : b.mode == FT_PIXEL_MODE_GRAY4 ? 16
                     : b.mode == FT_PIXEL_MODE_GRAY  ? (b.grays > 1 ? b.grays : 256)
                                                     : 256;
  for (int oy = 0; oy < out.rows; ++oy) {
    for (int ox = 0; ox < out.width; ++ox) {
      const int x = fromX + ox;
      const int y = fromY + oy;
      int value = 0;
      switch (b.mode) {
        case FT_PIXEL_MODE_LCD: {
          const std::uint8_t* p = row(static_cast<unsigned>(y)) + 3 * x;
          value = (p[0] + p[1] + p[2]) / 3;
          break;
        }
        case FT_PIXEL_MODE_LCD_V:
          value = (row(3u * y)[x] + row(3u * y + 1)[x] + row(3u * y + 2)[x]) / 3;
          break;
        case FT_PIXEL_MODE_BGRA:
          value = row(static_cast<unsigned>(y))[4 * x + 3];
          break;
        default:
          value = level(b.mode, row(static_cast<unsigned>(y)), static_cast<unsigned>(x));
          break;
      }
      // Half the full level or more: 1 of 1, 2 of 3, 8 of 15, 128 of 255.
      if (2 * value >= levels) out.ink[static_cast<std::size_t>(oy) * out.width + ox] = 1;
    }
  }
  return out;
}

}  // namespace tarn
