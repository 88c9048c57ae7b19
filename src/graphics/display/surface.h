// Surfaces: rectangles of pixels in memory, in any 16, 24 or 32-bit layout.
// There is no video memory to lose, so a surface keeps its pixels for its
// whole life and is always addressable; locking only marks it as in use, so
// that a flip never swaps memory that a caller is writing through a pointer.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/display/pixel_layout.h"
#include "graphics/display/rect.h"

namespace tarn::display {

class Surface {
 public:
  // Limits of one surface: wider or taller than this, or larger in bytes,
  // and it is not made (the caller's "no surface").
  static constexpr int kMaxSide = 32768;
  static constexpr std::uint32_t kMaxBytes = 256u << 20;

  // A surface of width x height with undefined contents, or null when the size
  // is not positive, over the limits, the layout is not 16, 24 or 32 bits, or
  // memory runs out.
  static std::shared_ptr<Surface> make(int width, int height, const PixelLayout& layout);

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  Rect area() const { return Rect{0, 0, width_, height_}; }
  // Bytes from one row to the next; rows start on 16-byte boundaries.
  int pitch() const { return pitch_; }
  const PixelLayout& layout() const { return layout_; }
  int bytesPerPixel() const { return bytesPerPixel_; }
  std::uint8_t* pixels() { return pixels_; }
  const std::uint8_t* pixels() const { return pixels_; }
  std::uint8_t* at(int x, int y) { return pixels_ + y * pitch_ + x * bytesPerPixel_; }
  const std::uint8_t* at(int x, int y) const { return pixels_ + y * pitch_ + x * bytesPerPixel_; }

  void lock() { ++locks_; }
  void unlock() {
    if (locks_ > 0) --locks_;
  }
  bool locked() const { return locks_ > 0; }

  // Fills r with one pixel value (its low bytes-per-pixel bytes). r must lie
  // inside the area.
  void fill(const Rect& r, std::uint32_t pixel);
  // Copies srcRect of src to (x, y) of this surface. Both rectangles must lie
  // inside their areas and the layouts must be equal. A copy within one
  // surface may overlap.
  void copy(int x, int y, const Surface& src, const Rect& srcRect);
  // The same, leaving out the source pixels whose value equals key.
  void copyKeyed(int x, int y, const Surface& src, const Rect& srcRect, std::uint32_t key);

  // Exchanges the pixel memory of two surfaces of equal size and layout: the
  // flip of a front and a back surface. False (nothing done) when they differ.
  bool swapPixels(Surface& other);

  // Bytes held by all live surfaces of the process.
  static std::uint64_t liveBytes();

 private:
  Surface(int width, int height, int pitch, const PixelLayout& layout, std::uint8_t* pixels);

  int width_;
  int height_;
  int pitch_;
  PixelLayout layout_;
  int bytesPerPixel_;
  std::uint8_t* pixels_;
  int locks_ = 0;
};

// Row kernels, shared with the benchmarks: fill count pixels at p.
void fillRow16(std::uint8_t* p, int count, std::uint16_t pixel);
void fillRow24(std::uint8_t* p, int count, std::uint32_t pixel);
void fillRow32(std::uint8_t* p, int count, std::uint32_t pixel);

}  // namespace tarn::display
