// The rectangle stage and the word-wise pixel stage of the collision tests,
// and the five collision commands. Between two frames only where one's
// rectangle starts relative to the other's matters: that offset is taken
// exactly in 64 bits, so coordinates anywhere in the 32-bit range compare
// without overflow, and once the rectangles are known to overlap it is
// smaller than a frame, so the rest is 32-bit arithmetic.
#include "graphics/collision.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "core/registry.h"
#include "graphics/buffer.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"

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

// The common part within one word of P, from P's word wp and Q's first
// word wq of the top row on: Q's word shifted right by s against P's,
// nothing carried, the columns past the last cut off by lastMask.
inline bool oneWordCollide(const std::uint32_t* wp, int strideP, const std::uint32_t* wq, int strideQ, int rows, int s,
                           std::uint32_t lastMask) {
  std::uint32_t any = 0;
  int r = 0;
  for (; r + 4 <= rows; r += 4, wp += 4 * strideP, wq += 4 * strideQ) {
    any |= (wp[0] & (wq[0] >> s)) | (wp[strideP] & (wq[strideQ] >> s)) | (wp[2 * strideP] & (wq[2 * strideQ] >> s)) |
           (wp[3 * strideP] & (wq[3 * strideQ] >> s));
    if (any & lastMask) return true;
  }
  for (; r < rows; ++r, wp += strideP, wq += strideQ) any |= wp[0] & (wq[0] >> s);
  return (any & lastMask) != 0;
}

// Where two overlapping rectangles meet, in the terms of the pixel stage.
struct Common {
  bool aFirst;     // P, the frame that starts further left, is a
  int c0, c1;      // P's columns of the common part
  int rowP, rowQ;  // each frame's row at its top
  int rows;
};

bool pixelsCollide(const CollisionMask& maskA, const CollisionMask& maskB, const Common& common) {
  const CollisionMask& maskP = common.aFirst ? maskA : maskB;
  const CollisionMask& maskQ = common.aFirst ? maskB : maskA;
  const int c0 = common.c0, c1 = common.c1;
  const int firstWord = c0 >> 5;
  const int words = (c1 >> 5) - firstWord + 1;
  const int s = c0 & 31;
  const std::uint32_t lastMask = upto(c1 & 31);
  const int wordsQ = maskQ.wordsPerRow;
  const int rowP = common.rowP, rowQ = common.rowQ;
  const int rows = common.rows;

  // The common part within one word of P, as with every sprite up to 32
  // pixels wide: Q's first word shifted right by s against it, nothing
  // carried. Plain words do this with less setting up than SSE lanes.
  if (words == 1) return oneWordCollide(maskP.row(rowP) + firstWord, maskP.wordsPerRow, maskQ.row(rowQ), wordsQ, rows, s, lastMask);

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

// Frame a at (ax, ay) against frame b at (bx, by). With (dx, dy) where b's
// rectangle starts relative to a's, they are apart when dx >= a's width or
// dx <= -(b's width), likewise for dy; P is a when dx >= 0 (a tie goes to
// a), and the common part's columns and rows follow from dx and dy alone.
inline bool collideFrames(Buffer& a, int ax, int ay, Buffer& b, int bx, int by, bool overlapOnly) {
  const std::int64_t dx = (std::int64_t{bx} - b.handleX()) - (std::int64_t{ax} - a.handleX());
  const std::int64_t dy = (std::int64_t{by} - b.handleY()) - (std::int64_t{ay} - a.handleY());
  const int wA = a.width(), hA = a.height(), wB = b.width(), hB = b.height();
  if (dx >= wA || dx <= -std::int64_t{wB} || dy >= hA || dy <= -std::int64_t{hB}) return false;
  if (overlapOnly) return true;
  const CollisionMask& maskA = a.ensureMask();
  const CollisionMask& maskB = b.ensureMask();
  // Now |dx| and |dy| are below a frame's size.
  const int x = static_cast<int>(dx), y = static_cast<int>(dy);
  const bool aFirst = x >= 0;
  const int c0 = aFirst ? x : -x;
  const int widthP = aFirst ? wA : wB, widthQ = aFirst ? wB : wA;
  const int rowA = y >= 0 ? y : 0, rowB = y >= 0 ? 0 : -y;
  Common common;
  common.aFirst = aFirst;
  common.c0 = c0;
  common.c1 = std::min(widthP, c0 + widthQ) - 1;
  common.rowP = aFirst ? rowA : rowB;
  common.rowQ = aFirst ? rowB : rowA;
  common.rows = std::min(hA - rowA, hB - rowB);
  return pixelsCollide(maskA, maskB, common);
}

}  // namespace

