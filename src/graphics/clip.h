// The two rectangle cuts that every drawing operation clips with, and 32-bit
// arithmetic that wraps as the registers of the era did instead of being
// undefined: coordinates come straight from programs.
#pragma once

#include <cstdint>

#include "graphics/display/rect.h"

namespace tarn {

inline int add32(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline int sub32(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// False when rect is empty or shares no pixel with clip; otherwise rect
// becomes its intersection with clip.
bool cut(Rect& rect, const Rect& clip);

// False in the same cases as cut; otherwise each side of rect outside clip
// moves onto clip's side and the same side of partner moves by as much, so a
// source and a destination rectangle keep one size.
bool cutPair(const Rect& clip, Rect& rect, Rect& partner);

}  // namespace tarn
