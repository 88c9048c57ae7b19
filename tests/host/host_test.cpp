#include "host/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/null/null_host.h"
#include "support/recording_debugger.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

// Each call is logged as text in arrival order, so a test can check the whole sequence with one
// comparison.
class RecordingInput final : public InputDriver {
 public:
  void acquire() override { calls.push_back("acquire"); }
  void unacquire() override { calls.push_back("unacquire"); }
  void feedKeyPress(int code) override { calls.push_back("press " + std::to_string(code)); }
  void feedKeyRelease(int code) override { calls.push_back("release " + std::to_string(code)); }
  void feedMouseMove(int x, int y) override { calls.push_back("move " + std::to_string(x) + " " + std::to_string(y)); }
  void feedButtonPress(int b) override { calls.push_back("down " + std::to_string(b)); }
  void feedButtonRelease(int b) override { calls.push_back("up " + std::to_string(b)); }
  void feedWheel(int d) override { calls.push_back("wheel " + std::to_string(d)); }
  std::vector<std::string> calls;
};

// Its 640 by 480 size is the bound that fed mouse coordinates are clamped to in the mouse tests.
class FixedGraphics final : public GraphicsDevice {
 public:
  int width() const override { return 640; }
  int height() const override { return 480; }
  void saveSurfaces() override {}
  void restoreSurfaces() override {}
  void paintWindow() override { ++paints; }
  int paints = 0;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform is selected before Host::make, and the message box answers yes, so a close with
    // a prompt ends the program unless a test changes the answer.
    selectHostPlatform("null");
    NullHostPlatform::setMessageBoxAnswer(true);
    host_ = Host::make(nullptr, "args", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    platform_ = NullHostPlatform::current();
  }
  void TearDown() override {
    Host::destroy(host_);
    selectHostPlatform("");
  }
  // One value goes into scanCode, x, button and delta together, so one helper serves every event
  // kind and each test passes only the value its kind needs.
  void inject(HostEvent::Kind kind, int a = 0, int b = 0, bool repeat = false) {
    HostEvent e;
    e.kind = kind;
    e.scanCode = a;
    e.x = a;
    e.y = b;
    e.button = a;
    e.delta = a;
    e.repeat = repeat;
    platform_->inject(e);
  }
  RecordingInput* openInput() {
    // The cast holds because the factory here only ever builds a RecordingInput; the result is
    // null when an input driver is already open.
    return static_cast<RecordingInput*>(host_->openInput([] { return std::make_unique<RecordingInput>(); }));
  }
  FixedGraphics* openGraphics() {
    return static_cast<FixedGraphics*>(host_->openGraphics([] { return std::make_unique<FixedGraphics>(); }));
  }

  testing::RecordingDebugger debugger_;
  Host* host_ = nullptr;
  NullHostPlatform* platform_ = nullptr;
};

TEST_F(HostTest, OnlyOneHostAtATimeAndTheWindowIsNamed) {
  testing::RecordingDebugger other;
  // A second host can't be made while one exists, even with another debugger.
  EXPECT_EQ(Host::make(nullptr, "", &other, 0), nullptr);
  EXPECT_EQ(currentHost(), host_);
  EXPECT_EQ(platform_->windowTitle, "Tarn Runtime Window");
  EXPECT_FALSE(platform_->topMost);
}

TEST_F(HostTest, PumpOnAnEmptyQueueReturnsAtOnce) {
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(HostTest, PauseFromAnotherThreadBlocksUntilResumed) {
  std::thread caller([] {
    // A stop from another thread pauses the pump, which then blocks until asyncRun arrives 100 ms
    // later; the check allows 90 ms for clock granularity.
    runtimeGetRuntime()->asyncStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    runtimeGetRuntime()->asyncRun();
  });
  const auto start = Clock::now();
  // The first pump may run before the request arrives; pump until resumed.
  while (debugger_.count("resume") == 0) ASSERT_TRUE(host_->pumpEvents());
  caller.join();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause", "resume"}));
  EXPECT_FALSE(Host::paused());
}

TEST_F(HostTest, EndWhilePausedMakesThePumpReturnFalseSilently) {
  // The pause request makes the pump block; asyncEnd from the other thread ends it with false and
  // no "resume" event, and later pumps stay false.
  host_->postMessage(kMsgPauseRequest);
  std::thread caller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runtimeGetRuntime()->asyncEnd();
  });
  EXPECT_FALSE(host_->pumpEvents());
  caller.join();
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause"}));
  EXPECT_FALSE(host_->pumpEvents());
}

TEST_F(HostTest, RepeatedPauseAndResumeRequestsAreIgnored) {
  // A resume while running and a second pause while paused each add nothing, leaving exactly one
  // pause and one resume.
  host_->postMessage(kMsgResumeRequest);  // not paused: ignored
  EXPECT_TRUE(host_->pumpEvents());
  host_->postMessage(kMsgPauseRequest);
  host_->postMessage(kMsgPauseRequest);  // already paused: ignored
  host_->postMessage(kMsgResumeRequest);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(HostTest, ErrorWhilePausedReportsWithoutAnotherPause) {
  // suspend records the only "pause"; the error is recorded without pausing again, and the halt
  // after it records nothing.
  host_->suspend();
  host_->reportError("boom");
  host_->reportHalt("ignored");
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause", "error: boom"}));
  EXPECT_FALSE(host_->pumpEvents());
}

TEST_F(HostTest, AReportPausesFirstWhenRunning) {
  host_->reportHalt("Program has ended");
  // The debugger is detached before the pause, so the pause is not reported.
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Program has ended"}));
  // The report leaves the host paused and the program ended, so pumping returns false.
  EXPECT_TRUE(Host::paused());
  EXPECT_FALSE(host_->pumpEvents());
}

TEST_F(HostTest, DelayPumpsAtLeastOnceAndThenEvery100Ms) {
  int before = platform_->polls;
  // Zero and negative delays each poll exactly once.
  EXPECT_TRUE(host_->delayMs(0));
  EXPECT_EQ(platform_->polls - before, 1);
  EXPECT_TRUE(host_->delayMs(-50));
  EXPECT_EQ(platform_->polls - before, 2);

  before = platform_->polls;
  const auto start = Clock::now();
  EXPECT_TRUE(host_->delayMs(250));
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The clock counts whole milliseconds, so the wait may start late in one.
  EXPECT_GE(elapsedMs, 249);
  // Slices of 100, 100 and 50 ms: a pump before each and one at the end; a
  // slow machine may oversleep a slice, but never goes 100 ms without a pump.
  const int pumps = platform_->polls - before;
  EXPECT_LE(pumps, 4);
  // For example, 260 ms elapsed requires at least 2 pumps and at most 4.
  EXPECT_GE(pumps, elapsedMs / 100) << elapsedMs << " ms";
}

TEST_F(HostTest, ClosePromptCancelKeepsTheProgramRunning) {
  // A non-empty prompt makes a close event ask through a message box; the caption goes to the
  // window.
  host_->setTitle("My Game", "Really quit?");
  EXPECT_EQ(platform_->caption, "My Game");
  NullHostPlatform::setMessageBoxAnswer(false);
  inject(HostEvent::Kind::close);
  // With the answer set to no, the close is cancelled: the pump returns true and the box was shown
  // once.
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(platform_->boxes, (std::vector<std::string>{"Really quit?"}));

  NullHostPlatform::setMessageBoxAnswer(true);
  inject(HostEvent::Kind::close);
  // Confirming ends the program quietly: the pump returns false and the debugger records nothing.
  EXPECT_FALSE(host_->pumpEvents());
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(HostTest, CloseWithoutAPromptEndsAtOnce) {
  inject(HostEvent::Kind::close);
  EXPECT_FALSE(host_->pumpEvents());
  EXPECT_TRUE(platform_->boxes.empty());
  // After a close, a reported error records nothing.
  host_->reportError("after close");
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(HostTest, WindowFeedsKeysButNotAutoRepeat) {
  Host::setDisplayKind(kDisplayFixedWindow);
  RecordingInput* input = openInput();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(openInput(), nullptr) << "the slot is filled";
  // Of four events, the auto-repeat and the key number 0 are dropped, leaving one press and one
  // release.
  inject(HostEvent::Kind::keyDown, 30);
  inject(HostEvent::Kind::keyDown, 30, 0, true);
  inject(HostEvent::Kind::keyUp, 30);
  inject(HostEvent::Kind::keyDown, 0);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(input->calls, (std::vector<std::string>{"press 30", "release 30"}));
}

TEST_F(HostTest, MouseIsClampedToTheGraphicsAndScaledInAScaledWindow) {
  Host::setDisplayKind(kDisplayFixedWindow);
  RecordingInput* input = openInput();
  // Before graphics exist, this wheel event and the move after it are not fed.
  inject(HostEvent::Kind::wheel, 120);  // no graphics yet: not fed
  inject(HostEvent::Kind::mouseMove, 639, 10);
  EXPECT_TRUE(host_->pumpEvents());
  openGraphics();
  // With graphics open, 700,500 is clamped to 639,479 and -5,-1 to 0,0.
  inject(HostEvent::Kind::mouseMove, 639, 10);
  inject(HostEvent::Kind::mouseMove, 700, 500);
  inject(HostEvent::Kind::mouseMove, -5, -1);
  inject(HostEvent::Kind::wheel, -240);
  inject(HostEvent::Kind::buttonDown, 2);
  inject(HostEvent::Kind::buttonUp, 2);
  EXPECT_TRUE(host_->pumpEvents());
  Host::setDisplayKind(kDisplayScaledWindow);
  platform_->clientWidth = 1280;
  platform_->clientHeight = 960;
  // In the 1280 by 960 client area, 1279 times 640 over 1280 is 639.5 and 481 times 480 over 960
  // is 240.5; both truncate, giving 639,240.
  inject(HostEvent::Kind::mouseMove, 1279, 481);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(input->calls, (std::vector<std::string>{"move 639 10", "move 639 479", "move 0 0", "wheel -240",
                                                    "down 2", "up 2", "move 639 240"}));
}

TEST_F(HostTest, NothingIsFedWhilePaused) {
  Host::setDisplayKind(kDisplayFixedWindow);
  RecordingInput* input = openInput();
  host_->suspend();
  HostEvent key;
  key.kind = HostEvent::Kind::keyDown;
  key.scanCode = 57;
  // Dispatching directly, rather than through the pump, shows that pausing alone stops feeding.
  host_->dispatch(key);
  EXPECT_TRUE(input->calls.empty());
}

TEST_F(HostTest, FullScreenPausesOnLosingActivationOnly) {
  RecordingInput* input = openInput();
  Host::setDisplayKind(kDisplayFullScreen);
  HostEvent lost;
  lost.kind = HostEvent::Kind::activateApp;
  lost.active = false;
  // Losing activation in full screen pauses and unacquires; the second loss adds neither a
  // debugger event nor an input call.
  host_->dispatch(lost);
  EXPECT_TRUE(Host::paused());
  host_->dispatch(lost);  // already paused: nothing changes
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause"}));
  HostEvent gained = lost;
  gained.active = true;
  host_->dispatch(gained);
  EXPECT_FALSE(Host::paused());
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause", "resume"}));
  // The list has a single unacquire followed by two acquires.
  EXPECT_EQ(input->calls, (std::vector<std::string>{"unacquire", "acquire", "acquire"}));
}

TEST_F(HostTest, PaintDrawsTheFrontBuffer) {
  FixedGraphics* graphics = openGraphics();
  // A paint event calls paintWindow exactly once.
  inject(HostEvent::Kind::paint);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(graphics->paints, 1);
}

TEST_F(HostTest, PointerVisibilityActsOnlyInWindows) {
  // Without graphics, hiding changes only the host's flag, not the platform cursor; in a fixed
  // window it reaches the platform.
  host_->setPointerVisible(false);
  EXPECT_TRUE(platform_->cursorShown) << "no graphics: only the flag changes";
  EXPECT_FALSE(host_->pointerVisible());
  host_->setPointerVisible(true);
  Host::setDisplayKind(kDisplayFixedWindow);
  host_->setPointerVisible(false);
  EXPECT_FALSE(platform_->cursorShown);
}

TEST_F(HostTest, MoveMouseScalesInAScaledWindow) {
  openGraphics();
  Host::setDisplayKind(kDisplayScaledWindow);
  platform_->clientWidth = 1280;
  platform_->clientHeight = 960;
  // In the scaled window, 320,240 doubles to 640,480 in client coordinates; with kDisplayNone, 5,6
  // passes through unscaled as screen coordinates.
  host_->moveMouse(320, 240);
  EXPECT_EQ(platform_->warpX, 640);
  EXPECT_EQ(platform_->warpY, 480);
  EXPECT_FALSE(platform_->warpScreen);
  Host::setDisplayKind(kDisplayNone);
  host_->moveMouse(5, 6);
  EXPECT_EQ(platform_->warpX, 5);
  EXPECT_TRUE(platform_->warpScreen);
}

TEST_F(HostTest, FailingInputDriverIsReportedAsAHalt) {
  // A factory that returns null makes openInput return null and is reported as a halt with the
  // text below.
  EXPECT_EQ(host_->openInput([] { return std::unique_ptr<InputDriver>(); }), nullptr);
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Create DirectInput failed"}));
}

// The real backend with SDL's dummy video driver: the same pump contract.
TEST(SdlHost, RuntimeMessagesTravelThroughTheRealEventQueue) {
  selectHostPlatform("sdl");
  testing::RecordingDebugger debugger;
  // Same sequence as the null-platform test: pause from another thread, pump until resumed, then
  // endProgram makes the pump return false.
  Host* host = Host::make(nullptr, "", &debugger, 1);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->pumpEvents());
  std::thread caller([] {
    runtimeGetRuntime()->asyncStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runtimeGetRuntime()->asyncRun();
  });
  while (debugger.count("resume") == 0) ASSERT_TRUE(host->pumpEvents());
  caller.join();
  host->endProgram();
  EXPECT_FALSE(host->pumpEvents());
  Host::destroy(host);
  EXPECT_EQ(debugger.events(), (std::vector<std::string>{"pause", "resume"}));
}

}  // namespace
}  // namespace tarn
