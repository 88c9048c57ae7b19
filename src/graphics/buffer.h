// Buffer: a drawable rectangle of pixels over one display surface, with the
// drawing state the commands use (viewport, origin, handle, colours, font),
// a nested lock, a change counter and an optional one-bit collision mask.
// Front and back buffers, image frames, font atlases and scratch areas are
// all Buffers. Every drawing operation here clips to the viewport; only the
// *Fast pixel operations skip it, and even they stay inside the area.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "graphics/display/rect.h"
#include "graphics/display/surface.h"
#include "graphics/handle_memory.h"
#include "graphics/pixel_format.h"

namespace tarn {

class DisplayDevice;
class Font;

// One bit per pixel: set where the pixel's RGB differs from the mask colour's.
// The bit for column x is bit 31 - (x mod 32) of word x / 32 of its row.
struct CollisionMask {
  int wordsPerRow = 0;
  int rows = 0;
  std::vector<std::uint32_t> words;

  const std::uint32_t* row(int y) const { return words.data() + static_cast<std::size_t>(y) * wordsPerRow; }
  std::uint32_t* row(int y) { return words.data() + static_cast<std::size_t>(y) * wordsPerRow; }
  bool bit(int x, int y) const { return (row(y)[x >> 5] >> (31 - (x & 31))) & 1u; }
};

class Buffer {
 public:
  // Flags a buffer is made with: a surface kept in system memory (Images'
  // strips ask for it; in our memory-only layer it changes nothing else).
  static constexpr int kSystemMemory = 0x2000;

  Buffer(DisplayDevice* device, std::shared_ptr<display::Surface> surface, int flags, Font* font);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  TARN_HANDLE_MEMORY

  int flags() const { return flags_; }
  DisplayDevice* device() const { return device_; }
  display::Surface& surface() { return *surface_; }
  const display::Surface& surface() const { return *surface_; }
  const std::shared_ptr<display::Surface>& surfaceRef() const { return surface_; }
  // Flipping exchanges the surfaces of the front and back buffers.
  void exchangeSurface(Buffer& other);
  int width() const { return area_.right; }
  int height() const { return area_.bottom; }
  const Rect& area() const { return area_; }
  const PixelFormat& format() const { return format_; }

  // Direct access. The lock nests; the outermost lock and unlock matter: the
  // unlock rebuilds an existing mask when the buffer changed while locked.
  // An unlock without a lock is ignored.
  void lock();
  void unlock();
  int lockDepth() const { return lockDepth_; }
  std::uint8_t* pixels() { return surface_->pixels(); }
  const std::uint8_t* pixels() const { return surface_->pixels(); }
  int pitch() const { return surface_->pitch(); }
  std::uint8_t* at(int x, int y) { return surface_->at(x, y); }

  // Raised by every drawing operation; read by the window repaint timer on
  // its own thread, so it is kept atomic (one writer: the program's thread).
  std::uint32_t changeCount() const { return changeCount_.load(std::memory_order_relaxed); }
  void setChangeCount(std::uint32_t n) { changeCount_.store(n, std::memory_order_relaxed); }
  void bumpChangeCount(std::uint32_t n = 1) { setChangeCount(changeCount() + n); }
  // Raw pixel copies into the buffer (CopyPixel, CopyPixelFast) leave the
  // change count alone; what caches the pixels watches this count as well.
  std::uint32_t rawCopyCount() const { return rawCopies_; }

  // The collision mask: none until ensureMask first builds it for the whole
  // area; drawing keeps it current from then on.
  const CollisionMask* mask() const { return mask_.get(); }
  const CollisionMask& ensureMask() {
    if (!mask_) [[unlikely]] buildMask();
    return *mask_;
  }
  void updateMask(const Rect& rect) {
    if (mask_) rebuildMaskWords(rect);
  }

  void setViewport(int x, int y, int width, int height);
  const Rect& viewport() const { return viewport_; }
  void setOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
  }
  int originX() const { return originX_; }
  int originY() const { return originY_; }
  void setHandle(int x, int y) {
    handleX_ = x;
    handleY_ = y;
  }
  int handleX() const { return handleX_; }
  int handleY() const { return handleY_; }

  void setColor(std::uint32_t rgb);
  std::uint32_t getColor() const { return format_.fromPixel(colorPixel_); }
  std::uint32_t colorPixel() const { return colorPixel_; }
  void setClsColor(std::uint32_t rgb) { clsPixel_ = format_.toPixel(rgb | 0xFF000000u); }
  std::uint32_t clsPixel() const { return clsPixel_; }
  void setMaskColor(std::uint32_t rgb) { maskPixel_ = format_.toPixel(rgb); }
  std::uint32_t getMaskColor() const { return format_.fromPixel(maskPixel_); }
  std::uint32_t maskPixel() const { return maskPixel_; }
  void setFont(Font* font) { font_ = font; }
  Font* font() const { return font_; }

  // Pixel operations. The plain ones add the origin and stay in the viewport
  // (outside, a read gives the mask colour and a write does nothing). The
  // fast ones take area coordinates and skip the origin, the viewport and the
  // lock, but never reach outside the area: there a read gives the mask
  // colour and a write does nothing.
  std::uint32_t readPixel(int x, int y);
  void writePixel(int x, int y, std::uint32_t argb);
  std::uint32_t readPixelFast(int x, int y);
  void writePixelFast(int x, int y, std::uint32_t argb);
  // The raw pixel copies: no conversion and no change count.
  static void copyPixel(Buffer& src, int srcX, int srcY, Buffer& dest, int destX, int destY);
  static void copyPixelFast(Buffer& src, int srcX, int srcY, Buffer& dest, int destX, int destY);

  // Drawing; points are given relative to the origin.
  void cls();
  void plot(int x, int y);
  void line(int x1, int y1, int x2, int y2);
  void rect(int x, int y, int width, int height, bool solid);
  void oval(int x, int y, int width, int height, bool solid);
  void text(int x, int y, std::string_view text);
  // Copies width x height of source from (srcX, srcY) so that the source's
  // handle lands at (x, y); solid copies every pixel, otherwise source pixels
  // equal to the source's mask pixel are left out.
  void blit(int x, int y, Buffer& source, int srcX, int srcY, int width, int height, bool solid);

  // Fills a rectangle of the area with a raw pixel (no origin, no viewport),
  // counting one change and keeping the mask: fonts and the console use it.
  void fillArea(const Rect& rect, std::uint32_t pixel);

 private:
  void fillClipped(const Rect& rect, std::uint32_t pixel);
  void rebuildMaskWords(const Rect& rect);
  void buildMask();

  int flags_;
  DisplayDevice* device_;
  std::shared_ptr<display::Surface> surface_;
  std::atomic<std::uint32_t> changeCount_{0};
  int lockDepth_ = 0;
  std::uint32_t lockedChangeCount_ = 0;
  std::uint32_t rawCopies_ = 0;
  std::unique_ptr<CollisionMask> mask_;
  Rect area_;
  PixelFormat format_;
  Font* font_;
  Rect viewport_;
  int originX_ = 0;
  int originY_ = 0;
  int handleX_ = 0;
  int handleY_ = 0;
  std::uint32_t maskPixel_;
  std::uint32_t colorPixel_;
  std::uint32_t colorArgb_;
  std::uint32_t clsPixel_;
};

}  // namespace tarn
