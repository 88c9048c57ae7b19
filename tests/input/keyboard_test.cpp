// The keyboard through real SDL events: pushed onto SDL's queue, taken by the
// host's pump in a window, or collected by the full-screen event watch.
#include <numeric>
#include <vector>

#include "input_fixture.h"

namespace tarn::testing {
namespace {

using namespace input;

// Key numbers as the queries take them: 30 'a', 31 's', 48 'b', 42 Shift and 57 space.
constexpr int kA = 30, kS = 31, kB = 48, kShift = 42, kSpace = 57;

// A fixed 640 by 480 window is open before input is created, so keys arrive through the host's
// pump unless a test enters full screen.
class KeyboardTest : public SdlInputFixture {
 protected:
  void SetUp() override {
    SdlInputFixture::SetUp();
    openGraphics(640, 480, kDisplayFixedWindow);
    createInput();
  }
};

// KeyHit gives the count of presses since it was last asked and then starts again from zero.
TEST_F(KeyboardTest, KeyHitCountsThePressesSinceItWasLastAsked) {
  for (int i = 0; i < 3; ++i) tapKey(kA);
  EXPECT_EQ(KeyHit(kA), 3);
  EXPECT_EQ(KeyHit(kA), 0);
  EXPECT_EQ(KeyHit(kS), 0);
}

TEST_F(KeyboardTest, KeyDownFollowsTheKey) {
  pushKey(kA, true);
  EXPECT_EQ(KeyDown(kA), 1);
  EXPECT_EQ(KeyDown(kS), 0);
  pushKey(kA, false);
  EXPECT_EQ(KeyDown(kA), 0);
}

// Only the first key-down counts. The five repeats add no hit and no queued character, and the key
// still reads as held.
TEST_F(KeyboardTest, AutoRepeatIsNeverAPress) {
  pushKey(kA, true);
  for (int i = 0; i < 5; ++i) pushKey(kA, true, true);
  EXPECT_EQ(KeyHit(kA), 1);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(KeyDown(kA), 1);
}

// The letters of the main block, by key number.
std::vector<int> letterKeys() {
  std::vector<int> keys;
  for (int k = 16; k <= 25; ++k) keys.push_back(k);
  for (int k = 30; k <= 38; ++k) keys.push_back(k);
  for (int k = 44; k <= 50; ++k) keys.push_back(k);
  return keys;
}

// Space is pressed first and takes one of the 32 queue slots, so only the first 31 of the 40 taps
// are queued. The index wraps at 26, so the first 14 letters are tapped twice, and their hit
// counts still add up to 40.
TEST_F(KeyboardTest, TheQueueKeepsTheFirst32PressesWhileEveryPressIsCounted) {
  const std::vector<int> letters = letterKeys();
  pushKey(kSpace, true);  // held throughout
  std::vector<int> pressed;
  for (int i = 0; i < 40; ++i) {
    const int k = letters[static_cast<std::size_t>(i) % letters.size()];
    tapKey(k);
    pressed.push_back(k);
  }
  EXPECT_EQ(GetKey(), ' ');
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(GetKey(), driver().translateKey(pressed[static_cast<std::size_t>(i)])) << "press " << i;
  }
  EXPECT_EQ(GetKey(), 0) << "presses beyond 32 are not queued";
  int hits = 0;
  for (int k : letters) hits += KeyHit(k);
  EXPECT_EQ(hits, 40);
  EXPECT_EQ(KeyHit(kSpace), 1);
  EXPECT_EQ(KeyDown(kSpace), 1);
}

TEST_F(KeyboardTest, FlushKeysForgetsPressesButKeepsHeldKeys) {
  pushKey(kA, true);
  tapKey(kS);
  FlushKeys();
  EXPECT_EQ(KeyDown(kA), 1);
  EXPECT_EQ(KeyHit(kA), 0);
  EXPECT_EQ(KeyHit(kS), 0);
  EXPECT_EQ(GetKey(), 0) << "even while a key is held";
}

// Shift alone takes a queue slot that GetKey returns as 0, ahead of the 'a' queued after it.
TEST_F(KeyboardTest, GetKeyConsumesAKeyWithoutACharacterAndGivesZero) {
  tapKey(kShift);
  tapKey(kA);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 'a');
}

