// The rectangle stage and the word-wise pixel stage of the collision tests.
// Rectangles are computed in 64 bits, so coordinates anywhere in the 32-bit
// range compare without overflow.
#include "graphics/collision.h"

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
  for (std::int64_t row = top; row < bottom; ++row) {
    const std::uint32_t* rowP = maskP.row(static_cast<int>(row - p.top)) + firstWord;
    const std::uint32_t* rowQ = maskQ.row(static_cast<int>(row - q.top));
    std::uint32_t carry = 0;
    for (int i = 0; i < words; ++i) {
      // Q's words past its row hold nothing; only bits that the last-word
      // mask discards would come from them.
      const std::uint32_t qWord = i < wordsQ ? rowQ[i] : 0;
      std::uint32_t hit = rowP[i] & (s ? (qWord >> s) | carry : qWord);
      carry = s ? qWord << (32 - s) : 0;
      if (i == words - 1) hit &= lastMask;
      if (hit) return true;
    }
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
