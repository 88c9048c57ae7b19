// The rectangle stage and the word-wise pixel stage of the collision tests.
// Rectangles are computed in 64 bits, so coordinates anywhere in the 32-bit
// range compare without overflow.
#include "graphics/collision.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "graphics/buffer.h"

namespace tarn {

namespace {

struct Box {
  std::int64_t left, top, right, bottom;
};

// The rectangle a frame covers when drawn at (x, y).
Box boxOf(const Buffer& frame, int x, int y) {
  const std::int64_t left = std::int64_t{x} - frame.handleX();
  const std::int64_t top = std::int64_t{y} - frame.handleY();
  return Box{left, top, left + frame.width(), top + frame.height()};
}

bool apart(const Box& a, const Box& b) {
  return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

// Columns k to 31 of a word, and columns 0 to k.
constexpr std::uint32_t from(int k) { return 0xFFFFFFFFu >> k; }
constexpr std::uint32_t upto(int k) { return 0xFFFFFFFFu << (31 - k); }

// Frames up to 64 pixels wide, the sprites of nearly every game, meet in at
// most two words of P per row. Two rows then sit in one SSE register as two
// 64-bit lanes, each row's first word in the high half of its lane: shifting
// Q's lanes right by s moves the low s bits of Q's first word into the top
// of its second, the carry of the word-wise rule, and fills the first word's
// top with zeros, as the rule carries nothing into it. The lanes' masks keep
// the last word's columns up to c1 and nothing past it.
template <bool TwoWords, bool Shifted>
inline __m128i rowPair(const std::uint32_t* first, const std::uint32_t* second) {
  __m128i rows;
  if constexpr (TwoWords) {
    rows = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
  } else {
    rows = _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(first[0])),
                              _mm_cvtsi32_si128(static_cast<int>(second[0])));
  }
  // Unshifted lanes are compared in memory order; only a shift needs the
  // words of each lane swapped.
  if constexpr (Shifted) return _mm_shuffle_epi32(rows, _MM_SHUFFLE(2, 3, 0, 1));
  return rows;
}

struct Scan {
  const std::uint32_t* p;  // P's first word of the common part, top row
  const std::uint32_t* q;  // Q's first word, top row
  int strideP, strideQ;    // words per row
  int rows;
  int s;
  __m128i keep;  // the columns that count, per lane
};

// The common bits of two rows, before the columns past c1 are cut off.
template <bool PTwo, bool QTwo, bool Shifted>
inline __m128i commonBits(const Scan& scan, int rowA, int rowB, __m128i count) {
  const __m128i pv = rowPair<PTwo, Shifted>(scan.p + rowA * scan.strideP, scan.p + rowB * scan.strideP);
  __m128i qv = rowPair<QTwo, Shifted>(scan.q + rowA * scan.strideQ, scan.q + rowB * scan.strideQ);
  if constexpr (Shifted) qv = _mm_srl_epi64(qv, count);
  return _mm_and_si128(pv, qv);
}

inline bool anyBit(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) != 0xFFFF; }

// Four rows per test of the gathered bits: the answer is the same, found at
// most three rows later than a row-by-row scan would.
template <bool PTwo, bool QTwo, bool Shifted>
bool scanNarrow(const Scan& scan) {
  const __m128i count = _mm_cvtsi32_si128(scan.s);
  int r = 0;
  for (; r + 4 <= scan.rows; r += 4) {
    const __m128i common = _mm_or_si128(commonBits<PTwo, QTwo, Shifted>(scan, r, r + 1, count),
                                        commonBits<PTwo, QTwo, Shifted>(scan, r + 2, r + 3, count));
    if (anyBit(_mm_and_si128(common, scan.keep))) return true;
  }
  for (; r < scan.rows; r += 2) {
    // An odd last row is paired with itself.
    const int next = r + 1 < scan.rows ? r + 1 : r;
    if (anyBit(_mm_and_si128(commonBits<PTwo, QTwo, Shifted>(scan, r, next, count), scan.keep))) return true;
  }
  return false;
}

template <bool Shifted>
bool scanNarrow(const Scan& scan, int words, int wordsQ) {
  if (words == 1) return scanNarrow<false, false, Shifted>(scan);
  // Q's words past its row hold nothing.
  if (wordsQ < 2) return scanNarrow<true, false, Shifted>(scan);
  return scanNarrow<true, true, Shifted>(scan);
}

}  // namespace

