#include "host/timer.h"

#include <time.h>

#include <chrono>

namespace tarn {

namespace {
void addMs(timespec& t, std::int64_t ms) {
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
}

std::int64_t nsBetween(const timespec& from, const timespec& to) {
  return (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}
}  // namespace

int Timer::periodForHertz(int hertz) {
  const int period = 1000 / hertz;
  return period < 1 ? 1 : period;
}

namespace {

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

Timer::Timer(Host& host, int hertz) : host_(host), periodMs_(periodForHertz(hertz)), startNs_(monotonicNs()) {
  thread_ = std::thread([this] { run(); });
}

Timer::~Timer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_.notify_all();
  thread_.join();
}

bool Timer::catchUp() {
  const auto due = static_cast<std::int32_t>((monotonicNs() - startNs_) / (static_cast<std::int64_t>(periodMs_) * 1000000LL));
  if (due - ticks_.load() <= 0) return false;
  ticks_.store(due);
  return true;
}

void Timer::run() {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(startNs_ / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(startNs_ % 1000000000LL);
  std::unique_lock lock(mutex_);
  for (;;) {
    addMs(deadline, periodMs_);
    // Sleep until the absolute deadline; the wait also ends when the timer is
    // being destroyed, so destruction never waits a whole period.
    const auto until = std::chrono::steady_clock::time_point(
        std::chrono::seconds(deadline.tv_sec) + std::chrono::nanoseconds(deadline.tv_nsec));
    if (signal_.wait_until(lock, until, [this] { return stopping_; })) return;
    // A late thread (a loaded machine, a suspended process) counts every period
    // that has passed, as a steady clock would have, without a burst of wakes.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t late = nsBetween(deadline, now) / (static_cast<std::int64_t>(periodMs_) * 1000000LL);
    if (late < 0) late = 0;
    addMs(deadline, late * periodMs_);
    if (catchUp()) {
      signalled_ = true;
      signal_.notify_all();
    }
  }
}

int Timer::wait() {
  std::unique_lock lock(mutex_);
  if (catchUp()) signalled_ = true;
  while (!signalled_) {
    signal_.wait_for(lock, std::chrono::milliseconds(1000));
  }
  signalled_ = false;
  const std::int32_t n = ticks_.load() - lastTicks_;
  lastTicks_ += n;
  return n;
}

}  // namespace tarn
