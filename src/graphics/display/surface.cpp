// Surface memory and the fill and copy kernels. Fills and solid copies are
// the bulk of every frame (Cls, DrawBlock, font runs), so they go by rows
// with SSE2 stores and memcpy; keyed copies compare 4 or 8 pixels at once.
#include "graphics/display/surface.h"

#include <emmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarn::display {

namespace {

// Sum of pitch times height over every live surface, added in make and subtracted in the
// destructor; atomic so concurrent creation and destruction keep the total consistent.
std::atomic<std::uint64_t> gLiveBytes{0};

// Row pitch is rounded up to this many bytes; 10 pixels at 24 bits are 30 bytes and get a pitch of
// 32.
constexpr int kRowAlign = 16;

bool overlaps(const Rect& a, const Rect& b) {
  // Half-open test: rectangles that only share an edge, where a.right equals b.left, do not
  // overlap.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Stores one 16-byte pattern from p for bytes bytes; p need not be aligned.
inline void storePattern(std::uint8_t* p, std::size_t bytes, __m128i v) {
  // Writes only whole 16-byte blocks; any bytes beyond the last multiple of 16 stay untouched, and
  // callers pass multiples of 16 and write their own tails.
  while (bytes >= 64) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), v);
    p += 64;
    bytes -= 64;
  }
  while (bytes >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    p += 16;
    bytes -= 16;
  }
}

// Keyed copies of one row: dst keeps its pixel where src equals key.
void keyedRow32(std::uint8_t* d, const std::uint8_t* s, int count, std::uint32_t key) {
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
    // Lanes where the source equals the key become all ones, selecting the destination pixel;
    // other lanes take the source, so keyed pixels are rewritten with their own value.
    const __m128i m = _mm_cmpeq_epi32(sv, k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4),
                     _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, sv)));
  }
  // The count % 4 leftover pixels are handled one at a time with the same rule.
  for (; i < count; ++i) {
    std::uint32_t v;
    std::memcpy(&v, s + i * 4, 4);
    if (v != key) std::memcpy(d + i * 4, &v, 4);
  }
}

void keyedRow16(std::uint8_t* d, const std::uint8_t* s, int count, std::uint32_t key) {
  // Only the low 16 bits of the key count; eight pixels are compared per step, with count % 8 left
  // for the scalar loop.
  const __m128i k = _mm_set1_epi16(static_cast<short>(key & 0xFFFF));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 2));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 2));
    const __m128i m = _mm_cmpeq_epi16(sv, k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 2),
                     _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, sv)));
  }
  const std::uint16_t key16 = static_cast<std::uint16_t>(key);
  for (; i < count; ++i) {
    std::uint16_t v;
    std::memcpy(&v, s + i * 2, 2);
    if (v != key16) std::memcpy(d + i * 2, &v, 2);
  }
}

