// Rate conversion for one source: frames arrive at the source's rate, and
// output frames are taken at a step of (source rate / output rate), with
// four-point cubic Hermite (Catmull-Rom) interpolation between them. That is
// far cleaner than linear interpolation for pitched-up effects and costs a
// handful of multiplications per frame; at a step of exactly 1 it returns the
// source frames unchanged.
//
// The resampler keeps a window of source frames: index 0 is the frame before
// the current position's frame, so the four frames around any position up to
// the end of a block are at hand. Frames come from a pull function, which is
// how samples (read from memory, looping in place), feeds (read from a ring)
// and CD tracks (read from a decoder) share one interpolator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarn::soundlib {

class Resampler {
 public:
  // Positions are 32.32 fixed point: exact over hours of playback and cheap
  // to split into frame and fraction.
  static constexpr int kFractionBits = 32;

  // maxFrames: the most output frames asked for at once; maxStep: the largest
  // step, as a whole number of source frames per output frame.
  Resampler(int maxFrames, int maxStep) : capacityFrames_(maxFrames * maxStep + 8) {}

  // Starts over with a source of channels channels (1 or 2), with one frame of
  // silence before its first frame.
  void reset(int channels) {
    channels_ = channels;
    if (window_.size() < static_cast<std::size_t>(capacityFrames_) * 2) {
      window_.assign(static_cast<std::size_t>(capacityFrames_) * 2, 0.0f);
    }
    std::fill_n(window_.begin(), channels_, 0.0f);
    have_ = 1;
    position_ = std::uint64_t{1} << kFractionBits;
    ended_ = false;
    endAt_ = 0;
  }

  void setStep(std::uint64_t step) { step_ = step; }
  std::uint64_t step() const { return step_; }
  int channels() const { return channels_; }

  // True once every frame of an ended source has been passed.
  bool finished() const { return ended_ && frameIndex(position_) >= endAt_; }

  // Gathers the source frames that n output frames need and returns how many
  // output frames can be made (fewer when the source is starved or ends).
  // pull(float* out, int frames, bool& ended) -> frames written.
  template <typename Pull>
  int prepare(int n, Pull&& pull) {
    if (n <= 0 || finished()) return 0;
    const int need = frameIndex(position_ + static_cast<std::uint64_t>(n - 1) * step_) + 3;
    if (need > have_ && !ended_) {
      have_ += pull(window_.data() + static_cast<std::size_t>(have_) * channels_, need - have_, ended_);
      if (ended_) endAt_ = have_;
    }
    if (ended_ && have_ < need) {
      // Past the end the interpolator sees silence, so the last frames fade
      // out through it instead of meeting stale data.
      std::fill(window_.begin() + static_cast<std::ptrdiff_t>(have_) * channels_,
                window_.begin() + static_cast<std::ptrdiff_t>(need) * channels_, 0.0f);
      have_ = need;
    }
    int count = n;
    if (have_ < need) count = outputsBefore(have_ - 2);
    if (ended_) count = std::min(count, outputsBefore(endAt_));
    return std::max(count, 0);
  }

  // Makes count output frames (count from prepare) and hands each to
  // sink(i, left, right); a mono source gives the same value for both.
  template <typename Sink>
  void produce(int count, Sink&& sink) {
    const float* w = window_.data();
    std::uint64_t p = position_;
    const std::uint64_t step = step_;
    if (step == std::uint64_t{1} << kFractionBits && static_cast<std::uint32_t>(p) == 0) {
      // At the source's own rate every output lands on a source frame, where
      // the interpolation would give that frame unchanged.
      const int at = frameIndex(p);
      if (channels_ == 1) {
        for (int i = 0; i < count; ++i) sink(i, w[at + i], w[at + i]);
      } else {
        for (int i = 0; i < count; ++i) sink(i, w[2 * (at + i)], w[2 * (at + i) + 1]);
      }
      p += static_cast<std::uint64_t>(count) << kFractionBits;
    } else if (channels_ == 1) {
      for (int i = 0; i < count; ++i) {
        const int at = frameIndex(p);
        const float v = hermite(w[at - 1], w[at], w[at + 1], w[at + 2], fraction(p));
        sink(i, v, v);
        p += step;
      }
    } else {
      for (int i = 0; i < count; ++i) {
        // Both sides in the lanes of one vector: half the work of two calls.
        const float* f = w + 2 * frameIndex(p);
        const Lanes y = hermite(Lanes{f[-2], f[-1], 0, 0}, Lanes{f[0], f[1], 0, 0}, Lanes{f[2], f[3], 0, 0},
                                Lanes{f[4], f[5], 0, 0}, fraction(p));
        sink(i, y[0], y[1]);
        p += step;
      }
    }
    position_ = p;
    compact();
  }

 private:
  static int frameIndex(std::uint64_t position) { return static_cast<int>(position >> kFractionBits); }

  // Four floats in one SSE register; GCC's vector extension keeps the
  // arithmetic readable.
  typedef float Lanes __attribute__((vector_size(16)));

  // The fraction of a position as a float in [0, 1), from its top 24 bits
  // (a signed conversion, which SSE does in one instruction).
  static float fraction(std::uint64_t position) {
    constexpr float kScale = 1.0f / static_cast<float>(1u << 24);
    return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> 8)) * kScale;
  }

  template <typename T>
  static T hermite(T xm1, T x0, T x1, T x2, float t) {
    const T c1 = 0.5f * (x1 - xm1);
    const T c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const T c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
  }

  // How many outputs from the current position land on frames below limit.
  int outputsBefore(int limit) const {
    const std::uint64_t bound = static_cast<std::uint64_t>(std::max(limit, 0)) << kFractionBits;
    if (bound <= position_) return 0;
    return static_cast<int>((bound - position_ + step_ - 1) / step_);
  }

  // Drops the frames behind the current one's predecessor.
  void compact() {
    const int drop = frameIndex(position_) - 1;
    if (drop <= 0) return;
    const int keep = std::max(have_ - drop, 0);
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(drop) * channels_,
                static_cast<std::size_t>(keep) * channels_, window_.begin());
    have_ = keep;
    position_ -= static_cast<std::uint64_t>(drop) << kFractionBits;
    endAt_ -= drop;
  }

  int capacityFrames_;
  std::vector<float> window_;
  int channels_ = 1;
  int have_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t step_ = std::uint64_t{1} << kFractionBits;
  bool ended_ = false;
  int endAt_ = 0;  // with ended_: the first window frame after the source's last
};

}  // namespace tarn::soundlib
