// Glyph bitmaps in every pixel mode FreeType gives: the same 5 x 3 shape
// written in each mode's own layout, in rows padded past what the mode
// needs, read back as ink, also with the rows stored bottom-up.
#include "fonts/glyph_bitmap.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <string>

namespace tarn {
namespace {

constexpr int kWidth = 5;
constexpr int kRows = 3;
// The shape: 1 for ink.
constexpr int kShape[kRows][kWidth] = {{1, 0, 1, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 1, 0, 0}};

struct ModeCase {
  const char* name;
  int mode;
  int grays;
  int widthUnits;  // the bitmap's width in the mode's units
  int rowUnits;    // its rows in the mode's units
  int rowBytes;    // bytes a row needs
  // Writes pixel (x, y) at the lowest level that is ink, or the highest
  // that is not, into the rows at row pitch `pitch`.
  std::function<void(std::vector<std::uint8_t>&, int pitch, int x, int y, bool ink)> put;
};

void putBits(std::vector<std::uint8_t>& rows, int pitch, int x, int y, int bits, int value) {
  const int perByte = 8 / bits;
  std::uint8_t& byte = rows[static_cast<std::size_t>(y) * pitch + x / perByte];
  byte = static_cast<std::uint8_t>(byte | (value << (8 - bits - bits * (x % perByte))));
}

const ModeCase kModes[] = {
    {"mono", FT_PIXEL_MODE_MONO, 2, kWidth, kRows, 1,
     [](auto& rows, int pitch, int x, int y, bool ink) { putBits(rows, pitch, x, y, 1, ink ? 1 : 0); }},
    {"gray2", FT_PIXEL_MODE_GRAY2, 4, kWidth, kRows, 2,
     [](auto& rows, int pitch, int x, int y, bool ink) { putBits(rows, pitch, x, y, 2, ink ? 2 : 1); }},
    {"gray4", FT_PIXEL_MODE_GRAY4, 16, kWidth, kRows, 3,
     [](auto& rows, int pitch, int x, int y, bool ink) { putBits(rows, pitch, x, y, 4, ink ? 8 : 7); }},
    {"gray", FT_PIXEL_MODE_GRAY, 256, kWidth, kRows, kWidth,
     [](auto& rows, int pitch, int x, int y, bool ink) {
       rows[static_cast<std::size_t>(y) * pitch + x] = ink ? 128 : 127;
     }},
    {"lcd", FT_PIXEL_MODE_LCD, 256, 3 * kWidth, kRows, 3 * kWidth,
     [](auto& rows, int pitch, int x, int y, bool ink) {
       // The three subpixels average to the level; they need not be equal.
       const std::uint8_t a = ink ? 100 : 90, b = ink ? 200 : 190, c = ink ? 84 : 101;
       std::uint8_t* p = rows.data() + static_cast<std::size_t>(y) * pitch + 3 * x;
       p[0] = a, p[1] = b, p[2] = c;
     }},
    {"lcd_v", FT_PIXEL_MODE_LCD_V, 256, kWidth, 3 * kRows, kWidth,
     [](auto& rows, int pitch, int x, int y, bool ink) {
       rows[static_cast<std::size_t>(3 * y) * pitch + x] = ink ? 255 : 0;
       rows[static_cast<std::size_t>(3 * y + 1) * pitch + x] = ink ? 129 : 254;
       rows[static_cast<std::size_t>(3 * y + 2) * pitch + x] = ink ? 0 : 127;
     }},
    {"bgra", FT_PIXEL_MODE_BGRA, 256, kWidth, kRows, 4 * kWidth,
     [](auto& rows, int pitch, int x, int y, bool ink) {
       // Colour says nothing: opacity is the shape.
       std::uint8_t* p = rows.data() + static_cast<std::size_t>(y) * pitch + 4 * x;
       p[0] = ink ? 0 : 127, p[1] = ink ? 0 : 127, p[2] = ink ? 128 : 127, p[3] = ink ? 128 : 127;
     }},
};

class GlyphModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(GlyphModes, ReadTheShapeWithinEachRow) {
  const ModeCase& m = GetParam();
  // Rows padded to four bytes more than needed; the padding holds full ink,
  // which a reader that strays past a row's pixels would show.
  const int pitch = m.rowBytes + 4;
  for (bool bottomUp : {false, true}) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(pitch) * m.rowUnits, 0);
    for (int y = 0; y < m.rowUnits; ++y)
      for (int i = m.rowBytes; i < pitch; ++i) rows[static_cast<std::size_t>(y) * pitch + i] = 0xFF;
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kWidth; ++x) m.put(rows, pitch, x, y, kShape[y][x] != 0);
    // Only the bytes a mode needs for the shape's last pixel count: the
    // unused bits of the last byte of a packed row are ink too.
    if (m.mode == FT_PIXEL_MODE_MONO || m.mode == FT_PIXEL_MODE_GRAY2 || m.mode == FT_PIXEL_MODE_GRAY4) {
      const int bits = m.mode == FT_PIXEL_MODE_MONO ? 1 : m.mode == FT_PIXEL_MODE_GRAY2 ? 2 : 4;
      for (int y = 0; y < kRows; ++y)
        for (int x = kWidth; x < m.rowBytes * 8 / bits; ++x) putBits(rows, pitch, x, y, bits, (1 << bits) - 1);
    }
    GlyphBitmap b;
    b.mode = m.mode;
    b.width = static_cast<unsigned>(m.widthUnits);
    b.rows = static_cast<unsigned>(m.rowUnits);
    b.grays = m.grays;
    std::vector<std::uint8_t> stored = rows;
    if (bottomUp) {
      // Stored last row first, at the lowest address, with a negative pitch.
      for (int y = 0; y < m.rowUnits; ++y)
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * pitch, pitch,
                    stored.begin() + static_cast<std::ptrdiff_t>(m.rowUnits - 1 - y) * pitch);
      b.pitch = -pitch;
    } else {
      b.pitch = pitch;
    }
    b.buffer = stored.data();
    const GlyphInk ink = readGlyphInk(b);
    ASSERT_EQ(ink.width, kWidth) << m.name;
    ASSERT_EQ(ink.rows, kRows) << m.name;
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(ink.ink[static_cast<std::size_t>(y) * kWidth + x], kShape[y][x])
            << m.name << (bottomUp ? " bottom-up" : "") << " at " << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(FreeType, GlyphModes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlyphBitmaps, WithoutPixelsOrWithRowsTooShortForTheirWidthGiveNoInk) {
  const std::vector<std::uint8_t> bytes(64, 0xFF);
  GlyphBitmap none;
  none.mode = FT_PIXEL_MODE_NONE;
  none.width = 4;
  none.rows = 4;
  none.pitch = 4;
  none.buffer = bytes.data();
  EXPECT_TRUE(readGlyphInk(none).ink.empty());
  GlyphBitmap narrow = none;
  narrow.mode = FT_PIXEL_MODE_BGRA;  // needs 16 bytes a row
  EXPECT_TRUE(readGlyphInk(narrow).ink.empty());
  GlyphBitmap empty = none;
  empty.mode = FT_PIXEL_MODE_GRAY;
  empty.buffer = nullptr;
  EXPECT_TRUE(readGlyphInk(empty).ink.empty());
}

