// The mouse through real SDL events: positions mapped and clamped by the
// window procedure, buttons, the wheel, the speed commands, and relative
// motion while full screen.
#include "input_fixture.h"

namespace tarn::testing {
namespace {

using namespace input;

// Every test opens a fixed 640 by 480 window first, so positions are mapped to that mode.
class MouseTest : public SdlInputFixture {
 protected:
  void SetUp() override {
    SdlInputFixture::SetUp();
    openGraphics(640, 480, kDisplayFixedWindow);
    createInput();
  }
};

// The display kind, the client position pushed as motion, and the mode position expected after
// scaling and clamping.
struct MoveCase {
  DisplayKind kind;
  int clientX, clientY;
  int x, y;
};

class MouseMoveTest : public MouseTest, public ::testing::WithParamInterface<MoveCase> {};

// A 640 x 480 mode; the scaled window's client area is 1280 x 960.
TEST_P(MouseMoveTest, ClientPositionsAreScaledThenClampedToTheMode) {
  const MoveCase& c = GetParam();
  if (c.kind == kDisplayScaledWindow) {
    WindowPlacement p;
    p.width = 1280;
    p.height = 960;
    p.style = WindowStyle::scaled;
    host_->platform().setWindowPlacement(p);
    int w = 0, h = 0;
    host_->platform().clientSize(w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);
  }
  // Set after the window placement, so the client size it scales by is already 1280 by 960.
  Host::setDisplayKind(c.kind);
  pushMotion(c.clientX, c.clientY);
  EXPECT_EQ(MouseX(), c.x);
  EXPECT_EQ(MouseY(), c.y);
}

INSTANTIATE_TEST_SUITE_P(Positions, MouseMoveTest,
                         ::testing::Values(MoveCase{kDisplayFixedWindow, 100, 200, 100, 200},
                                           MoveCase{kDisplayFixedWindow, 639, 479, 639, 479},
                                           MoveCase{kDisplayFixedWindow, 640, 480, 639, 479},
                                           MoveCase{kDisplayFixedWindow, 5000, 5000, 639, 479},
                                           MoveCase{kDisplayFixedWindow, -20, -1, 0, 0},
                                           MoveCase{kDisplayScaledWindow, 1000, 500, 500, 250},
                                           MoveCase{kDisplayScaledWindow, 1279, 959, 639, 479},
                                           MoveCase{kDisplayScaledWindow, 1281, 961, 639, 479},
                                           MoveCase{kDisplayScaledWindow, 1, 1, 0, 0}));

// Right is pressed and stays held as button 2. Middle is pressed twice, giving 2 hits. The queue
// holds the presses in order: 2, 1, 3, 3. WaitMouse returns the last queued 3 at once, and
// FlushMouse clears hits but not the held right button.
TEST_F(MouseTest, ButtonsAreCountedQueuedAndHeld) {
  pushButton(SDL_BUTTON_RIGHT, true);
  pushButton(SDL_BUTTON_LEFT, true);
  pushButton(SDL_BUTTON_LEFT, false);
  pushButton(SDL_BUTTON_MIDDLE, true);
  pushButton(SDL_BUTTON_MIDDLE, false);
  pushButton(SDL_BUTTON_MIDDLE, true);
  EXPECT_EQ(MouseDown(2), 1);
  EXPECT_EQ(MouseDown(1), 0);
  EXPECT_EQ(MouseHit(3), 2);
  EXPECT_EQ(MouseHit(3), 0);
  EXPECT_EQ(GetMouse(), 2);
  EXPECT_EQ(GetMouse(), 1);
  EXPECT_EQ(GetMouse(), 3);
  EXPECT_EQ(WaitMouse(), 3);
  EXPECT_EQ(GetMouse(), 0);
  FlushMouse();
  EXPECT_EQ(MouseHit(1), 0);
  EXPECT_EQ(MouseDown(2), 1) << "a flush keeps held buttons";
}

// MouseZ adds up notches, three of 1 and then -5, for a total of -2. MouseZSpeed gives the change
// since it was last asked.
TEST_F(MouseTest, ThreeNotchesReadAsThreeAndTheSpeedOnce) {
  for (int i = 0; i < 3; ++i) pushWheel(1);
  EXPECT_EQ(MouseZ(), 3);
  EXPECT_EQ(MouseZSpeed(), 3);
  EXPECT_EQ(MouseZSpeed(), 0);
  pushWheel(-5);
  EXPECT_EQ(MouseZ(), -2);
  EXPECT_EQ(MouseZSpeed(), -5);
}

// With the graphics mode closed, wheel and motion events change nothing.
TEST_F(MouseTest, TheWheelNeedsAGraphicsMode) {
  host_->closeGraphics(host_->graphics());
  pushWheel(2);
  pushMotion(50, 60);
  EXPECT_EQ(MouseZ(), 0);
  EXPECT_EQ(MouseX(), 0);
}

// The position starts at 0,0, so the first speeds equal the move. The move from 100,40 to 70,50
// then gives -30 and 10.
TEST_F(MouseTest, SpeedIsTheMoveSinceItWasLastAsked) {
  pushMotion(100, 40);
  EXPECT_EQ(MouseXSpeed(), 100);
  EXPECT_EQ(MouseYSpeed(), 40);
  EXPECT_EQ(MouseXSpeed(), 0);
  pushMotion(70, 50);
  EXPECT_EQ(MouseXSpeed(), -30);
  EXPECT_EQ(MouseYSpeed(), 10);
}

// MoveMouse sets the position without adding to the speed.
TEST_F(MouseTest, MoveMouseIsNotSpeed) {
  MoveMouse(100, 100);
  EXPECT_EQ(MouseX(), 100);
  EXPECT_EQ(MouseY(), 100);
  EXPECT_EQ(MouseXSpeed(), 0);
  EXPECT_EQ(MouseYSpeed(), 0);
}

// Full screen adds relative motion and clamps after each step. 300 plus 400 gives 700, which
// clamps to 639, and 600 clamps to 479. Then 639 - 139 gives 500 and 479 - 79 gives 400, and -1000
// stops at 0.
TEST_F(MouseTest, FullScreenAddsRelativeMotionAndClampsItToTheMode) {
  enterFullScreen();
  EXPECT_EQ(MouseX(), 0) << "acquiring resets the position";
  pushMotion(0, 0, 300, 200);
  pushMotion(0, 0, 400, 400);
  EXPECT_EQ(MouseX(), 639) << "never 640";
  EXPECT_EQ(MouseY(), 479);
  pushMotion(0, 0, -139, -79);
  EXPECT_EQ(MouseX(), 500);
  EXPECT_EQ(MouseY(), 400);
  pushMotion(0, 0, -1000, 0);
  EXPECT_EQ(MouseX(), 0);
  pushWheel(2);
  EXPECT_EQ(MouseZ(), 2);
  pushButton(SDL_BUTTON_LEFT, true);
  EXPECT_EQ(MouseDown(1), 1);
  EXPECT_EQ(MouseHit(1), 1);
  pushButton(SDL_BUTTON_LEFT, false);
  EXPECT_EQ(MouseDown(1), 0);
}

// MoveMouse sets the base the relative motion adds to: 320 + 10 gives 330 and 240 - 40 gives 200.
// The speed comes from the motion alone.
TEST_F(MouseTest, FullScreenMoveMouseLeavesThePointerAlone) {
  enterFullScreen();
  MoveMouse(320, 240);
  EXPECT_EQ(MouseX(), 320);
  pushMotion(0, 0, 10, -40);
  EXPECT_EQ(MouseX(), 330);
  EXPECT_EQ(MouseY(), 200);
  EXPECT_EQ(MouseXSpeed(), 10);
}

}  // namespace
}  // namespace tarn::testing
