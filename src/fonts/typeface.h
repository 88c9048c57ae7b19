// The system text renderer behind fonts, over FreeType and fontconfig: a
// face found by name (fontconfig's matching, so "courier" gives a Courier-like
// monospaced face) or read from a font file, sized so that a positive height
// is the cell height (ascent plus descent), with bold, italic and underline,
// synthesised when the face has no such style. Characters are the bytes
// 0-255 read as Windows-1252; glyphs are rendered without smoothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class Typeface {
 public:
  // A face of the family named (fontconfig decides which face answers).
  static std::unique_ptr<Typeface> byName(const std::string& family, int height, bool bold, bool italic,
                                          bool underline);
  // The face of the family named (ASCII letter case ignored) among the font
  // files at paths, the one whose bold and italic come nearest to those
  // asked for (the first of equals); null when no file has that family.
  static std::unique_ptr<Typeface> fromFamilyFiles(const std::vector<std::string>& paths, const std::string& family,
                                                   int height, bool bold, bool italic, bool underline);
  // A face read from a font file; null when the file is not a font.
  static std::unique_ptr<Typeface> fromFile(const std::string& path, int height, bool bold, bool italic,
                                            bool underline);
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  // Line height in pixels: the cell that every glyph is drawn in.
  int lineHeight() const { return lineHeight_; }
  int ascent() const { return ascent_; }
  // The character range (codes first to last inclusive) and the code that
  // stands for characters outside it, all bytes 0-255.
  int firstChar() const { return firstChar_; }
  int lastChar() const { return lastChar_; }
  int defaultChar() const { return defaultChar_; }
  bool mapped(int code) const { return code >= 0 && code < 256 && glyphIndex_[code] != 0; }

  // The advance width of the one-character string of code.
  int advance(int code);
  // The glyph of code drawn into a cell of width x lineHeight: one byte per
  // pixel, 1 for ink, clipped to the cell.
  std::vector<std::uint8_t> cell(int code, int width);

  // The Unicode character of a Windows-1252 byte; 0 for the five bytes that
  // code page leaves undefined.
  static std::uint32_t unicodeOf(int code);

 private:
  Typeface() = default;
  bool setUp(void* face, int height, bool bold, bool italic, bool underline);
  bool loadGlyph(int code);

  void* face_ = nullptr;
  int lineHeight_ = 0;
  int ascent_ = 0;
  int firstChar_ = 0;
  int lastChar_ = -1;
  int defaultChar_ = 0;
  bool emboldenSynth_ = false;
  bool obliqueSynth_ = false;
  bool underline_ = false;
  int underlineTop_ = 0;
  int underlineRows_ = 0;
  std::uint32_t glyphIndex_[256] = {};
};

}  // namespace tarn
