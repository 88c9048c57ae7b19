// Loading a font into its atlas, and rendering strings from it.
#include "fonts/font.h"

#include <algorithm>
#include <filesystem>

#include "fonts/typeface.h"
#include "graphics/buffer.h"
#include "graphics/graphics_device.h"
#include "storage/paths.h"

namespace tarn {

namespace {

// The face name of a font file's name: the text before the first ".", cut
// to its last path component (either separator); unchanged when that part
// is empty.
std::string faceNameOf(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  const std::size_t slash = stem.find_last_of("/\\");
  if (slash == std::string::npos) return stem;
  const std::string last = stem.substr(slash + 1);
  return last.empty() ? stem : last;
}

// A face by its family name: a font file read before, else the system's.
std::unique_ptr<Typeface> faceByName(const std::string& family, int height, bool bold, bool italic, bool underline,
                                     const std::vector<FontFile>& fontFiles) {
  std::vector<std::string> paths;
  for (const FontFile& file : fontFiles) paths.push_back(file.path);
  if (auto face = Typeface::fromFamilyFiles(paths, family, height, bold, italic, underline)) return face;
  return Typeface::byName(family, height, bold, italic, underline);
}

}  // namespace

std::unique_ptr<Font> Font::load(DisplayDevice& device, const std::string& name, int height, int flags,
                                 std::vector<FontFile>& fontFiles) {
  const bool bold = flags & kBold, italic = flags & kItalic, underline = flags & kUnderline;
  std::unique_ptr<Typeface> face;
  if (name.find('.') != std::string::npos) {
    // The file as it was found now: a later change of the current folder
    // does not lose its family.
    std::error_code error;
    const std::filesystem::path found = std::filesystem::absolute(nativePath(name), error);
    const std::string path = error ? nativePath(name) : found.string();
    face = Typeface::fromFile(path, height, bold, italic, underline);
    if (face) {
      fontFiles.push_back(FontFile{name, path});
    } else {
      face = faceByName(faceNameOf(name), height, bold, italic, underline, fontFiles);
    }
  } else {
    face = faceByName(name, height, bold, italic, underline, fontFiles);
  }
  if (!face) return nullptr;

  std::unique_ptr<Font> font(new Font);
  font->device_ = &device;
  font->height_ = face->lineHeight();
  font->firstChar_ = face->firstChar();
  font->endChar_ = face->lastChar() + 1;
  font->defaultChar_ = face->defaultChar();
  const int count = font->endChar_ - font->firstChar_;
  font->glyphPos_.resize(count);
  font->glyphWidth_.resize(count);

  // Cells run left to right in rows as wide as the screen.
  const int rowLimit = device.front() ? device.front()->width() : 640;
  int x = 0, y = 0, rowWidth = 0;
  for (int i = 0; i < count; ++i) {
    const int w = face->advance(font->firstChar_ + i);
    if (x != 0 && x + w > rowLimit) {
      y += font->height_;
      x = 0;
    }
    font->glyphPos_[i] = static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y & 0xFFFF);
    font->glyphWidth_[i] = w;
    font->maxWidth_ = std::max(font->maxWidth_, w);
    x += w;
    rowWidth = std::max(rowWidth, x);
  }
  // Cell positions are 16-bit each.
  if (rowWidth > 0xFFFF || y > 0xFFFF) return nullptr;

  font->glyphs_ = device.createBuffer(rowWidth, y + font->height_);
  if (!font->glyphs_) return nullptr;
  Buffer& atlas = *font->glyphs_;
  const std::uint32_t white = atlas.format().toPixel(0xFFFFFFFFu);
  atlas.lock();
  for (int i = 0; i < count; ++i) {
    const int w = font->glyphWidth_[i];
    const int gx = static_cast<int>(font->glyphPos_[i] >> 16), gy = static_cast<int>(font->glyphPos_[i] & 0xFFFF);
    const std::vector<std::uint8_t> ink = face->cell(font->firstChar_ + i, w);
    for (int row = 0; row < font->height_; ++row) {
      for (int col = 0; col < w; ++col) {
        if (ink[static_cast<std::size_t>(row) * w + col]) atlas.format().storeRaw(atlas.at(gx + col, gy + row), white);
      }
    }
  }
  atlas.bumpChangeCount();
  atlas.unlock();
  atlas.setMaskColor(0xFFFFFF);

  font->scratch_ = device.createBuffer(rowLimit, font->height_);
  if (!font->scratch_) {
    device.freeBuffer(font->glyphs_);
    return nullptr;
  }
  return font;
}

int Font::stringWidth(std::string_view s) const {
  long long width = 0;
  for (unsigned char c : s) width += charWidth(c);
  return static_cast<int>(std::min<long long>(width, 0x7FFFFFFF));
}

void Font::render(Buffer& target, std::uint32_t colour, int x, int y, std::string_view s) {
  if (s.empty()) return;
  const int w = stringWidth(s);
  if (w <= 0) return;
  if (!scratch_ || w > scratch_->width()) {
    if (scratch_) device_->freeBuffer(scratch_);
    scratch_ = device_->createBuffer(w, height_);
    if (!scratch_) return;
  }
  Buffer& scratch = *scratch_;
  scratch.setColor(colour);
  if ((scratch.getColor() & 0xFFFFFF) == 0) scratch.setColor(0x000010);
  scratch.fillArea(Rect{0, 0, w, height_}, scratch.colorPixel());
  int pen = 0;
  for (unsigned char c : s) {
    const int cw = charWidth(c);
    scratch.blit(pen, 0, *glyphs_, glyphX(c), glyphY(c), cw, height_, false);
    pen += cw;
  }
  target.blit(x, y, scratch, 0, 0, w, height_, false);
}

}  // namespace tarn
