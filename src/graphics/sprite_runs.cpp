// The masked copy of 16- and 32-bit frames, with SSE2 key compares of 8 or
// 4 pixels per step, and the span lists of frames that are drawn unchanged.
// The clipping is Buffer::blit's, step for step, so both give the same
// rectangles; only the copy differs, and it gives the same pixels.
#include "graphics/sprite_runs.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "graphics/buffer.h"
#include "graphics/clip.h"

namespace tarn {

namespace {

// Copies bytes (a multiple of 2) from s to d; the areas do not overlap.
// Short spans, the common case in sprites, are moved with a few overlapping
// loads and stores instead of a library call.
inline void copyBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes) {
  if (bytes >= 16) {
    if (bytes > 256) {
      std::memcpy(d, s, bytes);
      return;
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bytes - 16));
    for (std::size_t i = 0; i + 16 <= bytes; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), last);
  } else if (bytes >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + bytes - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + bytes - 8, &b, 8);
  } else if (bytes >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + bytes - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + bytes - 4, &b, 4);
  } else if (bytes >= 2) {
    std::uint16_t a;
    std::memcpy(&a, s, 2);
    std::memcpy(d, &a, 2);
  }
}

// One 16-byte step of the keyed copy: d keeps its bytes where s equals key.
template <int Bytes>
inline void keyedStep(std::uint8_t* d, const std::uint8_t* s, __m128i key) {
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i same = Bytes == 4 ? _mm_cmpeq_epi32(sv, key) : _mm_cmpeq_epi16(sv, key);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(same, dv), _mm_andnot_si128(same, sv)));
}

template <int Bytes>
__m128i keyVector(std::uint32_t key) {
  return Bytes == 4 ? _mm_set1_epi32(static_cast<int>(key)) : _mm_set1_epi16(static_cast<short>(key & 0xFFFF));
}

// The keyed copy of count pixels. Applying it twice to a pixel gives what
// applying it once does (s and d never overlap), so the ragged end is done
// by one more step over the last 16 bytes.
template <int Bytes>
inline void keyedSpan(std::uint8_t* d, const std::uint8_t* s, int count, std::uint32_t key, __m128i keyv) {
  constexpr int kPerStep = 16 / Bytes;
  if (count >= kPerStep) {
    int i = 0;
    for (; i + 2 * kPerStep <= count; i += 2 * kPerStep) {
      keyedStep<Bytes>(d + i * Bytes, s + i * Bytes, keyv);
      keyedStep<Bytes>(d + (i + kPerStep) * Bytes, s + (i + kPerStep) * Bytes, keyv);
    }
    if (i + kPerStep <= count) {
      keyedStep<Bytes>(d + i * Bytes, s + i * Bytes, keyv);
      i += kPerStep;
    }
    if (i < count) keyedStep<Bytes>(d + (count - kPerStep) * Bytes, s + (count - kPerStep) * Bytes, keyv);
    return;
  }
  for (int i = 0; i < count; ++i, s += Bytes, d += Bytes) {
    if constexpr (Bytes == 4) {
      std::uint32_t v;
      std::memcpy(&v, s, 4);
      if (v != key) std::memcpy(d, &v, 4);
    } else {
      std::uint16_t v;
      std::memcpy(&v, s, 2);
      if (v != static_cast<std::uint16_t>(key)) std::memcpy(d, &v, 2);
    }
  }
}

template <int Bytes>
inline std::uint32_t rawAt(const std::uint8_t* p) {
  if constexpr (Bytes == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
}

}  // namespace

SpriteRuns::Key SpriteRuns::keyOf(const Buffer& frame) {
  return Key{frame.changeCount(), frame.rawCopyCount(), frame.maskPixel(), frame.pixels()};
}

bool SpriteRuns::holdsRunsFor(const Buffer& frame) const { return valid_ && key_ == keyOf(frame); }

void SpriteRuns::reset() {
  valid_ = false;
  seen_ = false;
  spans_.clear();
  rowFirst_.clear();
}

void SpriteRuns::build(const Buffer& frame, const Key& key) {
  const int bytes = frame.format().bytesPerPixel();
  const std::uint32_t maskKey = bytes == 4 ? key.maskPixel : (key.maskPixel & 0xFFFF);
  spans_.clear();
  rowFirst_.assign(static_cast<std::size_t>(frame.height()) + 1, 0);
  for (int y = 0; y < frame.height(); ++y) {
    rowFirst_[y] = static_cast<std::uint32_t>(spans_.size());
    const std::uint8_t* row = frame.pixels() + static_cast<std::ptrdiff_t>(y) * frame.pitch();
    int x = 0;
    const int w = frame.width();
    while (x < w) {
      auto visible = [&](int at) {
        const std::uint32_t v = bytes == 4 ? rawAt<4>(row + at * 4) : rawAt<2>(row + at * 2);
        return v != maskKey;
      };
      while (x < w && !visible(x)) ++x;
      if (x >= w) break;
      const int start = x;
      while (x < w && visible(x)) ++x;
      // Join this run to the previous span when the gap between is short.
      if (spans_.size() > rowFirst_[y] && start - spans_.back().end < kMergeGap) {
        spans_.back().end = x;
        spans_.back().mixed = true;
      } else {
        spans_.push_back(Span{start, x, false});
      }
    }
  }
  rowFirst_[frame.height()] = static_cast<std::uint32_t>(spans_.size());
  key_ = key;
  valid_ = true;
}

void SpriteRuns::draw(Buffer& target, int x, int y, Buffer& frame, int srcX, int srcY, int width, int height) {
  const int bytes = frame.format().bytesPerPixel();
  // A frame drawn onto itself, and 24-bit pixels, take the plain path.
  if (&target == &frame || (bytes != 2 && bytes != 4) || target.format().bytesPerPixel() != bytes ||
      !(target.format().layout() == frame.format().layout())) {
    target.blit(x, y, frame, srcX, srcY, width, height, false);
    return;
  }
  const int dx = sub32(add32(x, target.originX()), frame.handleX());
  const int dy = sub32(add32(y, target.originY()), frame.handleY());
  Rect dest{dx, dy, add32(dx, width), add32(dy, height)};
  Rect src{srcX, srcY, add32(srcX, width), add32(srcY, height)};
  if (!cutPair(target.viewport(), dest, src)) return;
  if (!cutPair(frame.area(), src, dest)) return;
  if (dest.width() != src.width() || dest.height() != src.height() || dest.empty()) return;

  const Key key = keyOf(frame);
  if (!(valid_ && key_ == key)) {
    if (seen_ && lastSeen_ == key) {
      build(frame, key);
    } else {
      valid_ = false;
      seen_ = true;
      lastSeen_ = key;
    }
  }

  const std::uint32_t maskKey = bytes == 4 ? key.maskPixel : (key.maskPixel & 0xFFFF);
  const int targetPitch = target.pitch();
  const int framePitch = frame.pitch();
  std::uint8_t* dRow = target.pixels() + static_cast<std::ptrdiff_t>(dest.top) * targetPitch;
  const std::uint8_t* sRow = frame.pixels() + static_cast<std::ptrdiff_t>(src.top) * framePitch;
  const int shift = dest.left - src.left;  // target column of frame column 0

  auto drawRows = [&](auto bytesTag) {
    constexpr int B = decltype(bytesTag)::value;
    const __m128i keyv = keyVector<B>(maskKey);
    if (!valid_) {
      const int count = src.width();
      for (int r = src.top; r < src.bottom; ++r, dRow += targetPitch, sRow += framePitch) {
        keyedSpan<B>(dRow + static_cast<std::ptrdiff_t>(dest.left) * B, sRow + static_cast<std::ptrdiff_t>(src.left) * B,
                     count, maskKey, keyv);
      }
      return;
    }
    // The span lists and the bounds in locals: the byte stores below may
    // alias any memory as far as the compiler knows, so members would be
    // read again for every span.
    const Span* const spans = spans_.data();
    const std::uint32_t* const rowFirst = rowFirst_.data();
    const int left = src.left, right = src.right;
    for (int r = src.top; r < src.bottom; ++r, dRow += targetPitch, sRow += framePitch) {
      const Span* span = spans + rowFirst[r];
      const Span* end = spans + rowFirst[r + 1];
      for (; span != end; ++span) {
        int from = span->start, to = span->end;
        if (to <= left) continue;
        if (from >= right) break;
        if (from < left) from = left;
        if (to > right) to = right;
        std::uint8_t* d = dRow + static_cast<std::ptrdiff_t>(from + shift) * B;
        const std::uint8_t* s = sRow + static_cast<std::ptrdiff_t>(from) * B;
        if (span->mixed) {
          keyedSpan<B>(d, s, to - from, maskKey, keyv);
        } else {
          copyBytes(d, s, static_cast<std::size_t>(to - from) * B);
        }
      }
    }
  };
  if (bytes == 4) {
    drawRows(std::integral_constant<int, 4>{});
  } else {
    drawRows(std::integral_constant<int, 2>{});
  }
  target.bumpChangeCount();
  target.updateMask(dest);
}

}  // namespace tarn
