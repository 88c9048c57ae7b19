// A periodic timer: a thread of its own ticks at the period on absolute
// deadlines of the monotonic clock, and wait() sleeps in the kernel until at
// least one tick has come since the last wait.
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

  Host& host_;
  const int periodMs_;
  std::atomic<std::int32_t> ticks_{0};
  std::int32_t lastTicks_ = 0;
  std::mutex mutex_;
  std::condition_variable signal_;
  bool signalled_ = false;  // the auto-reset event
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarn
