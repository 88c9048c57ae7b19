// Feeds carry decoded audio from the feeder thread to the mixer. Streams,
// songs and CD tracks are decoded ahead into a ring of float frames, so the
// mixing thread never waits on a file, a codec or a synthesiser; it only
// copies frames out. A restart empties the ring and has the feeder rewind
// the decoder; chunks decoded before the restart are recognised by their
// generation and dropped, so nothing of the old position is ever heard.
//
// Ending never waits for ever on the feeder: it is asked to stop before it
// starts on any further feed, and when a decoder call does not come back, the
// end of the run goes on without it after a bounded wait (the thread, holding
// what it works on, is left to the end of the process).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/soundlib/decoder.h"

namespace tarn::soundlib {

class Feeder;
struct FeederState;

class Feed {
 public:
  // About three quarters of a second at 44100 Hz: enough to ride out a busy
  // machine, small enough that a restart costs little.
  static constexpr int kCapacityFrames = 32768;
  static constexpr int kChunkFrames = 2048;

  explicit Feed(std::unique_ptr<Decoder> decoder);
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  int channels() const { return channels_; }
  int rateHz() const { return rateHz_; }

  // Mixer side. Copies up to frames frames out of the ring and consumes them;
  // ended tells that no frame will ever follow (until a restart).
  int pull(float* out, int frames, bool& ended);
  // For offline mixing: waits until the ring holds frames frames, the
  // decoder has reached the end, or timeout has passed.
  void waitForData(int frames, std::chrono::milliseconds timeout);

  // Program side: empties the ring and has the decoder start over.
  void restart();

  // Feeder side: one unit of work (a rewind or a decoded chunk); false when
  // there was nothing to do.
  bool fillStep();

 private:
  friend class Feeder;

  bool endedLocked() const { return count_ == 0 && decoderEnded_ && !rewindWanted_; }

  std::unique_ptr<Decoder> decoder_;  // used by the feeder thread only
  const int channels_;
  const int rateHz_;
  std::vector<float> chunk_;          // the feeder's decoding buffer

  std::mutex mutex_;
  std::condition_variable dataReady_;
  std::vector<float> ring_;
  int readFrame_ = 0;
  int count_ = 0;
  bool decoderEnded_ = false;
  bool rewindWanted_ = false;
  std::uint32_t generation_ = 0;
  std::weak_ptr<FeederState> feeder_;  // set by Feeder::add
};

// What the feeder thread shares with its owner and the feeds. The thread
// holds it too, so it outlives a Feeder that stopped waiting for the thread.
struct FeederState {
  void wake();

  std::mutex mutex;
  std::condition_variable wakeUp;
  std::condition_variable finished;
  std::vector<std::shared_ptr<Feed>> feeds;
  bool woken = false;
  bool quit = false;
  bool done = false;
};

// The thread that keeps every feed's ring filled.
class Feeder {
 public:
  // How long the destructor waits for the thread to finish the decoder call
  // under way. Decoding a chunk takes milliseconds; only a decoder that
  // never returns makes it wait the whole time.
  static constexpr std::chrono::milliseconds kDefaultStopWait{3000};

  explicit Feeder(std::chrono::milliseconds stopWait = kDefaultStopWait);
  // Stops the thread; waits at most stopWait for it, then goes on without it.
  ~Feeder();
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  void add(const std::shared_ptr<Feed>& feed);
  // After remove the feeder no longer starts work on the feed; work already
  // under way keeps the feed alive until it ends.
  void remove(const Feed* feed);
  // Asks for a pass now rather than at the next tick. Any thread.
  void wake();

 private:
  static void run(const std::shared_ptr<FeederState>& state);

  std::chrono::milliseconds stopWait_;
  std::shared_ptr<FeederState> state_;
  std::thread thread_;
};

}  // namespace tarn::soundlib
