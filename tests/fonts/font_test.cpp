// Fonts made on a real device: faces found by fontconfig and read from
// files, their metrics, the character range, and rendering.
#include "fonts/typeface.h"

#include <unistd.h>

#include <filesystem>
#include <set>

#include "graphics/display/surface.h"
#include "graphics/graphics_fixture.h"
#include "graphics/image_fixture.h"

namespace tarn {
namespace {

constexpr const char* kLiberationMono = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";

// Each test runs on the GraphicsFixture's device. load asks it for a font by face name or file
// path, a height and style flags, and gets null when no font can be made; a height of 100000 is
// one such case.
class FontTest : public testing::GraphicsFixture {
 protected:
  Font* load(const std::string& name, int height, int flags = 0) { return device().loadFont(name, height, flags); }
  // Ink of a string drawn white on black on a fresh 400-wide buffer.
  std::set<std::pair<int, int>> ink(Font* font, const std::string& s) {
    // A buffer one font cell high, so ink returns every inked (x, y) of the drawn string. Two sets
    // compare equal only when each pixel lands in the same place.
    Buffer* b = device().createBuffer(400, font->height());
    b->setFont(font);
    b->text(0, 0, s);
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < b->height(); ++y)
      for (int x : inkColumns(*b, y)) points.insert({x, y});
    // Freed before returning, so that calling ink many times in one test adds no buffers.
    device().freeBuffer(b);
    return points;
  }
};

// Every printable ASCII code from 32 to 126 must match the width of 'W', so the runtime's width
// queries reduce to that single width: "Hello" measures 5 × w.
TEST_F(FontTest, CourierIsMonospacedAndTwelveHigh) {
  Font* f = device().defaultFont();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->height(), 12);
  const int w = f->charWidth('W');
  EXPECT_GT(w, 4);
  for (int c = 32; c < 127; ++c) EXPECT_EQ(f->charWidth(c), w) << c;
  EXPECT_EQ(f->maxWidth(), w);
  EXPECT_EQ(gfx::FontWidth(), w);
  EXPECT_EQ(gfx::StringWidth(str("Hello")), 5 * w);
}

// A mode's default font is made when text is first measured or drawn, not
// when the mode opens, and then is what loading it at the opening gave:
// the same metrics and the same atlas. The video memory it takes counts
// from the opening on.
TEST_F(FontTest, TheDefaultFontIsMadeOnFirstUseAsTheModeWouldHaveMadeIt) {
  // liveBytes is read straight after the mode opens and before any text. AvailVidMem alone must
  // raise it, since asking for the free video memory counts the default font. Drawing text
  // afterwards must leave that figure unchanged.
  gfx::Graphics(640, 480, 0, 2);
  const std::uint64_t opened = display::Surface::liveBytes();
  const int avail = gfx::AvailVidMem();
  const std::uint64_t counted = display::Surface::liveBytes();
  EXPECT_GT(counted, opened);
  gfx::Text(0, 0, str("x"), 0, 0);
  EXPECT_EQ(gfx::AvailVidMem(), avail);

  // After reopening, fetching the font's pointer allocates nothing. FontHeight is what makes the
  // font, and it adds the same bytes as before. If opened were 1000 and counted 1500, a reopened
  // 1000 must become 1500.
  gfx::Graphics(640, 480, 0, 2);
  const std::uint64_t reopened = display::Surface::liveBytes();
  Font* deferred = device().defaultFont();
  EXPECT_EQ(display::Surface::liveBytes(), reopened);
  const int height = gfx::FontHeight();
  EXPECT_EQ(display::Surface::liveBytes(), counted - opened + reopened);
  // A courier 12 loaded directly is the reference. Every metric, all 256 widths and atlas
  // positions, the atlas pixels, the scratch width and the drawn ink must match the deferred font.
  Font* loaded = load("courier", 12);
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(deferred->usable());
  EXPECT_EQ(height, loaded->height());
  EXPECT_EQ(deferred->maxWidth(), loaded->maxWidth());
  EXPECT_EQ(deferred->firstChar(), loaded->firstChar());
  EXPECT_EQ(deferred->endChar(), loaded->endChar());
  EXPECT_EQ(deferred->defaultChar(), loaded->defaultChar());
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(deferred->charWidth(c), loaded->charWidth(c)) << c;
    EXPECT_EQ(deferred->glyphX(c), loaded->glyphX(c)) << c;
    EXPECT_EQ(deferred->glyphY(c), loaded->glyphY(c)) << c;
  }
  // ASSERT inside the pixel loop stops at the first differing pixel, not at every one of them.
  Buffer& a = *deferred->glyphs();
  Buffer& b = *loaded->glyphs();
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) ASSERT_EQ(a.readPixelFast(x, y), b.readPixelFast(x, y)) << x << "," << y;
  EXPECT_EQ(deferred->scratch()->width(), loaded->scratch()->width());
  EXPECT_EQ(ink(deferred, "Tarn 123"), ink(loaded, "Tarn 123"));
}

// Height does not depend on content: the empty string is as high as any other, though its width is
// 0.
TEST_F(FontTest, EmptyAndAnyStringMeasures) {
  EXPECT_EQ(gfx::StringWidth(str("")), 0);
  EXPECT_EQ(gfx::StringHeight(str("anything at all")), gfx::FontHeight());
  EXPECT_EQ(gfx::StringHeight(str("")), gfx::FontHeight());
}

// A positive height is the exact cell height. A negative one asks for an em of that size, and the
// cell comes out taller than 20. A height too large gives no font at all.
TEST_F(FontTest, PositiveHeightsAreCellHeightsAndNegativeOnesEmSizes) {
  for (int h : {8, 12, 16, 30, 64}) {
    Font* f = load("arial", h);
    ASSERT_NE(f, nullptr) << h;
    EXPECT_EQ(f->height(), h);
  }
  Font* em = load("arial", -20);
  ASSERT_NE(em, nullptr);
  EXPECT_GT(em->height(), 20);
  EXPECT_EQ(load("arial", 100000), nullptr);
}

// Byte 1 lies outside the font's range. It must draw exactly as the default character, at the same
// width. The non-empty check keeps the equality from passing on two empty sets.
TEST_F(FontTest, BytesOutsideTheRangeAreTheDefaultCharacter) {
  Font* f = device().defaultFont();
  EXPECT_FALSE(f->hasChar(1));
  EXPECT_TRUE(f->hasChar('A'));
  EXPECT_TRUE(f->hasChar(f->defaultChar()));
  EXPECT_EQ(f->charWidth(1), f->charWidth(f->defaultChar()));
  EXPECT_EQ(ink(f, "\x01"), ink(f, std::string(1, static_cast<char>(f->defaultChar()))));
  EXPECT_FALSE(ink(f, "\x01").empty());
}

// Bytes 0x80 to 0x9F follow Windows-1252: the euro sign, an undefined 0x81 that maps to 0, and
// 0x9F to U+0178. Bytes above those keep their own code points. An endChar of 256 means the range
// runs through byte 255.
TEST_F(FontTest, UpperBytesAreWindows1252) {
  EXPECT_EQ(Typeface::unicodeOf(0x80), 0x20ACu);
  EXPECT_EQ(Typeface::unicodeOf(0x81), 0u);
  EXPECT_EQ(Typeface::unicodeOf(0x9F), 0x178u);
  EXPECT_EQ(Typeface::unicodeOf(0xE9), 0xE9u);
  Font* f = device().defaultFont();
  // The euro sign has a glyph of its own, unlike an undefined byte.
  EXPECT_NE(ink(f, "\x80"), ink(f, "\x81"));
  EXPECT_NE(ink(f, "\xE9"), ink(f, "e"));
  EXPECT_EQ(f->endChar(), 256);
}

// All four fonts share size 24, so ink counts and shapes can be compared directly. Bold must add
// pixels, and italic must change the shape of 'l'.
TEST_F(FontTest, BoldItalicAndUnderline) {
  Font* plain = load("courier", 24);
  Font* bold = load("courier", 24, Font::kBold);
  Font* italic = load("courier", 24, Font::kItalic);
  Font* underline = load("courier", 24, Font::kUnderline);
  ASSERT_TRUE(plain && bold && italic && underline);
  EXPECT_GT(ink(bold, "Hello").size(), ink(plain, "Hello").size());
  EXPECT_NE(ink(italic, "l"), ink(plain, "l"));
  // An underlined space is a full row of ink across its cell.
  const auto line = ink(underline, " ");
  // Each ink row of the underlined space is counted separately. A row shorter than the space's
  // width would show an underline that does not span the cell.
  ASSERT_FALSE(line.empty());
  std::set<int> rows;
  for (const auto& p : line) rows.insert(p.second);
  for (int y : rows) {
    int count = 0;
    for (const auto& p : line) count += p.second == y;
    EXPECT_EQ(count, underline->charWidth(' '));
  }
  EXPECT_TRUE(ink(plain, " ").empty());
}

