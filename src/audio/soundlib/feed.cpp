// The feeder thread and the rings it fills.
#include "audio/soundlib/feed.h"

#include <algorithm>

namespace tarn::soundlib {

namespace {

// How long the feeder sleeps when no ring needs anything; the mixer wakes it
// sooner when a ring runs low.
constexpr auto kIdleTick = std::chrono::milliseconds(10);

}  // namespace

Feed::Feed(std::unique_ptr<Decoder> decoder)
    : decoder_(std::move(decoder)),
      channels_(decoder_->channels()),
      rateHz_(decoder_->rateHz()),
      chunk_(static_cast<std::size_t>(kChunkFrames) * 2),
      ring_(static_cast<std::size_t>(kCapacityFrames) * channels_) {}

int Feed::pull(float* out, int frames, bool& ended) {
  int taken = 0;
  bool low = false;
  {
    std::lock_guard lock(mutex_);
    taken = std::min(frames, count_);
    for (int done = 0; done < taken;) {
      const int run = std::min(taken - done, kCapacityFrames - readFrame_);
      std::copy_n(ring_.data() + static_cast<std::size_t>(readFrame_) * channels_,
                  static_cast<std::size_t>(run) * channels_, out + static_cast<std::size_t>(done) * channels_);
      readFrame_ = (readFrame_ + run) % kCapacityFrames;
      done += run;
    }
    count_ -= taken;
    ended = endedLocked();
    low = !decoderEnded_ && count_ < kCapacityFrames / 2;
  }
  if (low && feeder_) feeder_->wake();
  return taken;
}

void Feed::waitForData(int frames, std::chrono::milliseconds timeout) {
  frames = std::min(frames, kCapacityFrames);
  std::unique_lock lock(mutex_);
  // Once the decoder has ended nothing more will come, however few frames
  // the ring holds.
  dataReady_.wait_for(lock, timeout, [&] { return count_ >= frames || (decoderEnded_ && !rewindWanted_); });
}

void Feed::restart() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    readFrame_ = 0;
    count_ = 0;
    decoderEnded_ = false;
    rewindWanted_ = true;
  }
  if (feeder_) feeder_->wake();
}

bool Feed::fillStep() {
  std::uint32_t generation;
  bool rewind;
  {
    std::lock_guard lock(mutex_);
    rewind = rewindWanted_;
    rewindWanted_ = false;
    generation = generation_;
    if (!rewind && (decoderEnded_ || kCapacityFrames - count_ < kChunkFrames)) return false;
  }
  if (rewind) {
    const bool ok = decoder_->rewind();
    {
      std::lock_guard lock(mutex_);
      if (generation == generation_ && !ok) decoderEnded_ = true;
    }
    dataReady_.notify_all();
    return true;
  }
  const int got = decoder_->read(chunk_.data(), kChunkFrames);
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return true;
    if (got <= 0) {
      decoderEnded_ = true;
    } else {
      int writeFrame = (readFrame_ + count_) % kCapacityFrames;
      for (int done = 0; done < got;) {
        const int run = std::min(got - done, kCapacityFrames - writeFrame);
        std::copy_n(chunk_.data() + static_cast<std::size_t>(done) * channels_,
                    static_cast<std::size_t>(run) * channels_,
                    ring_.data() + static_cast<std::size_t>(writeFrame) * channels_);
        writeFrame = (writeFrame + run) % kCapacityFrames;
        done += run;
      }
      count_ += got;
    }
  }
  dataReady_.notify_all();
  return true;
}

Feeder::Feeder() : thread_([this] { run(); }) {}

Feeder::~Feeder() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wakeUp_.notify_all();
  thread_.join();
}

void Feeder::add(const std::shared_ptr<Feed>& feed) {
  feed->feeder_ = this;
  {
    std::lock_guard lock(mutex_);
    feeds_.push_back(feed);
  }
  wake();
}

void Feeder::remove(const Feed* feed) {
  std::lock_guard lock(mutex_);
  std::erase_if(feeds_, [feed](const std::shared_ptr<Feed>& f) { return f.get() == feed; });
}

void Feeder::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wakeUp_.notify_one();
}

void Feeder::run() {
  std::vector<std::shared_ptr<Feed>> feeds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      feeds = feeds_;
    }
    // One chunk per feed per pass, so a slow song never starves a stream.
    bool worked = false;
    for (const auto& feed : feeds) worked = feed->fillStep() || worked;
    feeds.clear();
    if (worked) continue;
    std::unique_lock lock(mutex_);
    wakeUp_.wait_for(lock, kIdleTick, [this] { return quit_ || woken_; });
    woken_ = false;
  }
}

}  // namespace tarn::soundlib