// A font can make a glyph far larger than any cell: only the window a cell
// shows is read, so a glyph a million rows tall whose first rows are all
// that exist in memory reads as those rows, at once.
TEST(GlyphBitmaps, AWindowReadsOnlyItsOwnPixels) {
  std::vector<std::uint8_t> rows(4 * 4, 0);
  rows[1 * 4 + 2] = 0xFF;  // pixel (2, 1)
  rows[3 * 4 + 3] = 0xFF;  // pixel (3, 3)
  GlyphBitmap huge;
  huge.mode = FT_PIXEL_MODE_GRAY;
  huge.width = 1000000;
  huge.rows = 1000000;
  huge.pitch = 4;  // too short for its width: refused whole
  huge.buffer = rows.data();
  EXPECT_EQ(readGlyphInk(huge, 0, 0, 4, 4).width, 0);

  GlyphBitmap tall = huge;
  tall.width = 4;
  const GlyphInk window = readGlyphInk(tall, 1, 1, 3, 3);
  ASSERT_EQ(window.width, 3);
  ASSERT_EQ(window.rows, 3);
  EXPECT_EQ(window.ink, (std::vector<std::uint8_t>{0, 1, 0,  //
                                                   0, 0, 0,  //
                                                   0, 0, 1}));
  // A window past the bitmap's edge is cut to it.
  const GlyphInk edge = readGlyphInk(tall, 3, 0, 8, 2);
  EXPECT_EQ(edge.width, 1);
  EXPECT_EQ(edge.rows, 2);
}

}  // namespace
}  // namespace tarn