// WaitKey skips the queued Shift-only entry. The A pressed while Shift is held translates to
// capital 'A'.
TEST_F(KeyboardTest, WaitKeyPassesOverShiftAloneAndTranslatesWithShiftHeld) {
  tapKey(kShift);
  pushKey(kShift, true);
  pushKey(kA, true);
  EXPECT_EQ(WaitKey(), 'A');
}

TEST_F(KeyboardTest, ClosingTheWindowEndsAWaitQuietly) {
  pushClose();
  EXPECT_TRUE(endsQuietly([] { WaitKey(); }));
  EXPECT_TRUE(debugger_.events().empty());
}

TEST_F(KeyboardTest, AQueryLoopEndsQuietlyOnceTheWindowIsClosed) {
  pushClose();
  EXPECT_TRUE(endsQuietly([] { KeyDown(kA); }));
}

// In full screen the keys come from the watch, not the pump. Press, release and a tap make two
// hits and two queued 'a's, and the repeat adds neither.
TEST_F(KeyboardTest, FullScreenReadsTheKeyboardWithoutThePump) {
  enterFullScreen();
  pushKey(kA, true);
  pushKey(kA, true, true);  // repeats are not in a device's buffer
  EXPECT_EQ(KeyDown(kA), 1);
  pushKey(kA, false);
  tapKey(kA);
  EXPECT_EQ(KeyDown(kA), 0);
  EXPECT_EQ(KeyHit(kA), 2);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 0);
}

// A read before the taps, so all 40 events fall between two reads. Only 32 are kept, which is 16
// press and release pairs.
TEST_F(KeyboardTest, FullScreenKeepsAt32EventsBetweenReads) {
  enterFullScreen();
  EXPECT_EQ(KeyHit(kA), 0);
  for (int i = 0; i < 20; ++i) tapKey(kA);  // 40 events
  EXPECT_EQ(KeyHit(kA), 16) << "the buffer holds 32 events: 16 presses and their releases";
}

// Each switch drops held keys and the mouse position. The pump before leaving full screen empties
// the window's queue, so B is neither held nor queued afterwards.
TEST_F(KeyboardTest, SwitchingBetweenWindowAndFullScreenForgetsHeldKeys) {
  pushKey(kA, true);
  pushMotion(100, 120);
  EXPECT_EQ(KeyDown(kA), 1);
  EXPECT_EQ(MouseX(), 100);
  enterFullScreen();
  EXPECT_EQ(KeyDown(kA), 0);
  EXPECT_EQ(KeyHit(kA), 0);
  EXPECT_EQ(MouseX(), 0);
  EXPECT_EQ(MouseY(), 0);
  pushKey(kB, true);
  EXPECT_EQ(KeyDown(kB), 1);
  EXPECT_TRUE(host_->pumpEvents()) << "a frame: the window's queue is emptied";
  leaveFullScreen();
  EXPECT_EQ(KeyDown(kB), 0);
  EXPECT_EQ(GetKey(), 0);
}

// Losing the focus pauses the debugger and gaining it resumes it. The devices are taken again, and
// A, held before, no longer reads as down.
TEST_F(KeyboardTest, AWindowThatLosesTheFocusInFullScreenIsSuspendedAndReleasesTheKeyboard) {
  enterFullScreen();
  pushKey(kA, true);
  EXPECT_EQ(KeyDown(kA), 1);
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  lost.window.windowID = windowId();
  ASSERT_EQ(SDL_PushEvent(&lost), 1);
  SDL_Event gained = lost;
  gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  ASSERT_EQ(SDL_PushEvent(&gained), 1);
  EXPECT_TRUE(host_->pumpEvents());
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"pause", "resume"}));
  EXPECT_TRUE(driver().acquiredMode());
  EXPECT_EQ(KeyDown(kA), 0) << "acquired afresh";
}

}  // namespace
}  // namespace tarn::testing
