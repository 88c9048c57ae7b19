// FreeType faces sized the way the system's font creation sized them: for a
// positive height h, the scale puts the face's Windows ascent plus descent at
// h pixels, so h is the line height; a negative height is the em size. Faces
// are found through fontconfig, which is read once per process.
#include "fonts/typeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

#include "fonts/glyph_bitmap.h"

namespace tarn {

namespace {

// Heights beyond these are refused: a glyph atlas for them could not be made
// anyway, and FreeType need not be asked to render at such sizes.
constexpr int kMaxCellHeight = 2048;
// The height the system chose for a height of 0.
constexpr int kDefaultCellHeight = 16;

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
    return l;
  }();
  return lib;
}

FcConfig* fontConfig() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

// Windows-1252 bytes 0x80-0x9F; the rest of the code page is Latin-1.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct Match {
  std::string file;
  int index = 0;
};

// fontconfig's answer for a family and style, remembered: the default font
// is made again at every mode change.
bool matchFamily(const std::string& family, bool bold, bool italic, Match& out) {
  static std::map<std::tuple<std::string, bool, bool>, Match> cache;
  const auto key = std::make_tuple(family, bold, italic);
  if (auto it = cache.find(key); it != cache.end()) {
    out = it->second;
    return true;
  }
  FcConfig* config = fontConfig();
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Only outline faces: bitmap strikes would not follow the height.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!font) return false;
  FcChar8* file = nullptr;
  int index = 0;
  bool ok = FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    out.file = reinterpret_cast<const char*>(file);
    out.index = index;
    cache[key] = out;
  }
  FcPatternDestroy(font);
  return ok;
}

FT_Face asFace(void* f) { return static_cast<FT_Face>(f); }

bool sameIgnoringCase(const char* a, const std::string& b) {
  if (!a) return false;
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return !a[i] && i == b.size();
}

// Faces a font collection may hold that we look through for a family.
constexpr long kMaxFacesPerFile = 64;

}  // namespace

std::uint32_t Typeface::unicodeOf(int code) {
  if (code < 0 || code > 255) return 0;
  if (code >= 0x80 && code < 0xA0) return kCp1252High[code - 0x80];
  return static_cast<std::uint32_t>(code);
}

std::unique_ptr<Typeface> Typeface::byName(const std::string& family, int height, bool bold, bool italic,
                                           bool underline) {
  Match match;
  if (!library() || !matchFamily(family, bold, italic, match)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library(), match.file.c_str(), match.index, &face) != 0) return nullptr;
  std::unique_ptr<Typeface> t(new Typeface);
  if (!t->setUp(face, height, bold, italic, underline)) return nullptr;
  return t;
}

std::unique_ptr<Typeface> Typeface::fromFamilyFiles(const std::vector<std::string>& paths, const std::string& family,
                                                     int height, bool bold, bool italic, bool underline) {
  if (!library() || family.empty()) return nullptr;
  FT_Face best = nullptr;
  int bestScore = -1;
  for (const std::string& path : paths) {
    long faces = 1;
    for (long index = 0; index < faces && index < kMaxFacesPerFile; ++index) {
      FT_Face face = nullptr;
      if (FT_New_Face(library(), path.c_str(), index, &face) != 0) break;
      faces = face->num_faces;
      int score = -1;
      if (sameIgnoringCase(face->family_name, family)) {
        score = (((face->style_flags & FT_STYLE_FLAG_BOLD) != 0) == bold) +
                (((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0) == italic);
      }
      if (score > bestScore) {
        if (best) FT_Done_Face(best);
        best = face;
        bestScore = score;
      } else {
        FT_Done_Face(face);
      }
    }
  }
  if (!best) return nullptr;
  std::unique_ptr<Typeface> t(new Typeface);
  if (!t->setUp(best, height, bold, italic, underline)) return nullptr;
  return t;
}

std::unique_ptr<Typeface> Typeface::fromFile(const std::string& path, int height, bool bold, bool italic,
                                             bool underline) {
  if (!library()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library(), path.c_str(), 0, &face) != 0) return nullptr;
  std::unique_ptr<Typeface> t(new Typeface);
  if (!t->setUp(face, height, bold, italic, underline)) return nullptr;
  return t;
}

Typeface::~Typeface() {
  if (face_) FT_Done_Face(asFace(face_));
}

