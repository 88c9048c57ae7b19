// Masked drawing of image frames, the hot path of every game: each frame is
// drawn with the pixels equal to its mask pixel left out, exactly as
// Buffer::blit does it, but faster. A frame that is drawn again unchanged
// gets a run representation: per row, the spans that hold visible pixels,
// each either wholly visible (copied) or mixed (copied under a key compare
// of several pixels per step). Transparent stretches cost nothing. The runs
// belong to one state of the frame: its change count, its raw pixel copies
// and its mask pixel; any change sends the next draw back to the plain
// keyed copy, and the runs are rebuilt only when a draw finds the frame as
// the previous draw left it, so a frame drawn into before every draw never
// pays for them.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class Buffer;

class SpriteRuns {
 public:
  // Draws like target.blit(x, y, frame, srcX, srcY, width, height, false):
  // the same clipping, the same pixels, the same change count and mask
  // update on the target.
  void draw(Buffer& target, int x, int y, Buffer& frame, int srcX, int srcY, int width, int height);

  // Whether runs are held for the frame's current state (for tests).
  bool holdsRunsFor(const Buffer& frame) const;
  // Drops the runs; the next two draws work as for a changed frame.
  void reset();

  // Visible pixels between two spans closer than this are drawn as one
  // mixed span: a key compare over a short gap is cheaper than a new span.
  static constexpr int kMergeGap = 8;

 private:
  struct Key {
    std::uint32_t changeCount = 0;
    std::uint32_t rawCopies = 0;
    std::uint32_t maskPixel = 0;
    const std::uint8_t* pixels = nullptr;
    bool operator==(const Key&) const = default;
  };
  struct Span {
    std::int32_t start;
    std::int32_t end;  // exclusive
    bool mixed;
  };

  static Key keyOf(const Buffer& frame);
  void build(const Buffer& frame, const Key& key);

  bool valid_ = false;
  bool seen_ = false;
  Key key_;
  Key lastSeen_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> rowFirst_;  // spans of row y: [rowFirst_[y], rowFirst_[y + 1])
};

}  // namespace tarn
