// A display's beam, modelled from its refresh rate: frames start at fixed
// intervals of the monotonic clock, each drawing the visible lines and then
// a blanking interval of a twentieth more (about what the VESA timings have).
// Waiting for the vertical blank and the scan line come from it wherever the
// display library offers no such query. Header-only, so that display
// backends outside the graphics library can use it.
#pragma once

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

namespace tarn::display {

class VerticalBlankClock {
 public:
  VerticalBlankClock(int refreshHz, int visibleLines) {
    // A display that reports no rate is taken as the common 60 Hz.
    const int hz = refreshHz > 0 && refreshHz <= 1000 ? refreshHz : 60;
    periodNs_ = 1000000000LL / hz;
    visibleLines_ = std::max(visibleLines, 1);
    totalLines_ = visibleLines_ + std::max(visibleLines_ / 20, 2);
  }

  // The line being drawn now, or -1 inside the blank.
  int scanLine() const {
    const int line = static_cast<int>(nowNs() % periodNs_ * totalLines_ / periodNs_);
    return line < visibleLines_ ? line : -1;
  }
  bool inBlank() const { return scanLine() < 0; }

  // Sleeps until the next start of a blank (the one after the current one
  // when called inside a blank).
  void waitForBlank() const {
    const std::int64_t now = nowNs();
    const std::int64_t blankOffset = periodNs_ * visibleLines_ / totalLines_;
    std::int64_t target = now - now % periodNs_ + blankOffset;
    if (target <= now) target += periodNs_;
    timespec ts{static_cast<time_t>(target / 1000000000LL), static_cast<long>(target % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }

  std::int64_t periodNs() const { return periodNs_; }
  int totalLines() const { return totalLines_; }
  int visibleLines() const { return visibleLines_; }

  static std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  }

 private:
  std::int64_t periodNs_;
  int visibleLines_;
  int totalLines_;
};

}  // namespace tarn::display
