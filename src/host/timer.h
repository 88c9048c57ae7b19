// A periodic timer: a thread of its own ticks at the period on absolute
// deadlines of the monotonic clock, and wait() sleeps in the kernel until at
// least one tick has come since the last wait. The count of ticks is the
// clock's (whole periods since the start), so a thread that a loaded machine
// has not yet run never makes a wait come short.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarn {

class Host;

class Timer {
 public:
  // A period below 1 ms (hertz above 1000, or negative) is clamped to 1 ms,
  // so that every timer ticks and wait() always returns. hertz 0 is the
  // caller's error to raise.
  Timer(Host& host, int hertz);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Blocks (in slices of 1000 ms) until the event is signalled, then takes all
  // ticks counted so far; gives their number.
  int wait();

  int periodMs() const { return periodMs_; }
  static int periodForHertz(int hertz);

 private:
  void run();
  // Brings the count up to the whole periods the clock has seen; called with
  // the lock held. Gives true when the count moved.
  bool catchUp();

  Host& host_;
  const int periodMs_;
  std::int64_t startNs_ = 0;  // monotonic clock at creation
  std::atomic<std::int32_t> ticks_{0};
  std::int32_t lastTicks_ = 0;
  std::mutex mutex_;
  std::condition_variable signal_;
  bool signalled_ = false;  // the auto-reset event
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarn
