#include "host/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/host.h"
#include "support/recording_debugger.h"

namespace tarn {
namespace {

TEST(TimerPeriod, WholeMillisecondsClampedToOne) {
  EXPECT_EQ(Timer::periodForHertz(60), 16);
  EXPECT_EQ(Timer::periodForHertz(1000), 1);
  EXPECT_EQ(Timer::periodForHertz(1), 1000);
  EXPECT_EQ(Timer::periodForHertz(5000), 1);
  EXPECT_EQ(Timer::periodForHertz(-60), 1);
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
  }
  void TearDown() override {
    Host::destroy(host_);
    selectHostPlatform("");
  }
  testing::RecordingDebugger debugger_;
  Host* host_ = nullptr;
};

TEST_F(TimerTest, EachWaitTakesTheTicksSinceTheLast) {
  Timer* timer = host_->createTimer(100);
  EXPECT_GE(timer->wait(), 1);
  EXPECT_GE(timer->wait(), 1) << "a second wait takes the next tick";
  // Three periods spent elsewhere come back at the next wait (a loaded
  // machine may add more, never fewer).
  std::this_thread::sleep_for(std::chrono::milliseconds(35));
  EXPECT_GE(timer->wait(), 3);
}

TEST_F(TimerTest, SixtyHertzTicksAboutSixtyTwoTimesASecond) {
  Timer* timer = host_->createTimer(60);
  EXPECT_EQ(timer->periodMs(), 16);
  timer->wait();
  int ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) ticks += timer->wait();
  // Ticks follow the clock, not the waits: one per 16 ms of the time spent.
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NEAR(ticks, elapsedMs / 16.0, 2.0);
}

TEST_F(TimerTest, FreeingTwiceIsHarmlessAndTheHostFreesTheRest) {
  Timer* freed = host_->createTimer(50);
  host_->createTimer(30);
  EXPECT_TRUE(host_->ownsTimer(freed));
  host_->freeTimer(freed);
  EXPECT_FALSE(host_->ownsTimer(freed));
  host_->freeTimer(freed);
  host_->freeTimer(nullptr);
  // TearDown destroys the host with one timer still alive.
}

}  // namespace
}  // namespace tarn