bool framesCollide(Buffer& a, int ax, int ay, Buffer& b, int bx, int by, bool overlapOnly) {
  const Box boxA = boxOf(a, ax, ay), boxB = boxOf(b, bx, by);
  if (apart(boxA, boxB)) return false;
  if (overlapOnly) return true;

  const CollisionMask& maskA = a.ensureMask();
  const CollisionMask& maskB = b.ensureMask();
  // P starts further left (the first frame on a tie); Q's column 0 lines up
  // with P's column c0.
  const bool aFirst = boxA.left <= boxB.left;
  const Box& p = aFirst ? boxA : boxB;
  const Box& q = aFirst ? boxB : boxA;
  const CollisionMask& maskP = aFirst ? maskA : maskB;
  const CollisionMask& maskQ = aFirst ? maskB : maskA;
  const std::int64_t left = q.left, right = std::min(p.right, q.right);
  const std::int64_t top = std::max(p.top, q.top), bottom = std::min(p.bottom, q.bottom);
  const int c0 = static_cast<int>(left - p.left);
  const int c1 = static_cast<int>(right - p.left - 1);
  const int firstWord = c0 >> 5;
  const int words = (c1 >> 5) - firstWord + 1;
  const int s = c0 & 31;
  const std::uint32_t lastMask = upto(c1 & 31);
  const int wordsQ = maskQ.wordsPerRow;
  const int rowP = static_cast<int>(top - p.top), rowQ = static_cast<int>(top - q.top);
  const int rows = static_cast<int>(bottom - top);

  if (words <= 2) {
    const std::uint32_t firstKeep = words == 2 ? 0xFFFFFFFFu : lastMask;
    const std::uint32_t secondKeep = words == 2 ? lastMask : 0;
    Scan scan{maskP.row(rowP) + firstWord, maskQ.row(rowQ), maskP.wordsPerRow, wordsQ, rows, s, _mm_setzero_si128()};
    const int k0 = static_cast<int>(firstKeep), k1 = static_cast<int>(secondKeep);
    if (s == 0) {
      scan.keep = _mm_set_epi32(k1, k0, k1, k0);
      return scanNarrow<false>(scan, words, wordsQ);
    }
    scan.keep = _mm_set_epi32(k0, k1, k0, k1);
    return scanNarrow<true>(scan, words, wordsQ);
  }

  for (int row = 0; row < rows; ++row) {
    const std::uint32_t* wp = maskP.row(rowP + row) + firstWord;
    const std::uint32_t* wq = maskQ.row(rowQ + row);
    std::uint32_t carry = 0, any = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint32_t qWord = i < wordsQ ? wq[i] : 0;
      // The previous word's low s bits above this one's top 32 - s: one
      // double-width shift, which also carries nothing when s is 0.
      const auto shifted = static_cast<std::uint32_t>(((std::uint64_t{carry} << 32) | qWord) >> s);
      carry = qWord;
      std::uint32_t hit = wp[i] & shifted;
      if (i == words - 1) hit &= lastMask;
      any |= hit;
    }
    if (any) return true;
  }
  return false;
}

bool frameRectCollide(Buffer& frame, int x, int y, int rx, int ry, int rw, int rh, bool overlapOnly) {
  const Box image = boxOf(frame, x, y);
  const Box rect{rx, ry, std::int64_t{rx} + rw, std::int64_t{ry} + rh};
  if (apart(image, rect)) return false;
  if (overlapOnly) return true;

  const std::int64_t left = std::max(image.left, rect.left), right = std::min(image.right, rect.right);
  const std::int64_t top = std::max(image.top, rect.top), bottom = std::min(image.bottom, rect.bottom);
  if (right <= left || bottom <= top) return false;
  const CollisionMask& mask = frame.ensureMask();
  const int c0 = static_cast<int>(left - image.left);
  const int c1 = static_cast<int>(right - image.left - 1);
  const int w0 = c0 >> 5, w1 = c1 >> 5;
  std::uint32_t firstMask = from(c0 & 31);
  const std::uint32_t lastMask = upto(c1 & 31);
  if (w0 == w1) firstMask &= lastMask;
  for (std::int64_t row = top; row < bottom; ++row) {
    const std::uint32_t* words = mask.row(static_cast<int>(row - image.top));
    if (words[w0] & firstMask) return true;
    for (int w = w0 + 1; w < w1; ++w) {
      if (words[w]) return true;
    }
    if (w1 != w0 && (words[w1] & lastMask)) return true;
  }
  return false;
}

}  // namespace tarn