// Loading by path records one fontFiles entry, whose name and path are both the string that was
// given.
TEST_F(FontTest, AFontFileIsReadAndRemembered) {
  Font* f = load(kLiberationMono, 20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->height(), 20);
  ASSERT_EQ(device().fontFiles().size(), 1u);
  EXPECT_EQ(device().fontFiles()[0].name, kLiberationMono);
  EXPECT_EQ(device().fontFiles()[0].path, kLiberationMono);
}

// A file that cannot be found, or a name in backslash form, still yields a font, because the name
// is tried as a face. Neither is recorded as a font file.
TEST_F(FontTest, AMissingFontFileFallsBackToItsNameAsAFace) {
  Font* f = load("missing.ttf", 14);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->height(), 14);
  Font* g = load("fonts\\title.ttf", 14);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(device().fontFiles().empty());
}

// A hundred 'M's are wider than the screen. The buffer has 10 spare columns, so ink beyond the
// start of the last 'M' proves the whole string was drawn. The scratch buffer must have grown to
// the string's width.
TEST_F(FontTest, AStringWiderThanTheScreenDrawsWhole) {
  Font* f = device().defaultFont();
  const std::string s(100, 'M');
  const int w = f->stringWidth(s);
  ASSERT_GT(w, gfx::GraphicsWidth());
  Buffer* b = device().createBuffer(w + 10, f->height());
  b->setFont(f);
  b->text(0, 0, s);
  int right = 0;
  for (int y = 0; y < b->height(); ++y) {
    const auto xs = inkColumns(*b, y);
    if (!xs.empty()) right = std::max(right, xs.back());
  }
  EXPECT_GT(right, w - f->charWidth('M'));
  EXPECT_GE(f->scratch()->width(), w);
}

// The atlas masks white, fits within the screen's width, and holds only pure black and pure white
// in its low 24 bits.
TEST_F(FontTest, TheAtlasHoldsEveryGlyphWhiteOnBlack) {
  Font* f = device().defaultFont();
  Buffer* atlas = f->glyphs();
  EXPECT_EQ(atlas->getMaskColor() & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_LE(atlas->width(), gfx::GraphicsWidth());
  std::set<std::uint32_t> colours;
  for (int y = 0; y < atlas->height(); ++y)
    for (int x = 0; x < atlas->width(); ++x) colours.insert(atlas->readPixelFast(x, y) & 0xFFFFFF);
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0, 0xFFFFFF}));
}

// The test font of make_fonts.py: family "Tarn Test Blocks", outlines of
// solid blocks, and bitmap strikes of "A" at 12, 16, 20 and 24 pixels an em
// in 1, 2, 4 and 8 bits a pixel.
class FontFileTest : public FontTest {
 protected:
  // Each test runs make_fonts.py into its own temporary fonts folder. The ASSERT stops the test
  // when the script fails.
  void SetUp() override {
    FontTest::SetUp();
    // Debian's python3-fonttools is a module of the system's Python.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string script = std::filesystem::path(__FILE__).parent_path() / "make_fonts.py";
    std::filesystem::create_directories(dir_.file("fonts"));
    ASSERT_TRUE(testing::run(python + " " + script + " " + dir_.file("fonts")));
    file_ = dir_.file("fonts/blocks.ttf");
  }
  // The ink of a character's cell in the atlas, moved to start at (0, 0).
  std::set<std::pair<int, int>> cellInk(Font* font, int c) {
    // Reads one cell of the atlas, at glyphX/glyphY, charWidth wide and one font height tall. Any
    // non-black pixel counts as ink. The result is shifted so that comparisons ignore where the
    // glyph sits inside its cell.
    Buffer* atlas = font->glyphs();
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < font->height(); ++y)
      for (int x = 0; x < font->charWidth(c); ++x)
        if ((atlas->readPixelFast(font->glyphX(c) + x, font->glyphY(c) + y) & 0xFFFFFF) != 0) points.insert({x, y});
    return moved(points);
  }
  static std::set<std::pair<int, int>> moved(const std::set<std::pair<int, int>>& points) {
    // 1 << 30 is larger than any coordinate, so the first point always sets both minimums. For
    // example {(2,3),(4,5)} becomes {(0,0),(2,2)}, and an empty set stays empty.
    int left = 1 << 30, top = 1 << 30;
    for (auto [x, y] : points) left = std::min(left, x), top = std::min(top, y);
    std::set<std::pair<int, int>> out;
    for (auto [x, y] : points) out.insert({x - left, y - top});
    return out;
  }

  testing::TempDir dir_;
  std::string file_;
};

TEST_F(FontFileTest, EmbeddedBitmapsOfEveryDepthDrawEachPixelFromItsOwnBits) {
  // The pattern of make_fonts.py: ink where (x + 2y) % 3 != 0, 7 x 9.
  std::set<std::pair<int, int>> pattern;
  // Pixel (0,0) gives 0 % 3 = 0 and has no ink, while (1,0) has ink. The pattern goes through
  // moved so it is shifted the same way as cellInk.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 7; ++x)
      if ((x + 2 * y) % 3 != 0) pattern.insert({x, y});
  pattern = moved(pattern);
  // Each height selects the strike of that many pixels, and each strike is stored at its own bit
  // depth. All of them must give the same pattern.
  for (int height : {12, 16, 20, 24}) {
    Font* f = load(file_, height);
    ASSERT_NE(f, nullptr) << height;
    EXPECT_EQ(f->height(), height);
    EXPECT_EQ(cellInk(f, 'A'), pattern) << "strike of " << height << " pixels";
  }
}

TEST_F(FontFileTest, TheFamilyOfALoadedFileIsFoundByName) {
  // 30 is not one of the strike sizes. This load is the reference shape that loads by family name
  // must reproduce.
  Font* fromFile = load(file_, 30);
  ASSERT_NE(fromFile, nullptr);
  const auto block = cellInk(fromFile, 'A');
  ASSERT_FALSE(block.empty());
  for (const char* family : {"Tarn Test Blocks", "tarn test BLOCKS"}) {
    Font* byName = load(family, 30);
    ASSERT_NE(byName, nullptr) << family;
    EXPECT_EQ(cellInk(byName, 'A'), block) << family;
    EXPECT_EQ(cellInk(byName, 'B'), cellInk(fromFile, 'B')) << family;
    EXPECT_EQ(byName->charWidth('A'), fromFile->charWidth('A')) << family;
  }
  // Bold is synthesised from the one face the file has.
  Font* bold = load("Tarn Test Blocks", 30, Font::kBold);
  ASSERT_NE(bold, nullptr);
  // Synthesised bold widens 'A' by exactly one pixel. Loading by family name adds no fontFiles
  // entries, so only the file load is listed.
  EXPECT_EQ(bold->charWidth('A'), fromFile->charWidth('A') + 1);
  ASSERT_EQ(device().fontFiles().size(), 1u);
}

TEST_F(FontFileTest, TheFamilyIsUnknownBeforeItsFileIsLoadedAndAfterAModeChange) {
  // Before the file is loaded, the family name resolves to another face. After a mode change, the
  // list of loaded files is empty and the name resolves away from the file again.
  Font* before = load("Tarn Test Blocks", 30);
  ASSERT_NE(before, nullptr);  // the system's stand-in face
  Font* fromFile = load(file_, 30);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_NE(cellInk(before, 'A'), cellInk(fromFile, 'A'));
  const auto block = cellInk(fromFile, 'A');
  gfx::Graphics(640, 480, 0, 2);
  EXPECT_TRUE(device().fontFiles().empty());
  Font* after = load("Tarn Test Blocks", 30);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(cellInk(after, 'A'), block);
}

TEST_F(FontFileTest, FontFileNamesTakeEitherSeparatorAndAnyLetterCase) {
  // The mixed-case, backslash name resolves to file_. It is listed first under the name it was
  // given, with the path it resolved to. The exact load adds a second entry.
  const std::string name = dir_.file("Fonts\\Blocks.TTF");
  Font* f = load(name, 30);
  ASSERT_NE(f, nullptr);
  Font* exact = load(file_, 30);
  EXPECT_EQ(cellInk(f, 'A'), cellInk(exact, 'A'));
  ASSERT_EQ(device().fontFiles().size(), 2u);
  EXPECT_EQ(device().fontFiles()[0].name, name);
  EXPECT_EQ(device().fontFiles()[0].path, file_);
}

}  // namespace
}  // namespace tarn
