// The feeder thread and the rings it fills.
#include "audio/soundlib/feed.h"

#include <algorithm>

namespace tarn::soundlib {

namespace {

// How long the feeder sleeps when no ring needs anything; the mixer wakes it
// sooner when a ring runs low.
constexpr auto kIdleTick = std::chrono::milliseconds(10);

}  // namespace

// decoder_ is read while channels_ and rateHz_ are initialised, so decoder must not be null;
// chunk_ has room for a chunk in stereo whatever the channel count.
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
    // The copy runs at most twice because the ring wraps: with readFrame_ three frames before the
    // end and five frames taken, three come from the end and two from index 0.
    for (int done = 0; done < taken;) {
      const int run = std::min(taken - done, kCapacityFrames - readFrame_);
      std::copy_n(ring_.data() + static_cast<std::size_t>(readFrame_) * channels_,
                  static_cast<std::size_t>(run) * channels_, out + static_cast<std::size_t>(done) * channels_);
      readFrame_ = (readFrame_ + run) % kCapacityFrames;
      done += run;
    }
    count_ -= taken;
    ended = endedLocked();
    // Below half full with the decoder still going, the feeder is asked for more.
    low = !decoderEnded_ && count_ < kCapacityFrames / 2;
  }
  if (low) {
    // The wake happens after the lock is released; a feeder that is gone leaves the weak pointer
    // empty and the wake is skipped.
    if (auto feeder = feeder_.lock()) feeder->wake();
  }
  return taken;
}

void Feed::waitForData(int frames, std::chrono::milliseconds timeout) {
  // Without the clamp a request larger than the ring could only end by timing out.
  frames = std::min(frames, kCapacityFrames);
  std::unique_lock lock(mutex_);
  // Once the decoder has ended nothing more will come, however few frames
  // the ring holds.
  dataReady_.wait_for(lock, timeout, [&] { return count_ >= frames || (decoderEnded_ && !rewindWanted_); });
}

void Feed::restart() {
  {
    std::lock_guard lock(mutex_);
    // A new generation makes a fillStep already decoding for the old position drop its chunk; the
    // rewind itself is left to the feeder thread.
    ++generation_;
    readFrame_ = 0;
    count_ = 0;
    decoderEnded_ = false;
    rewindWanted_ = true;
  }
  if (auto feeder = feeder_.lock()) feeder->wake();
}

bool Feed::fillStep() {
  std::uint32_t generation;
  bool rewind;
  {
    std::lock_guard lock(mutex_);
    rewind = rewindWanted_;
    rewindWanted_ = false;
    generation = generation_;
    // Nothing is read unless a whole chunk fits, so a chunk is never split or lost.
    if (!rewind && (decoderEnded_ || kCapacityFrames - count_ < kChunkFrames)) return false;
  }
  if (rewind) {
    // The decoder runs outside the mutex so pull is not held up by decoding.
    const bool ok = decoder_->rewind();
    {
      std::lock_guard lock(mutex_);
      // After a newer restart its own rewind is still pending, so this result is ignored.
      if (generation == generation_ && !ok) decoderEnded_ = true;
    }
    dataReady_.notify_all();
    return true;
  }
  const int got = decoder_->read(chunk_.data(), kChunkFrames);
  {
    std::lock_guard lock(mutex_);
    // Returning true makes the feeder loop again at once and carry out the pending rewind.
    if (generation != generation_) return true;
    if (got <= 0) {
      decoderEnded_ = true;
    } else {
      // Writing starts count_ frames past readFrame_, wrapped into the ring.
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

void FeederState::wake() {
  {
    std::lock_guard lock(mutex);
    woken = true;
  }
  wakeUp.notify_one();
}

Feeder::Feeder(std::chrono::milliseconds stopWait)
    : stopWait_(stopWait), state_(std::make_shared<FeederState>()), thread_([state = state_] { run(state); }) {}

Feeder::~Feeder() {
  std::vector<std::shared_ptr<Feed>> dropped;
  std::unique_lock lock(state_->mutex);
  state_->quit = true;
  // Feeds leave the shared list under the lock, so the thread takes none after the quit; they are
  // released when this destructor returns.
  dropped.swap(state_->feeds);
  state_->wakeUp.notify_all();
  const bool stopped = state_->finished.wait_for(lock, stopWait_, [this] { return state_->done; });
  lock.unlock();
  if (stopped) {
    thread_.join();
  } else {
    // A decoder call that does not return: the thread keeps the state and
    // the feed it works on alive, and ends with the process.
    thread_.detach();
  }
}

void Feeder::add(const std::shared_ptr<Feed>& feed) {
  // feeder_ is set before the thread can see the feed, so a low pull wakes this feeder.
  feed->feeder_ = state_;
  {
    std::lock_guard lock(state_->mutex);
    state_->feeds.push_back(feed);
  }
  wake();
}

void Feeder::remove(const Feed* feed) {
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->feeds, [feed](const std::shared_ptr<Feed>& f) { return f.get() == feed; });
}

void Feeder::wake() { state_->wake(); }

void Feeder::run(const std::shared_ptr<FeederState>& state) {
  std::vector<std::shared_ptr<Feed>> feeds;
  const auto quitting = [&state] {
    std::lock_guard lock(state->mutex);
    return state->quit;
  };
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (state->quit) break;
      // Working on a copy keeps the state mutex free during decoding for add and remove.
      feeds = state->feeds;
    }
    // One chunk per feed per pass, so a slow song never starves a stream;
    // a stop is seen before the next feed's turn.
    bool worked = false;
    for (const auto& feed : feeds) {
      if (quitting()) break;
      worked = feed->fillStep() || worked;
    }
    feeds.clear();
    if (worked) continue;
    std::unique_lock lock(state->mutex);
    state->wakeUp.wait_for(lock, kIdleTick, [&state] { return state->quit || state->woken; });
    // A wake that came before the wait is consumed here once instead of being lost.
    state->woken = false;
  }
  feeds.clear();
  std::lock_guard lock(state->mutex);
  state->done = true;
  state->finished.notify_all();
}

}  // namespace tarn::soundlib
