// Font: a typeface rasterised once, at load time, into a glyph atlas Buffer
// (every character of its range white on black, with its position and
// advance). Drawing a string never touches the text renderer again: it is
// put together in a scratch Buffer in the drawing colour from the atlas and
// then copied onto the target with black as the transparent colour. The
// graphics device owns every Font and frees its two buffers.
//
// The default font of a display mode is deferred: its face is found and its
// atlas made the first time it is measured or drawn with, so a program that
// never writes text never reads the system's font configuration (most of a
// start-up's work). Every accessor below realises a deferred font first,
// with the same result as loading it when the mode opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/handle_memory.h"

namespace tarn {

class Buffer;
class DisplayDevice;
class Typeface;

// A font file a font was read from, kept by the device until it closes: the
// name as the program gave it, and the file it named when it was read.
struct FontFile {
  std::string name;
  std::string path;
};

class Font {
 public:
  static constexpr int kBold = 1;
  static constexpr int kItalic = 2;
  static constexpr int kUnderline = 4;

  // Makes a font on the device, or null when no face, atlas or scratch buffer
  // can be had. A name with a "." is a font file, looked up as every file a
  // program names is (either separator, any letter case): when it reads as a
  // font it is appended to fontFiles, else the text before the dot (its last
  // path component) is tried as a face name. A face name is first looked for
  // among the families of the font files in fontFiles, then among the
  // system's fonts.
  static std::unique_ptr<Font> load(DisplayDevice& device, const std::string& name, int height, int flags,
                                     std::vector<FontFile>& fontFiles);
  // A font of the face named (not a file) that is loaded as load() would
  // load it now (with the font files read so far and the device's present
  // screen width) on its first use. When it cannot be loaded then, it stays
  // an empty font: no characters, no height, nothing drawn.
  static std::unique_ptr<Font> deferred(DisplayDevice& device, const std::string& family, int height, int flags,
                                        const std::vector<FontFile>& fontFiles);
  ~Font();

  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  TARN_HANDLE_MEMORY

  int charWidth(int c) const { return ready().glyphWidth_[index(c)]; }
  int stringWidth(std::string_view s) const;
  int maxWidth() const { return ready().maxWidth_; }
  int height() const { return ready().height_; }
  int firstChar() const { return ready().firstChar_; }
  int endChar() const { return ready().endChar_; }
  int defaultChar() const { return ready().defaultChar_; }
  bool hasChar(int c) const { return c >= ready().firstChar_ && c < endChar_; }
  // Where a character's cell is in the atlas.
  int glyphX(int c) const { return static_cast<int>(ready().glyphPos_[index(c)] >> 16); }
  int glyphY(int c) const { return static_cast<int>(ready().glyphPos_[index(c)] & 0xFFFF); }
  // Realises a deferred font; false when the font has no face (a deferred
  // one whose face could not be found).
  bool usable() const { return ready().glyphs_ != nullptr; }

  // Draws s (already cut to what can be seen) onto target at (x, y) in
  // colour; the target's origin and viewport apply. Black is drawn as
  // RGB(0,0,16): black is the transparent colour of the scratch buffer.
  void render(Buffer& target, std::uint32_t colour, int x, int y, std::string_view s);

  Buffer* glyphs() const { return ready().glyphs_; }
  Buffer* scratch() const { return ready().scratch_; }
  // Gives the atlas and scratch buffers back to the device (none when the
  // font was never realised); the font is being deleted.
  void freeBuffers();

 private:
  struct Deferred;
  Font();
  int index(int c) const {
    const int code = c >= firstChar_ && c < endChar_ ? c : defaultChar_;
    return code - firstChar_;
  }
  // This font, loaded. Fonts are made only by new (never const objects), so
  // loading a deferred one from a const accessor is sound.
  const Font& ready() const {
    if (deferred_) [[unlikely]] const_cast<Font*>(this)->realise();
    return *this;
  }
  void realise();
  bool build(std::unique_ptr<Typeface> face, int rowLimit);

  DisplayDevice* device_ = nullptr;
  Buffer* glyphs_ = nullptr;
  Buffer* scratch_ = nullptr;
  int maxWidth_ = 0;
  int height_ = 0;
  int firstChar_ = 0;
  int endChar_ = 0;
  int defaultChar_ = 0;
  std::vector<std::uint32_t> glyphPos_;
  std::vector<int> glyphWidth_;
  std::unique_ptr<Deferred> deferred_;
};

}  // namespace tarn
