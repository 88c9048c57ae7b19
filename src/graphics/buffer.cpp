// Buffer state, pixel access, the collision mask and the drawing operations.
// Lines follow the Cohen-Sutherland clip and Bresenham walk exactly (their
// pixels are the ones programs were written against); ellipse rows are
// computed in single precision for the same reason.
#include "graphics/buffer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "fonts/font.h"
#include "graphics/clip.h"

namespace tarn {

namespace {

// floor, and truncation toward zero, to int the way the x86 conversion does
// it: a value out of range, or NaN, gives the "integer indefinite" INT_MIN.
int floorToInt(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(std::floor(f));
}
int truncToInt(float f) {
  if (!(f > -2147483649.0f && f < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(f);
}

// (a * b) / c rounded toward zero, exact while a * b fits in 62 bits (every
// coordinate a program can see); beyond that in extended precision, so that
// points far outside the viewport clip without overflow or a divide fault.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  // Factors under 2^31 in magnitude keep the product under 2^62, so the integer path is exact;
  // both paths round toward zero.
  if (a > -kLimit && a < kLimit && b > -kLimit && b < kLimit) return a * b / c;
  const long double q = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
  return static_cast<std::int64_t>(q);
}

// memcpy for 2 and 4 bytes needs no alignment; 3-byte pixels are written low byte first.
template <int Bytes>
inline void putRaw(std::uint8_t* p, std::uint32_t v) {
  if constexpr (Bytes == 2) {
    const std::uint16_t s = static_cast<std::uint16_t>(v);
    std::memcpy(p, &s, 2);
  } else if constexpr (Bytes == 3) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

template <int Bytes>
inline std::uint32_t getRaw(const std::uint8_t* p) {
  if constexpr (Bytes == 2) {
    std::uint16_t s;
    std::memcpy(&s, p, 2);
    return s;
  } else if constexpr (Bytes == 3) {
    return p[0] | (p[1] << 8) | (p[2] << 16);
  } else {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// The Bresenham walk from (x, y), both ends inside the area; gives the
// number of pixels stored.
template <int Bytes>
std::uint32_t walk(std::uint8_t* base, int pitch, int x, int y, int x2, int y2, std::uint32_t pixel) {
  // Error starts at minus the major length and gains twice the minor length per step; a minor step
  // is taken when it reaches zero. Example: dx 4, dy 2 plots (0,0), (1,1), (2,1), (3,2), (4,2),
  // five pixels. Equal lengths take the y-major loop.
  const int dx = x2 - x, dy = y2 - y;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const std::ptrdiff_t stepX = static_cast<std::ptrdiff_t>(sx) * Bytes;
  const std::ptrdiff_t stepY = static_cast<std::ptrdiff_t>(sy) * pitch;
  std::uint8_t* p = base + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * Bytes;
  if (ax > ay) {
    int error = -ax;
    for (int i = 0; i <= ax; ++i) {
      putRaw<Bytes>(p, pixel);
      p += stepX;
      error += 2 * ay;
      if (error >= 0) {
        p += stepY;
        error -= 2 * ax;
      }
    }
    return static_cast<std::uint32_t>(ax) + 1;
  }
  int error = -ay;
  for (int i = 0; i <= ay; ++i) {
    putRaw<Bytes>(p, pixel);
    p += stepY;
    error += 2 * ax;
    if (error >= 0) {
      p += stepX;
      error -= 2 * ay;
    }
  }
  return static_cast<std::uint32_t>(ay) + 1;
}

// Mask words of one row from column word w0 to w1 (exclusive).
template <int Bytes>
void maskRow(const std::uint8_t* row, int width, int w0, int w1, std::uint32_t rgb, std::uint32_t key,
             std::uint32_t* out) {
  for (int w = w0; w < w1; ++w) {
    std::uint32_t bits = 0;
    const int x0 = w * 32;
    const int x1 = x0 + 32 < width ? x0 + 32 : width;
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x0) * Bytes;
    for (int x = x0; x < x1; ++x, p += Bytes) {
      // Only the RGB bits are compared, so alpha never sets a bit; columns enter most significant
      // bit first.
      bits = (bits << 1) | ((getRaw<Bytes>(p) & rgb) != key ? 1u : 0u);
    }
    // A short last word is shifted so its first column stays at bit 31: width 40 leaves 8 bits in
    // word 1, shifted left by 24.
    out[w] = bits << (32 - (x1 - x0));
  }
}

}  // namespace

// viewport_ can start as a copy of area_ because it is declared after it. The mask colour starts
// black, the drawing colour opaque white and the clear colour opaque black.
Buffer::Buffer(DisplayDevice* device, std::shared_ptr<display::Surface> surface, int flags, Font* font)
    : flags_(flags),
      device_(device),
      surface_(std::move(surface)),
      area_{0, 0, surface_->width(), surface_->height()},
      format_(surface_->layout()),
      font_(font),
      viewport_(area_) {
  maskPixel_ = format_.toPixel(0);
  colorArgb_ = 0xFFFFFFFFu;
  colorPixel_ = format_.toPixel(colorArgb_);
  clsPixel_ = format_.toPixel(0xFF000000u);
}

Buffer::~Buffer() {
  if (lockDepth_ > 0) surface_->unlock();
}

void Buffer::exchangeSurface(Buffer& other) {
  std::swap(surface_, other.surface_);
  // After the swap each existing mask describes the other surface's pixels, so both are recomputed
  // in full.
  if (mask_) rebuildMaskWords(area_);
  if (other.mask_) other.rebuildMaskWords(other.area_);
}

void Buffer::lock() {
  // Only the outermost lock takes the surface and records the change count its unlock compares
  // against.
  if (lockDepth_++ == 0) {
    surface_->lock();
    lockedChangeCount_ = changeCount();
  }
}

void Buffer::unlock() {
  if (lockDepth_ <= 0) return;
  if (lockDepth_ == 1) {
    // This is where writePixel, line and locked fast writes reach the mask: any counted change
    // rebuilds the whole of it.
    if (changeCount() != lockedChangeCount_ && mask_) rebuildMaskWords(area_);
    surface_->unlock();
  }
  --lockDepth_;
}

void Buffer::buildMask() {
  mask_ = std::make_unique<CollisionMask>();
  mask_->wordsPerRow = (width() + 31) / 32;
  mask_->rows = height();
  mask_->words.assign(static_cast<std::size_t>(mask_->wordsPerRow) * mask_->rows, 0);
  rebuildMaskWords(area_);
}

void Buffer::rebuildMaskWords(const Rect& rect) {
  Rect r = rect;
  if (!cut(r, area_)) return;
  lock();
  // Whole words are recomputed: left 33, right 40 gives words 1 up to 2.
  const int w0 = r.left / 32;
  const int w1 = (r.right + 31) / 32;
  const std::uint32_t rgb = format_.rgbMask();
  const std::uint32_t key = maskPixel_ & rgb;
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* row = surface_->at(0, y);
    switch (format_.bytesPerPixel()) {
      case 2: maskRow<2>(row, width(), w0, w1, rgb, key, mask_->row(y)); break;
      case 3: maskRow<3>(row, width(), w0, w1, rgb, key, mask_->row(y)); break;
      default: maskRow<4>(row, width(), w0, w1, rgb, key, mask_->row(y)); break;
    }
  }
  // The rebuild reads only: it must not count as a change at this unlock.
  --lockDepth_;
  // The surface is released only when this call took the outermost lock.
  if (lockDepth_ == 0) surface_->unlock();
}

void Buffer::setViewport(int x, int y, int width, int height) {
  Rect r{x, y, add32(x, width), add32(y, height)};
  // A viewport missing the area becomes empty, so every viewport-clipped operation draws nothing
  // and plain reads give the mask colour.
  viewport_ = cut(r, area_) ? r : Rect{};
}

void Buffer::setColor(std::uint32_t rgb) {
  // getColor reads the colour back from the pixel, so a format with fewer bits returns it reduced.
  colorArgb_ = rgb | 0xFF000000u;
  colorPixel_ = format_.toPixel(colorArgb_);
}

std::uint32_t Buffer::readPixel(int x, int y) {
  x = add32(x, originX_);
  y = add32(y, originY_);
  if (!viewport_.contains(x, y)) return getMaskColor();
  lock();
  const std::uint32_t v = format_.loadPixel(surface_->at(x, y));
  unlock();
  return v;
}

void Buffer::writePixel(int x, int y, std::uint32_t argb) {
  x = add32(x, originX_);
  y = add32(y, originY_);
  if (!viewport_.contains(x, y)) return;
  lock();
  format_.storePixel(surface_->at(x, y), argb);
  // Counted inside the lock so that the outermost unlock rebuilds an existing mask; when nested,
  // that waits for the outer unlock.
  bumpChangeCount();
  unlock();
}

std::uint32_t Buffer::readPixelFast(int x, int y) {
  if (!area_.contains(x, y)) return getMaskColor();
  return format_.loadPixel(surface_->at(x, y));
}

void Buffer::writePixelFast(int x, int y, std::uint32_t argb) {
  if (!area_.contains(x, y)) return;
  format_.storePixel(surface_->at(x, y), argb);
  // The mask sees this change only if the caller holds a lock, since lock records the count when
  // it is taken.
  bumpChangeCount();
}

void Buffer::copyPixel(Buffer& src, int srcX, int srcY, Buffer& dest, int destX, int destY) {
  destX = add32(destX, dest.originX_);
  destY = add32(destY, dest.originY_);
  srcX = add32(srcX, src.originX_);
  srcY = add32(srcY, src.originY_);
  // Each buffer applies its own origin and viewport; the source is locked first and released last.
  if (!dest.viewport_.contains(destX, destY) || !src.viewport_.contains(srcX, srcY)) return;
  src.lock();
  dest.lock();
  copyPixelFast(src, srcX, srcY, dest, destX, destY);
  dest.unlock();
  src.unlock();
}

void Buffer::copyPixelFast(Buffer& src, int srcX, int srcY, Buffer& dest, int destX, int destY) {
  if (!src.area_.contains(srcX, srcY) || !dest.area_.contains(destX, destY)) return;
  // The bytes of the destination's depth; both buffers of a device share it.
  const int bytes = dest.format_.bitsPerPixel() / 8;
  if (bytes < 2 || bytes > 4 || src.format_.bytesPerPixel() < bytes) return;
  std::memmove(dest.surface_->at(destX, destY), src.surface_->at(srcX, srcY), static_cast<std::size_t>(bytes));
  // No change count, so the destination's mask is not rebuilt; pixel caches watch this count
  // instead.
  ++dest.rawCopies_;
}

void Buffer::fillClipped(const Rect& rect, std::uint32_t pixel) {
  // No change count or mask update here: callers do both once for the whole shape.
  Rect r = rect;
  if (cut(r, viewport_)) surface_->fill(r, pixel);
}

void Buffer::fillArea(const Rect& rect, std::uint32_t pixel) {
  Rect r = rect;
  if (!cut(r, area_)) return;
  surface_->fill(r, pixel);
  bumpChangeCount();
  updateMask(r);
}

void Buffer::cls() {
  surface_->fill(viewport_, clsPixel_);
  bumpChangeCount();
  updateMask(viewport_);
}

void Buffer::plot(int x, int y) {
  x = add32(x, originX_);
  y = add32(y, originY_);
  if (!viewport_.contains(x, y)) return;
  const Rect r{x, y, x + 1, y + 1};
  surface_->fill(r, colorPixel_);
  bumpChangeCount();
  updateMask(r);
}

void Buffer::line(int x1, int y1, int x2, int y2) {
  if (viewport_.empty()) return;
  // Ends go to 64 bits so clip intersections far outside cannot overflow; xmax and ymax are the
  // last pixels inside.
  std::int64_t ax = add32(x1, originX_), ay = add32(y1, originY_);
  std::int64_t bx = add32(x2, originX_), by = add32(y2, originY_);
  const std::int64_t left = viewport_.left, top = viewport_.top;
  const std::int64_t xmax = viewport_.right - 1, ymax = viewport_.bottom - 1;
  auto outcode = [&](std::int64_t x, std::int64_t y) {
    // Outcode bits: 1 below, 2 above, 4 right, 8 left.
    int code = y > ymax ? 1 : (y < top ? 2 : 0);
    code |= x > xmax ? 4 : (x < left ? 8 : 0);
    return code;
  };
  // Each move puts an end on an edge line of the segment, so a handful of
  // rounds always settles; the bound only guards against the impossible.
  for (int round = 0;; ++round) {
    const int c1 = outcode(ax, ay), c2 = outcode(bx, by);
    if ((c1 | c2) == 0) break;
    if ((c1 & c2) != 0 || round >= 16) return;
    // The first outside end moves first, y edges before x. The divisor is never zero, since ends
    // sharing a side have already returned. Example: viewport 0 to 99 both ways, line (-10, 0) to
    // (10, 20): code 8 moves the first end to x 0, y 0 + 10 * 20 / 20 = 10.
    if (c1 & 3) {
      const std::int64_t edge = (c1 & 1) ? ymax : top;
      ax = ax + mulDiv(edge - ay, bx - ax, by - ay);
      ay = edge;
    } else if (c1 & 12) {
      const std::int64_t edge = (c1 & 4) ? xmax : left;
      ay = ay + mulDiv(edge - ax, by - ay, bx - ax);
      ax = edge;
    } else if (c2 & 3) {
      const std::int64_t edge = (c2 & 1) ? ymax : top;
      bx = ax + mulDiv(edge - ay, bx - ax, by - ay);
      by = edge;
    } else {
      const std::int64_t edge = (c2 & 4) ? xmax : left;
      by = ay + mulDiv(edge - ax, by - ay, bx - ax);
      bx = edge;
    }
  }
  lock();
  std::uint32_t stored;
  const int px = static_cast<int>(ax), py = static_cast<int>(ay);
  const int qx = static_cast<int>(bx), qy = static_cast<int>(by);
  switch (format_.bytesPerPixel()) {
    case 2: stored = walk<2>(pixels(), pitch(), px, py, qx, qy, colorPixel_); break;
    case 3: stored = walk<3>(pixels(), pitch(), px, py, qx, qy, colorPixel_); break;
    default: stored = walk<4>(pixels(), pitch(), px, py, qx, qy, colorPixel_); break;
  }
  // One change per pixel stored; the unlock below then rebuilds an existing mask when it is the
  // outermost.
  bumpChangeCount(stored);
  unlock();
}

void Buffer::rect(int x, int y, int width, int height, bool solid) {
  x = add32(x, originX_);
  y = add32(y, originY_);
  const int right = add32(x, width), bottom = add32(y, height);
  Rect box{x, y, right, bottom};
  // The clipped box only decides whether anything shows and what the mask covers. Each outline
  // side is clipped on its own, so x 10, width 5 puts the right side in column 14.
  if (!cut(box, viewport_)) return;
  if (solid) {
    surface_->fill(box, colorPixel_);
  } else {
    fillClipped({x, y, right, add32(y, 1)}, colorPixel_);
    fillClipped({x, y, add32(x, 1), bottom}, colorPixel_);
    fillClipped({sub32(right, 1), y, right, bottom}, colorPixel_);
    fillClipped({x, sub32(bottom, 1), right, bottom}, colorPixel_);
  }
  bumpChangeCount();
  updateMask(box);
}

void Buffer::oval(int x, int y, int width, int height, bool solid) {
  x = add32(x, originX_);
  y = add32(y, originY_);
  const Rect box{x, y, add32(x, width), add32(y, height)};
  Rect clipped = box;
  if (!cut(clipped, viewport_)) return;
  // Row r spans floor(cx - hw) up to floor(cx + hw), where hw is its half width. A 4 by 4 oval at
  // (0, 0) has cx 2.5, cy 1.5: rows 0 and 3 cover columns 1 to 2, rows 1 and 2 columns 0 to 3.
  const float ry = static_cast<float>(height) * 0.5f;
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f + 0.5f;
  const float cy = static_cast<float>(y) + ry - 0.5f;
  const float ry2 = ry * ry;
  auto edges = [&](int r, int& l, int& rr) {
    const float dy = static_cast<float>(r) - cy;
    const float hw = std::sqrt(ry2 - dy * dy) * ratio;
    l = floorToInt(cx - hw);
    rr = floorToInt(cx + hw);
  };
  const Rect& vp = viewport_;
  if (solid) {
    for (int r = clipped.top; r < clipped.bottom; ++r) {
      int l, rr;
      edges(r, l, rr);
      if (rr > l && l < vp.right && rr > vp.left) {
        surface_->fill({std::max(l, vp.left), r, std::min(rr, vp.right), r + 1}, colorPixel_);
      }
    }
  } else {
    // Each half walks from its outer row toward mid, seeded at the centre column. It draws each
    // row's edge pixel plus a run back to the previous row's edge, so steep steps leave no gaps.
    const int mid = floorToInt(cy);
    const int c0 = truncToInt(cx);
    auto pieces = [&](int r, int l, int rr, int& prevL, int& prevR) {
      // In the 4 by 4 example row 0 draws columns 1 and 2, and row 1 columns 0 and 3; the lower
      // half mirrors this from row 3.
      fillClipped(prevL <= l ? Rect{l, r, add32(l, 1), r + 1} : Rect{l, r, prevL, r + 1}, colorPixel_);
      fillClipped(prevR >= rr ? Rect{sub32(rr, 1), r, rr, r + 1} : Rect{prevR, r, rr, r + 1}, colorPixel_);
      prevL = l;
      prevR = rr;
    };
    // Rows outside the viewport draw nothing, so each half stops at the
    // clipped box; the row just outside a clipped edge only seeds the joins.
    int prevL = c0, prevR = c0;
    const int upperStart = clipped.top > box.top ? clipped.top - 1 : clipped.top;
    for (int r = upperStart; r <= mid && r < clipped.bottom; ++r) {
      int l, rr;
      edges(r, l, rr);
      pieces(r, l, rr, prevL, prevR);
    }
    prevL = prevR = c0;
    const int lowerStart = clipped.bottom < box.bottom ? clipped.bottom : clipped.bottom - 1;
    for (int r = lowerStart; r > mid && r >= clipped.top - 1; --r) {
      int l, rr;
      edges(r, l, rr);
      pieces(r, l, rr, prevL, prevR);
    }
  }
  bumpChangeCount();
  updateMask(clipped);
}

void Buffer::text(int x, int y, std::string_view s) {
  if (!font_ || s.empty()) return;
  // 64 bits so that origin, coordinate and font height add without overflow.
  const std::int64_t top = static_cast<std::int64_t>(y) + originY_;
  if (top >= viewport_.bottom || top + font_->height() <= viewport_.top) return;
  std::int64_t left = static_cast<std::int64_t>(x) + originX_;
  if (left >= viewport_.right) return;
  std::int64_t drawX = x;
  std::size_t first = 0;
  // Leading characters wholly left of the viewport are skipped and drawX moves past them. With
  // origin 0, viewport left 0, x -10 and 8-pixel characters, drawing starts with the second
  // character at -2.
  for (; first < s.size(); ++first) {
    const int w = font_->charWidth(static_cast<unsigned char>(s[first]));
    if (left + w > viewport_.left) break;
    left += w;
    drawX += w;
  }
  if (first == s.size()) return;
  // Keeps characters up to and including the one crossing the right edge.
  std::size_t end = first;
  while (end < s.size() && left < viewport_.right) left += font_->charWidth(static_cast<unsigned char>(s[end++]));
  if (drawX < std::numeric_limits<int>::min() || drawX > std::numeric_limits<int>::max()) return;
  font_->render(*this, getColor(), static_cast<int>(drawX), y, s.substr(first, end - first));
}

void Buffer::blit(int x, int y, Buffer& source, int srcX, int srcY, int width, int height, bool solid) {
  // The source's handle is subtracted: handle (8, 8) at (0, 0) with origin 0 starts the copy at
  // (-8, -8).
  const int dx = sub32(add32(x, originX_), source.handleX_);
  const int dy = sub32(add32(y, originY_), source.handleY_);
  Rect dest{dx, dy, add32(dx, width), add32(dy, height)};
  Rect src{srcX, srcY, add32(srcX, width), add32(srcY, height)};
  // The destination is cut to the viewport with the source following, then the source to its area
  // with the destination following.
  if (!cutPair(viewport_, dest, src)) return;
  if (!cutPair(source.area_, src, dest)) return;
  // Both cuts keep the sizes equal; anything else came from wrapped
  // arithmetic on absurd coordinates and is not drawn.
  if (dest.width() != src.width() || dest.height() != src.height() || dest.empty()) return;
  if (solid) {
    surface_->copy(dest.left, dest.top, *source.surface_, src);
  } else {
    // Transparency compares raw source pixels with the source's mask pixel.
    surface_->copyKeyed(dest.left, dest.top, *source.surface_, src, source.maskPixel_);
  }
  bumpChangeCount();
  updateMask(dest);
}

}  // namespace tarn
