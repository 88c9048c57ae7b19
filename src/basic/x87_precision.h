// Programs run with the x87 unit in single precision. The runtime's own
// arithmetic uses SSE and does not care, but the C library's i386 math
// functions compute on the x87 unit and are only accurate in the extended
// precision they were written for; this guard gives them that for one call.
#pragma once

namespace tarn {

class ExtendedPrecision {
 public:
  ExtendedPrecision() {
    asm volatile("fnstcw %0" : "=m"(saved_));
    const unsigned short extended = saved_ | 0x0300;  // precision control: 64-bit significand
    asm volatile("fldcw %0" : : "m"(extended));
  }
  ~ExtendedPrecision() { asm volatile("fldcw %0" : : "m"(saved_)); }
  ExtendedPrecision(const ExtendedPrecision&) = delete;
  ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

 private:
  unsigned short saved_ = 0;
};

}  // namespace tarn
