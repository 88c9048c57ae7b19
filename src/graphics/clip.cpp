/*
 * Clips rectangles against a clip rectangle. cut shrinks one rectangle to its overlap with the
 * clip. cutPair trims a rectangle the same way and moves the matching sides of a partner by the
 * same amounts, so a source and a destination keep one size. Both return false when there is no
 * shared pixel.
 */
#include "graphics/clip.h"

#include <algorithm>

namespace tarn {

namespace {
// Edges are half-open, so [0,4) and [4,8) touch but share no pixel.
bool sharesPixel(const Rect& a, const Rect& b) {
  return !a.empty() && !b.empty() && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

bool cut(Rect& rect, const Rect& clip) {
  if (!sharesPixel(rect, clip)) return false;
  rect.left = std::max(rect.left, clip.left);
  rect.top = std::max(rect.top, clip.top);
  rect.right = std::min(rect.right, clip.right);
  rect.bottom = std::min(rect.bottom, clip.bottom);
  return true;
}

bool cutPair(const Rect& clip, Rect& rect, Rect& partner) {
  if (!sharesPixel(rect, clip)) return false;
  if (rect.left < clip.left) {
    // For example, rect.left -3 against clip.left 0 moves partner.left right by 3.
    partner.left = add32(partner.left, sub32(clip.left, rect.left));
    rect.left = clip.left;
  }
  if (rect.top < clip.top) {
    partner.top = add32(partner.top, sub32(clip.top, rect.top));
    rect.top = clip.top;
  }
  if (rect.right > clip.right) {
    // The right overhang shrinks partner.right by as much, with wrapping arithmetic.
    partner.right = sub32(partner.right, sub32(rect.right, clip.right));
    rect.right = clip.right;
  }
  if (rect.bottom > clip.bottom) {
    partner.bottom = sub32(partner.bottom, sub32(rect.bottom, clip.bottom));
    rect.bottom = clip.bottom;
  }
  return true;
}

}  // namespace tarn