bool framesCollide(Buffer& a, int ax, int ay, Buffer& b, int bx, int by, bool overlapOnly) {
  return collideFrames(a, ax, ay, b, bx, by, overlapOnly);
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

namespace tarn::gfx {

int ImagesOverlap(int image1, int x1, int y1, int image2, int x2, int y2) {
  Image* a = checkedImage(image1);
  Image* b = checkedImage(image2);
  if (!a || !b) return 0;
  return collideFrames(a->buffer(0), x1, y1, b->buffer(0), x2, y2, true) ? 1 : 0;
}

namespace {

// The command with every check and stage, for whatever the inline path of
// ImagesCollide does not take: a refused handle or frame (an error in debug
// mode), a mask not built yet, coordinates far enough apart to need 64 bits,
// a common part wider than one word. Out of line, so that the usual call
// keeps no registers for it.
[[gnu::noinline]] int imagesCollideFully(int image1, int x1, int y1, int frame1, int image2, int x2, int y2,
                                         int frame2) {
  Image* a = checkedImage(image1, frame1);
  Image* b = checkedImage(image2, frame2);
  if (!a || !b) return 0;
  return collideFrames(a->buffer(frame1), x1, y1, b->buffer(frame2), x2, y2, false) ? 1 : 0;
}

// The pixel stage of collideFrames for a common part wider than one word,
// out of line for the same reason.
[[gnu::noinline]] int wideCollide(const CollisionMask& maskA, const CollisionMask& maskB, int dx, int dy, int wA,
                                  int hA, int wB, int hB) {
  const bool aFirst = dx >= 0;
  const int c0 = aFirst ? dx : -dx;
  const int rowA = dy >= 0 ? dy : 0, rowB = dy >= 0 ? 0 : -dy;
  Common common;
  common.aFirst = aFirst;
  common.c0 = c0;
  common.c1 = std::min(aFirst ? wA : wB, c0 + (aFirst ? wB : wA)) - 1;
  common.rowP = aFirst ? rowA : rowB;
  common.rowQ = aFirst ? rowB : rowA;
  common.rows = std::min(hA - rowA, hB - rowB);
  return pixelsCollide(maskA, maskB, common) ? 1 : 0;
}

// The frame a live handle and a frame number in range name, else null: the
// inline half of checkedImage, which leaves refusing to the full path.
inline Buffer* liveFrame(int handle, int frame) {
  const auto address = static_cast<std::uint32_t>(handle);
  auto* image = reinterpret_cast<Image*>(static_cast<std::uintptr_t>(address));
  if (imageTable::slots[imageTable::slotOf(address)] != image || !image) return nullptr;
  if (static_cast<unsigned>(frame) >= static_cast<unsigned>(image->frameCount())) return nullptr;
  return &image->buffer(frame);
}

}  // namespace

namespace {

using CollideCommand = int (*)(int, int, int, int, int, int, int, int);

// A game calls ImagesCollide for pairs of sprites frame after frame, nearly
// always small frames whose rectangles are apart or meet within one word of
// a mask row: that case runs here with no call and no 64-bit arithmetic, and
// gives what collideFrames gives; anything else goes to Full, the full path.
template <CollideCommand Full>
inline int imagesCollideInline(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2) {
  Buffer* a = liveFrame(image1, frame1);
  Buffer* b = liveFrame(image2, frame2);
  if (!a || !b) [[unlikely]] return Full(image1, x1, y1, frame1, image2, x2, y2, frame2);
  // Coordinates and handle points within 2^29 of 0 (each biased value
  // below 2^30, and so is their OR), as a game's are: where b's rectangle
  // starts relative to a's is then exact in 32 bits. Others take 64.
  const int hxA = a->handleX(), hyA = a->handleY(), hxB = b->handleX(), hyB = b->handleY();
  constexpr std::uint32_t kBias = 1u << 29;
  const auto biased = [](int v) { return static_cast<std::uint32_t>(v) + kBias; };
  if ((biased(x1) | biased(y1) | biased(x2) | biased(y2) | biased(hxA) | biased(hyA) | biased(hxB) | biased(hyB)) >=
      2 * kBias) [[unlikely]] {
    return Full(image1, x1, y1, frame1, image2, x2, y2, frame2);
  }
  const int dx = (x2 - hxB) - (x1 - hxA), dy = (y2 - hyB) - (y1 - hyA);
  const int wA = a->width(), hA = a->height(), wB = b->width(), hB = b->height();
  // -wB < dx < wA as one unsigned compare: sides are at least 1 and far
  // below 2^31, so the range's length fits and nothing outside it wraps in.
  if (static_cast<std::uint32_t>(dx) + static_cast<std::uint32_t>(wB - 1) >= static_cast<std::uint32_t>(wA + wB - 1) ||
      static_cast<std::uint32_t>(dy) + static_cast<std::uint32_t>(hB - 1) >= static_cast<std::uint32_t>(hA + hB - 1)) {
    return 0;
  }
  const CollisionMask* maskA = a->mask();
  const CollisionMask* maskB = b->mask();
  if (!maskA || !maskB) [[unlikely]] return Full(image1, x1, y1, frame1, image2, x2, y2, frame2);
  if ((maskA->wordsPerRow | maskB->wordsPerRow) != 1) return wideCollide(*maskA, *maskB, dx, dy, wA, hA, wB, hB);
  // Frames up to 32 pixels wide, one mask word a row, so the rows of each
  // follow one another: pixelsCollide's first case, P's word against Q's
  // shifted right by s, the columns past c1 cut off, row by row.
  const bool aFirst = dx >= 0;
  const int s = aFirst ? dx : -dx;
  const int c1 = std::min(aFirst ? wA : wB, s + (aFirst ? wB : wA)) - 1;
  const int rowA = dy > 0 ? dy : 0, rowB = dy > 0 ? 0 : -dy;
  const std::uint32_t* rowsA = maskA->words.data() + rowA;
  const std::uint32_t* rowsB = maskB->words.data() + rowB;
  const std::uint32_t* wp = aFirst ? rowsA : rowsB;
  const std::uint32_t* wq = aFirst ? rowsB : rowsA;
  const int rows = std::min(hA - rowA, hB - rowB);
  const std::uint32_t keep = upto(c1);
  if (rows < 4) {
    for (int r = 0; r < rows; ++r) {
      if (wp[r] & (wq[r] >> s) & keep) return 1;
    }
    return 0;
  }
  // Four rows a step, the rows being consecutive words; the ragged end is
  // one more step over the last four rows (a row tested twice answers the
  // same).
  const __m128i count = _mm_cvtsi32_si128(s);
  const __m128i keepv = _mm_set1_epi32(static_cast<int>(keep));
  const auto fourRows = [&](int r) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wp + r));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wq + r));
    return anyBit(_mm_and_si128(_mm_and_si128(p, _mm_srl_epi32(q, count)), keepv));
  };
  int r = 0;
  for (; r + 4 <= rows; r += 4) {
    if (fourRows(r)) return 1;
  }
  return r < rows && fourRows(rows - 4) ? 1 : 0;
}

}  // namespace