void keyedRow24(std::uint8_t* d, const std::uint8_t* s, int count, std::uint32_t key) {
  // Key bytes are split lowest first to match the stored byte order; 3-byte pixels are compared
  // one at a time.
  const std::uint8_t k0 = key & 0xFF, k1 = (key >> 8) & 0xFF, k2 = (key >> 16) & 0xFF;
  for (int i = 0; i < count; ++i, s += 3, d += 3) {
    if (s[0] == k0 && s[1] == k1 && s[2] == k2) continue;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

}  // namespace

void fillRow32(std::uint8_t* p, int count, std::uint32_t pixel) {
  if (count <= 0) return;
  const std::uint8_t b = pixel & 0xFF;
  // True only when all four bytes match, such as 0x00000000 or 0xFFFFFFFF, which a single memset
  // can write.
  if (pixel == b * 0x01010101u) {
    std::memset(p, b, static_cast<std::size_t>(count) * 4);
    return;
  }
  // Whole pixels up to a 16-byte boundary, then aligned stores: the pattern
  // is the same from any pixel boundary on.
  while (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
    std::memcpy(p, &pixel, 4);
    p += 4;
    --count;
  }
  const std::size_t bytes = static_cast<std::size_t>(count) * 4;
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  storePattern(p, bytes & ~std::size_t{15}, v);
  p += bytes & ~std::size_t{15};
  // The bytes & ~15 stores cover whole groups of four pixels; with 10 pixels left, 40 bytes give
  // 32 stored and 2 pixels written here.
  for (int rest = (count & 3); rest > 0; --rest, p += 4) std::memcpy(p, &pixel, 4);
}

void fillRow16(std::uint8_t* p, int count, std::uint16_t pixel) {
  if (count <= 0) return;
  // Both bytes equal, as with 0x0000 or 0xFFFF, lets memset write the row.
  if ((pixel >> 8) == (pixel & 0xFF)) {
    std::memset(p, pixel & 0xFF, static_cast<std::size_t>(count) * 2);
    return;
  }
  while (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
    std::memcpy(p, &pixel, 2);
    p += 2;
    --count;
  }
  const std::size_t bytes = static_cast<std::size_t>(count) * 2;
  storePattern(p, bytes & ~std::size_t{15}, _mm_set1_epi16(static_cast<short>(pixel)));
  p += bytes & ~std::size_t{15};
  // Eight pixels fill each 16-byte store; with 13 pixels left, 16 bytes are stored and the last 5
  // pixels written here.
  for (int rest = (count & 7); rest > 0; --rest, p += 2) std::memcpy(p, &pixel, 2);
}

void fillRow24(std::uint8_t* p, int count, std::uint32_t pixel) {
  if (count <= 0) return;
  const std::uint8_t c0 = pixel & 0xFF, c1 = (pixel >> 8) & 0xFF, c2 = (pixel >> 16) & 0xFF;
  // Grey values such as 0x808080 have three equal bytes and need no pattern.
  if (c0 == c1 && c1 == c2) {
    std::memset(p, c0, static_cast<std::size_t>(count) * 3);
    return;
  }
  // 16 pixels are 48 bytes: three 16-byte patterns that repeat.
  alignas(16) std::uint8_t pattern[48];
  // 48 bytes is the smallest length that is both a whole number of 3-byte pixels and of 16-byte
  // stores, so the three vectors tile a row exactly.
  for (int i = 0; i < 48; i += 3) {
    pattern[i] = c0;
    pattern[i + 1] = c1;
    pattern[i + 2] = c2;
  }
  const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
  const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
  const __m128i v2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
  for (; count >= 16; count -= 16, p += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v2);
  }
  // Fewer than 16 pixels remain, and since the pattern starts on a pixel boundary its first count
  // * 3 bytes are exactly those pixels.
  std::memcpy(p, pattern, static_cast<std::size_t>(count) * 3);
}

Surface::Surface(int width, int height, int pitch, const PixelLayout& layout, std::uint8_t* pixels)
    : width_(width),
      height_(height),
      pitch_(pitch),
      layout_(layout),
      bytesPerPixel_(layout.bytesPerPixel()),
      pixels_(pixels) {}

