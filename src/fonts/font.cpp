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

// What a deferred font was asked for, kept until its first use.
struct Font::Deferred {
  std::string family;
  int height = 0;
  int flags = 0;
  std::vector<FontFile> fontFiles;
  int rowLimit = 0;
};

Font::Font() = default;
Font::~Font() = default;

namespace {

// Cells run left to right in rows as wide as the screen.
int atlasRowLimit(const DisplayDevice& device) { return device.front() ? device.front()->width() : 640; }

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
  if (!font->build(std::move(face), atlasRowLimit(device))) return nullptr;
  return font;
}

std::unique_ptr<Font> Font::deferred(DisplayDevice& device, const std::string& family, int height, int flags,
                                     const std::vector<FontFile>& fontFiles) {
  std::unique_ptr<Font> font(new Font);
  font->device_ = &device;
  font->deferred_ = std::make_unique<Deferred>(Deferred{family, height, flags, fontFiles, atlasRowLimit(device)});
  return font;
}

void Font::realise() {
  const std::unique_ptr<Deferred> asked = std::move(deferred_);
  const bool bold = asked->flags & kBold, italic = asked->flags & kItalic, underline = asked->flags & kUnderline;
  std::unique_ptr<Typeface> face = faceByName(asked->family, asked->height, bold, italic, underline, asked->fontFiles);
  if (face && build(std::move(face), asked->rowLimit)) return;
  // No face: an empty font, whose one entry (for every character) is a cell
  // of no width.
  height_ = maxWidth_ = firstChar_ = endChar_ = defaultChar_ = 0;
  glyphPos_.assign(1, 0);
  glyphWidth_.assign(1, 0);
}

bool Font::build(std::unique_ptr<Typeface> face, int rowLimit) {
  DisplayDevice& device = *device_;
  height_ = face->lineHeight();
  firstChar_ = face->firstChar();
  endChar_ = face->lastChar() + 1;
  defaultChar_ = face->defaultChar();
  const int count = endChar_ - firstChar_;
  glyphPos_.resize(count);
  glyphWidth_.resize(count);

  int x = 0, y = 0, rowWidth = 0;
  for (int i = 0; i < count; ++i) {
    const int w = face->advance(firstChar_ + i);
    if (x != 0 && x + w > rowLimit) {
      y += height_;
      x = 0;
    }
    glyphPos_[i] = static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y & 0xFFFF);
    glyphWidth_[i] = w;
    maxWidth_ = std::max(maxWidth_, w);
    x += w;
    rowWidth = std::max(rowWidth, x);
  }
  // Cell positions are 16-bit each.
  if (rowWidth > 0xFFFF || y > 0xFFFF) return false;

  glyphs_ = device.createBuffer(rowWidth, y + height_);
  if (!glyphs_) return false;
  Buffer& atlas = *glyphs_;
  const std::uint32_t white = atlas.format().toPixel(0xFFFFFFFFu);
  atlas.lock();
  for (int i = 0; i < count; ++i) {
    const int w = glyphWidth_[i];
    const int gx = static_cast<int>(glyphPos_[i] >> 16), gy = static_cast<int>(glyphPos_[i] & 0xFFFF);
    const std::vector<std::uint8_t> ink = face->cell(firstChar_ + i, w);
    for (int row = 0; row < height_; ++row) {
      for (int col = 0; col < w; ++col) {
        if (ink[static_cast<std::size_t>(row) * w + col]) atlas.format().storeRaw(atlas.at(gx + col, gy + row), white);
      }
    }
  }
  atlas.bumpChangeCount();
  atlas.unlock();
  atlas.setMaskColor(0xFFFFFF);

  scratch_ = device.createBuffer(rowLimit, height_);
  if (!scratch_) {
    device.freeBuffer(glyphs_);
    glyphs_ = nullptr;
    return false;
  }
  return true;
}

void Font::freeBuffers() {
  device_->freeBuffer(scratch_);
  device_->freeBuffer(glyphs_);
  scratch_ = glyphs_ = nullptr;
}

int Font::stringWidth(std::string_view s) const {
  ready();
  long long width = 0;
  for (unsigned char c : s) width += charWidth(c);
  return static_cast<int>(std::min<long long>(width, 0x7FFFFFFF));
}

void Font::render(Buffer& target, std::uint32_t colour, int x, int y, std::string_view s) {
  ready();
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