int ImagesCollide(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2) {
  return imagesCollideInline<imagesCollideFully>(image1, x1, y1, frame1, image2, x2, y2, frame2);
}

int ImagesCollideDirect(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2) {
  return imagesCollideInline<&CommandWrapper<&imagesCollideFully>::call>(image1, x1, y1, frame1, image2, x2, y2, frame2);
}

int RectsOverlap(int x1, int y1, int width1, int height1, int x2, int y2, int width2, int height2) {
  const std::int64_t l1 = x1, t1 = y1, l2 = x2, t2 = y2;
  return l2 < l1 + width1 && l1 < l2 + width2 && t2 < t1 + height1 && t1 < t2 + height2 ? 1 : 0;
}

int ImageRectOverlap(int image, int x, int y, int rectX, int rectY, int rectWidth, int rectHeight) {
  Image* img = checkedImage(image);
  if (!img) return 0;
  return frameRectCollide(img->buffer(0), x, y, rectX, rectY, rectWidth, rectHeight, true) ? 1 : 0;
}

int ImageRectCollide(int image, int x, int y, int frame, int rectX, int rectY, int rectWidth, int rectHeight) {
  Image* img = checkedImage(image, frame);
  if (!img) return 0;
  return frameRectCollide(img->buffer(frame), x, y, rectX, rectY, rectWidth, rectHeight, false) ? 1 : 0;
}

}  // namespace tarn::gfx
