// A memory bank: raw bytes that programs read and write at byte offsets. The
// block grows by half again when it must (never shrinking), so a bank resized
// up a little at a time is not copied on every step.
#pragma once

#include <cstdint>

namespace tarn {

struct tnBank {
  std::uint8_t* data;     // capacity bytes, owned; null when capacity is 0
  std::int32_t size;      // bytes 0 .. size-1 are the contents
  std::uint32_t capacity; // a multiple of 16, at least size; the rest is reserve
};

}  // namespace tarn
