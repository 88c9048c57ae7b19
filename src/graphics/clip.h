// The two rectangle cuts that every drawing operation clips with, and 32-bit
// arithmetic that wraps as the registers of the era did instead of being
// undefined: coordinates come straight from programs.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/display/rect.h"

namespace tarn {

inline int add32(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline int sub32(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Whether two rectangles, neither empty, share a pixel.
inline bool sharesPixel(const Rect& a, const Rect& b) {
  return !a.empty() && !b.empty() && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// False when rect is empty or shares no pixel with clip; otherwise rect
// becomes its intersection with clip. Inline, as every draw clips.
inline bool cut(Rect& rect, const Rect& clip) {
  if (!sharesPixel(rect, clip)) return false;
  rect.left = std::max(rect.left, clip.left);
  rect.top = std::max(rect.top, clip.top);
  rect.right = std::min(rect.right, clip.right);
  rect.bottom = std::min(rect.bottom, clip.bottom);
  return true;
}

// False in the same cases as cut; otherwise each side of rect outside clip
// moves onto clip's side and the same side of partner moves by as much, so a
// source and a destination rectangle keep one size.
inline bool cutPair(const Rect& clip, Rect& rect, Rect& partner) {
  if (!sharesPixel(rect, clip)) return false;
  if (rect.left < clip.left) {
    partner.left = add32(partner.left, sub32(clip.left, rect.left));
    rect.left = clip.left;
  }
  if (rect.top < clip.top) {
    partner.top = add32(partner.top, sub32(clip.top, rect.top));
    rect.top = clip.top;
  }
  if (rect.right > clip.right) {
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
