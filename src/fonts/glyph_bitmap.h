// Glyph bitmaps as FreeType gives them, read as ink. A glyph comes in one of
// several pixel modes: rendered outlines are 1-bit or 8-bit, but embedded
// bitmap strikes can be 1, 2, 4 or 8 bits a pixel (2 and 4 bits packed, four
// and two pixels a byte), colour strikes are 32-bit BGRA, and subpixel
// renderings have three values a pixel across or down. Every mode is read
// within the rows FreeType describes; ink is a pixel at half its full level
// or more (for colour, half its opacity).
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

// FreeType's FT_Bitmap, as far as reading it needs; mode is FreeType's
// FT_Pixel_Mode value.
struct GlyphBitmap {
  int mode = 0;
  unsigned width = 0;  // in bytes' units of the mode: subpixels for LCD
  unsigned rows = 0;   // subpixel rows for LCD_V
  int pitch = 0;       // bytes from one row to the next; negative for bottom-up rows
  const std::uint8_t* buffer = nullptr;
  int grays = 256;     // levels of 8-bit gray
};

// Ink of each pixel, row by row: pixelWidth x pixelRows values, 1 for ink.
struct GlyphInk {
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> ink;
};

// A mode without pixels to read (or unknown) gives no ink.
GlyphInk readGlyphInk(const GlyphBitmap& bitmap);
// Only the window of width x rows pixels from (fromX, fromY), clipped to the
// bitmap: what a cell can show of a glyph, however large a font makes it.
GlyphInk readGlyphInk(const GlyphBitmap& bitmap, int fromX, int fromY, int width, int rows);

}  // namespace tarn