std::shared_ptr<Surface> Surface::make(int width, int height, const PixelLayout& layout) {
  const int bpp = layout.bitsPerPixel;
  if (bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  // Sizes are checked against kMaxSide and kMaxBytes in 64-bit arithmetic before any allocation;
  // 640 x 480 at 32 bits is a 2560-byte pitch and 1,228,800 bytes.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const std::uint64_t row = static_cast<std::uint64_t>(width) * (bpp / 8);
  const std::uint64_t pitch = (row + kRowAlign - 1) / kRowAlign * kRowAlign;
  const std::uint64_t bytes = pitch * static_cast<std::uint64_t>(height);
  if (bytes > kMaxBytes) return nullptr;
  // 64-byte alignment keeps every row start on a cache line boundary as
  // often as the pitch allows.
  void* memory = std::aligned_alloc(64, static_cast<std::size_t>((bytes + 63) / 64 * 64));
  if (!memory) return nullptr;
  gLiveBytes += bytes;
  return std::shared_ptr<Surface>(new Surface(width, height, static_cast<int>(pitch), layout,
                                              static_cast<std::uint8_t*>(memory)));
}

Surface::~Surface() {
  // pitch_ times height_ equals the bytes added in make, so the total returns to its earlier
  // value.
  gLiveBytes -= static_cast<std::uint64_t>(pitch_) * static_cast<std::uint64_t>(height_);
  std::free(pixels_);
}

std::uint64_t Surface::liveBytes() { return gLiveBytes.load(); }

void Surface::fill(const Rect& r, std::uint32_t pixel) {
  // No clipping is done: the rectangle must lie inside the surface.
  if (r.empty()) return;
  const int rowBytes = width_ * bytesPerPixel_;
  int count = r.width();
  int rows = r.height();
  // Whole rows of a surface without padding are one span.
  if (r.left == 0 && r.right == width_ && pitch_ == rowBytes) {
    count *= rows;
    rows = 1;
  }
  std::uint8_t* p = at(r.left, r.top);
  for (int i = 0; i < rows; ++i, p += pitch_) {
    switch (bytesPerPixel_) {
      // On 2-byte surfaces only the low 16 bits of the pixel are written.
      case 2: fillRow16(p, count, static_cast<std::uint16_t>(pixel)); break;
      case 3: fillRow24(p, count, pixel); break;
      default: fillRow32(p, count, pixel); break;
    }
  }
}

void Surface::copy(int x, int y, const Surface& src, const Rect& s) {
  // Surfaces of different layouts are not converted; the copy does nothing. No clipping is done on
  // either side.
  if (s.empty() || src.layout_ != layout_) return;
  const std::size_t bytes = static_cast<std::size_t>(s.width()) * bytesPerPixel_;
  const int rows = s.height();
  const bool same = &src == this;
  // A copy downward within one surface goes bottom-up, so no source row is
  // overwritten before it is read.
  if (same && y > s.top) {
    for (int i = rows - 1; i >= 0; --i) std::memmove(at(x, y + i), src.at(s.left, s.top + i), bytes);
    return;
  }
  for (int i = 0; i < rows; ++i) {
    if (same) {
      // Within one surface a row may overlap itself when x shifts, so memmove is used rather than
      // memcpy.
      std::memmove(at(x, y + i), src.at(s.left, s.top + i), bytes);
    } else {
      std::memcpy(at(x, y + i), src.at(s.left, s.top + i), bytes);
    }
  }
}

void Surface::copyKeyed(int x, int y, const Surface& src, const Rect& s, std::uint32_t key) {
  if (s.empty() || src.layout_ != layout_) return;
  const Rect dest{x, y, x + s.width(), y + s.height()};
  // An overlapping keyed copy within one surface reads from a snapshot.
  std::vector<std::uint8_t> snapshot;
  const std::uint8_t* base = nullptr;
  int srcPitch = src.pitch_;
  // The snapshot packs rows tightly, so its pitch is the row's byte width rather than the surface
  // pitch.
  if (&src == this && overlaps(dest, s)) {
    const std::size_t rowBytes = static_cast<std::size_t>(s.width()) * bytesPerPixel_;
    snapshot.resize(rowBytes * s.height());
    for (int i = 0; i < s.height(); ++i) std::memcpy(&snapshot[i * rowBytes], src.at(s.left, s.top + i), rowBytes);
    base = snapshot.data();
    srcPitch = static_cast<int>(rowBytes);
  } else {
    base = src.at(s.left, s.top);
  }
  for (int i = 0; i < s.height(); ++i) {
    std::uint8_t* d = at(x, y + i);
    const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(i) * srcPitch;
    switch (bytesPerPixel_) {
      case 2: keyedRow16(d, row, s.width(), key); break;
      case 3: keyedRow24(d, row, s.width(), key); break;
      // Any pixel size other than 2 or 3 bytes is treated as 4.
      default: keyedRow32(d, row, s.width(), key); break;
    }
  }
}

bool Surface::swapPixels(Surface& other) {
  // Only surfaces of identical size, pitch and layout can trade memory; otherwise both stay
  // unchanged and false is returned.
  if (other.width_ != width_ || other.height_ != height_ || other.pitch_ != pitch_ || other.layout_ != layout_) {
    return false;
  }
  // Each surface then owns and will free the other's pixel memory; gLiveBytes needs no change
  // because both sizes are equal.
  std::swap(pixels_, other.pixels_);
  return true;
}

}  // namespace tarn::display