bool Typeface::setUp(void* f, int height, bool bold, bool italic, bool underline) {
  face_ = f;
  FT_Face face = asFace(f);
  if (height < -kMaxCellHeight || height > kMaxCellHeight) return false;
  underline_ = underline;
  double ppem = 0;
  double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  double ascentUnits = 0, descentUnits = 0;
  if (FT_IS_SCALABLE(face)) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      ascentUnits = os2->usWinAscent;
      descentUnits = os2->usWinDescent;
    } else {
      ascentUnits = face->ascender;
      descentUnits = -face->descender;
    }
    if (ascentUnits + descentUnits <= 0) {
      ascentUnits = upem;
      descentUnits = 0;
    }
    const double cellUnits = ascentUnits + descentUnits;
    if (height > 0) {
      lineHeight_ = height;
      ppem = height * upem / cellUnits;
    } else if (height < 0) {
      ppem = -height;
      lineHeight_ = static_cast<int>(std::lround(cellUnits * ppem / upem));
    } else {
      lineHeight_ = kDefaultCellHeight;
      ppem = kDefaultCellHeight * upem / cellUnits;
    }
    if (lineHeight_ < 1 || lineHeight_ > kMaxCellHeight) return false;
    const FT_F26Dot6 size = std::max<FT_F26Dot6>(1, static_cast<FT_F26Dot6>(std::lround(ppem * 64)));
    if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return false;
    ascent_ = std::clamp(static_cast<int>(std::lround(ascentUnits * ppem / upem)), 0, lineHeight_);
    const double scale = ppem / upem;
    const int position = static_cast<int>(std::lround(-face->underline_position * scale));
    underlineRows_ = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    underlineTop_ = ascent_ + std::max(position, 1) - underlineRows_ / 2;
  } else {
    // A bitmap font: the strike nearest the height asked for.
    if (face->num_fixed_sizes <= 0) return false;
    const int want = height > 0 ? height : (height < 0 ? -height : kDefaultCellHeight);
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      if (std::abs(face->available_sizes[i].height - want) < std::abs(face->available_sizes[best].height - want)) {
        best = i;
      }
    }
    if (FT_Select_Size(face, best) != 0) return false;
    ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
    lineHeight_ = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    if (lineHeight_ < 1 || lineHeight_ > kMaxCellHeight) return false;
    ascent_ = std::clamp(ascent_, 0, lineHeight_);
    underlineTop_ = ascent_ + 1;
    underlineRows_ = 1;
  }
  emboldenSynth_ = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD) && FT_IS_SCALABLE(face);
  obliqueSynth_ = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC) && FT_IS_SCALABLE(face);

  // Characters by Unicode; a symbol font without a Unicode map is read by
  // its own codes.
  const bool unicode = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
  if (!unicode && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
  int first = 256, last = -1;
  for (int c = 0; c < 256; ++c) {
    std::uint32_t ch = unicode ? unicodeOf(c) : static_cast<std::uint32_t>(c);
    if (!unicode && face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL) ch = 0xF000u + c;
    glyphIndex_[c] = (unicode && ch == 0) ? 0 : FT_Get_Char_Index(face, ch);
    if (glyphIndex_[c] != 0) {
      first = std::min(first, c);
      last = std::max(last, c);
    }
  }
  if (last < 0) return false;
  // The default character is a code of the range without a glyph of its own,
  // drawn as the face's missing-glyph shape; the undefined codes of the upper
  // half are looked at first. A face that maps every code of its range gets
  // one more code below or above it for that.
  defaultChar_ = -1;
  for (int c = std::max(first, 128); c <= last && defaultChar_ < 0; ++c) {
    if (glyphIndex_[c] == 0) defaultChar_ = c;
  }
  for (int c = first; c <= last && defaultChar_ < 0; ++c) {
    if (glyphIndex_[c] == 0) defaultChar_ = c;
  }
  if (defaultChar_ < 0) {
    if (first > 0) {
      defaultChar_ = --first;
    } else if (last < 255) {
      defaultChar_ = ++last;
    } else {
      defaultChar_ = '?';
    }
  }
  firstChar_ = first;
  lastChar_ = last;
  return true;
}

bool Typeface::loadGlyph(int code) {
  FT_Face face = asFace(face_);
  const FT_UInt index = code >= 0 && code < 256 ? glyphIndex_[code] : 0;
  FT_Int32 flags = FT_LOAD_TARGET_MONO;
  if (emboldenSynth_ || obliqueSynth_) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, index, flags) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (obliqueSynth_) {
      // The slant the system gave a synthesised italic, about 12 degrees.
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (emboldenSynth_) {
      // One pixel wider, as a synthesised bold was, and one pixel more advance.
      FT_Outline_EmboldenXY(&slot->outline, 64, 0);
      slot->advance.x += 64;
    }
  }
  return true;
}

int Typeface::advance(int code) {
  if (!loadGlyph(code)) return 0;
  return static_cast<int>((asFace(face_)->glyph->advance.x + 32) >> 6);
}

std::vector<std::uint8_t> Typeface::cell(int code, int width) {
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(std::max(width, 0)) * lineHeight_, 0);
  if (width <= 0) return ink;
  if (loadGlyph(code)) {
    FT_GlyphSlot slot = asFace(face_)->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP) FT_Render_Glyph(slot, FT_RENDER_MODE_MONO);
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphBitmap glyph;
    glyph.mode = bitmap.pixel_mode;
    glyph.width = bitmap.width;
    glyph.rows = bitmap.rows;
    glyph.pitch = bitmap.pitch;
    glyph.buffer = bitmap.buffer;
    glyph.grays = bitmap.num_grays;
    // Only the part of the glyph inside the cell is read: a font's glyph may
    // be far larger than any cell (and than memory).
    const long long left = slot->bitmap_left;
    const long long top = static_cast<long long>(ascent_) - slot->bitmap_top;
    const int fromX = static_cast<int>(std::clamp<long long>(-left, 0, INT_MAX));
    const int fromY = static_cast<int>(std::clamp<long long>(-top, 0, INT_MAX));
    const GlyphInk read = readGlyphInk(glyph, fromX, fromY, width, lineHeight_);
    for (int r = 0; r < read.rows; ++r) {
      const long long y = top + fromY + r;
      if (y < 0 || y >= lineHeight_) continue;
      for (int c = 0; c < read.width; ++c) {
        const long long x = left + fromX + c;
        if (x < 0 || x >= width) continue;
        if (read.ink[static_cast<std::size_t>(r) * read.width + c]) {
          ink[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = 1;
        }
      }
    }
  }
  if (underline_) {
    for (int y = std::max(underlineTop_, 0); y < std::min(underlineTop_ + underlineRows_, lineHeight_); ++y) {
      std::fill_n(ink.begin() + static_cast<std::ptrdiff_t>(y) * width, width, 1);
    }
  }
  return ink;
}

}  // namespace tarn
