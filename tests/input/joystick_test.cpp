// Joysticks: SDL's virtual joysticks read through SDL's joystick API, and
// the memory platform for the poll limit and the direction thresholds.
#include <chrono>
#include <cmath>
#include <thread>

#include "input_fixture.h"

namespace tarn::testing {
namespace {

using namespace input;

// Longer than the poll limit, so the next query reads the device again.
void pastPollLimit() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// Every test here starts with SDL's joystick subsystem running and one virtual game controller
// already attached and opened, so the driver that createInput makes lists it as port 0.
class SdlJoystickTest : public SdlInputFixture {
 protected:
  // The controller is attached before createInput because the driver fixes its list of joysticks
  // when it is made, and a device attached later is never seen.
  void SetUp() override {
    SdlInputFixture::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    virtual_ = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    ASSERT_NE(virtual_, nullptr) << SDL_GetError();
    createInput();
  }
  // The instance id is read while the handle is still open. The detach call wants a device index,
  // so the current list is searched for that id instead of keeping the index from attaching.
  void TearDown() override {
    SdlInputFixture::TearDown();
    for (SDL_Joystick* j : attached_) {
      const SDL_JoystickID id = SDL_JoystickInstanceID(j);
      SDL_JoystickClose(j);
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
      }
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // Each virtual device has 3 axes, 32 buttons and no hats. Returns nullptr when attaching or
  // opening fails, and only handles that opened are kept for TearDown.
  SDL_Joystick* attach(SDL_JoystickType type) {
    const int index = SDL_JoystickAttachVirtual(type, 3, 32, 0);
    if (index < 0) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (j) attached_.push_back(j);
    return j;
  }

  // The wait after setting makes the next query read the device, not the state held from the last
  // read.
  void setAxis(int axis, Sint16 value) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(virtual_, axis, value), 0);
    pastPollLimit();
  }
  // Buttons are numbered from 1 here, as in the queries, while SDL's virtual buttons count from 0:
  // button 1 sets SDL button 0, and button 32 sets SDL's last button, 31.
  void setButton(int button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(virtual_, button - 1, down ? SDL_PRESSED : SDL_RELEASED), 0);
    pastPollLimit();
  }

  SDL_Joystick* virtual_ = nullptr;
  std::vector<SDL_Joystick*> attached_;
};

// Port 0 is the controller and reads as type 1. Port 1 is not listed and -1 is out of range, so
// both read 0.
TEST_F(SdlJoystickTest, AGameControllerIsTypeOneAndOnlyListedPortsExist) {
  EXPECT_EQ(JoyType(0), 1);
  EXPECT_EQ(JoyType(1), 0);
  EXPECT_EQ(JoyType(-1), 0);
}

// A controller attached after createInput is missing from the fixed list, so port 1 still reads 0
// and the count stays 1.
TEST_F(SdlJoystickTest, TheListIsFixedWhenTheDriverIsMade) {
  ASSERT_NE(attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER), nullptr);
  EXPECT_EQ(JoyType(1), 0);
  EXPECT_EQ(driver().joystickCount(), 1);
}

// SDL's -32768 ... 32767 is the system's 0 ... 65535: SDL's -1 is raw 32767.
struct AxisCase {
  Sint16 sdl;
  float about;
  float within;
  int dir;
};

class SdlJoystickAxisTest : public SdlJoystickTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(SdlJoystickAxisTest, AxesAreReadOnTheRawScale) {
  const AxisCase& c = GetParam();
  setAxis(0, c.sdl);
  setAxis(1, c.sdl);
  setAxis(2, c.sdl);
  // The same formula the driver must use, so EXPECT_EQ can ask for an exact float. SDL -32768
  // becomes raw 0 and reads -1. SDL -1 becomes raw 32767, just below the middle of 0 to 65535, so
  // it reads about -0.0000153 and not zero.
  const float exact = static_cast<float>(c.sdl + 32768) * JoystickDevice::kAxisScale - 1.0f;
  for (float v : {JoyX(0), JoyY(0), JoyZ(0)}) {
    EXPECT_EQ(v, exact);
    EXPECT_NEAR(v, c.about, c.within);
  }
  // Waits again so the direction queries come after a fresh device read, not after the axis
  // queries' read.
  pastPollLimit();
  EXPECT_EQ(JoyXDir(0), c.dir);
  EXPECT_EQ(JoyYDir(0), c.dir);
  EXPECT_EQ(JoyZDir(0), c.dir);
}

// SDL -1 reads almost zero, so its direction is 0. Plus or minus 16384 read about plus or minus
// 0.5, which is past a third, so their directions are 1 and -1.
INSTANTIATE_TEST_SUITE_P(Raw, SdlJoystickAxisTest,
                         ::testing::Values(AxisCase{-1, -0.0000153f, 1e-7f, 0}, AxisCase{-32768, -1.0f, 1e-6f, -1},
                                           AxisCase{32767, 1.0f, 1e-6f, 1}, AxisCase{16384, 0.5f, 1e-4f, 1},
                                           AxisCase{-16384, -0.5f, 1e-4f, -1}));

// Presses go into a queue in the order a poll sees them: 1, 31, 3. GetJoy takes 1 and then 31.
// WaitJoy returns the queued 3 at once, and after that the queue is empty. FlushJoy clears the
// queue but keeps button 2 held.
TEST_F(SdlJoystickTest, ButtonsAreHeldCountedAndQueued) {
  setButton(1, true);
  EXPECT_EQ(JoyDown(1, 0), 1);
  setButton(1, false);
  setButton(31, true);
  EXPECT_EQ(JoyDown(31, 0), 1) << "a press the poll does not see is lost";
  setButton(31, false);
  setButton(3, true);
  // Button 1 was released before the poll that read button 31, so it no longer reads as held.
  EXPECT_EQ(JoyDown(1, 0), 0);
  EXPECT_EQ(JoyDown(3, 0), 1);
  EXPECT_EQ(JoyHit(31, 0), 1);
  EXPECT_EQ(JoyHit(31, 0), 0);
  EXPECT_EQ(GetJoy(0), 1);
  EXPECT_EQ(GetJoy(0), 31);
  EXPECT_EQ(WaitJoy(0), 3);
  EXPECT_EQ(GetJoy(0), 0);
  setButton(32, true);
  EXPECT_EQ(JoyDown(32, 0), 0) << "the 32nd button is not read";
  setButton(2, true);
  FlushJoy();
  EXPECT_EQ(GetJoy(0), 0);
  EXPECT_EQ(JoyDown(2, 0), 1);
}

// Port 1 is unlisted, and 5 and -1 are out of range. Every query on them gives 0 even with the
// real controller's axis and button set, and the waiting queries return without waiting.
TEST_F(SdlJoystickTest, InvalidPortsReadZero) {
  setAxis(0, 32767);
  setButton(1, true);
  for (int port : {1, 5, -1}) {
    EXPECT_EQ(JoyX(port), 0.0f);
    EXPECT_EQ(JoyY(port), 0.0f);
    EXPECT_EQ(JoyZ(port), 0.0f);
    EXPECT_EQ(JoyXDir(port), 0);
    EXPECT_EQ(JoyDown(1, port), 0);
    EXPECT_EQ(JoyHit(1, port), 0);
    EXPECT_EQ(GetJoy(port), 0);
    EXPECT_EQ(WaitJoy(port), 0) << "at once";
    EXPECT_EQ(JoyWait(port), 0);
    EXPECT_EQ(JoyType(port), 0);
  }
}

// The prepare_ hook copies extra_ at the moment it runs and then adds stick_ last. A test can
// therefore push onto extra_ before createInput, and stick_ becomes port 0 only when no device
// before it is kept.
class MemoryJoystickTest : public MemoryInputFixture {
 protected:
  void SetUp() override {
    MemoryInputFixture::SetUp();
    stick_ = std::make_shared<MemoryInputPlatform::Joystick>();
    prepare_ = [this](MemoryInputPlatform& p) {
      p.joysticks = extra_;
      p.joysticks.push_back(stick_);
    };
  }
  std::shared_ptr<MemoryInputPlatform::Joystick> stick_;
  std::vector<std::shared_ptr<MemoryInputPlatform::Joystick>> extra_;
};

// Driven by the memory platform's clock rather than by sleeping. The first query reads the device,
// so reads is 1. At +2 ms the held state is used and the changed axis goes unseen. At +3 ms the
// device is read again, and raw 0 gives -1.
TEST_F(MemoryJoystickTest, TwoQueriesWithin3MsReadTheDeviceOnce) {
  createInput();
  stick_->state.axes[0] = 65535;
  EXPECT_NEAR(JoyX(0), 1.0f, 1e-6f);
  EXPECT_EQ(stick_->reads, 1);
  stick_->state.axes[0] = 0;
  EXPECT_NEAR(JoyX(0), 1.0f, 1e-6f) << "the state already held";
  platform_->clock += 2;
  EXPECT_NEAR(JoyX(0), 1.0f, 1e-6f);
  EXPECT_EQ(stick_->reads, 1);
  platform_->clock += 1;
  EXPECT_EQ(JoyX(0), -1.0f);
  EXPECT_EQ(stick_->reads, 2);
}

// The clock never advances, so no read happens after the first one. The direction queries see
// exactly the values written into the driver's axis array. 0.33333334f is the float nearest a
// third and reads 0, while the next float away from zero reads 1 or -1, so the test needs a strict
// comparison beyond a third.
TEST_F(MemoryJoystickTest, DirectionsChangeJustBeyondAThird) {
  createInput();
  JoystickDevice& j = *driver().joystick(0);
  EXPECT_EQ(JoyXDir(0), 0);  // the one read at this clock
  const float third = 0.33333334f;
  const struct {
    float value;
    int dir;
  } cases[] = {{third, 0}, {-third, 0}, {std::nextafter(third, 1.0f), 1}, {std::nextafter(-third, -1.0f), -1},
               {0.0f, 0}, {1.0f, 1}, {-1.0f, -1}};
  for (const auto& c : cases) {
    j.axis[0] = j.axis[1] = j.axis[2] = c.value;
    EXPECT_EQ(JoyXDir(0), c.dir) << c.value;
    EXPECT_EQ(JoyYDir(0), c.dir) << c.value;
    EXPECT_EQ(JoyZDir(0), c.dir) << c.value;
  }
}

// The broken gamepad is listed first, fails setup and is dropped. That leaves only stick_, at port
// 0, and its non-gamepad type reads 2.
TEST_F(MemoryJoystickTest, JoysticksThatCannotBeSetUpAreSkipped) {
  auto broken = std::make_shared<MemoryInputPlatform::Joystick>();
  broken->failsSetup = true;
  broken->gamepad = true;
  extra_.push_back(broken);
  createInput();
  EXPECT_EQ(driver().joystickCount(), 1);
  EXPECT_EQ(JoyType(0), 2);
}

// Bit 0x80 in the first button byte reads as button 1 held, and raw axis 0 reads -1. Once
// detached, a read 10 ms later fails, and held buttons, axes and hits all reset to zero. After it
// is attached again, the still-held button reads as a new hit, because the reset cleared its held
// state.
TEST_F(MemoryJoystickTest, ALostJoystickIsResetAndReadAgainWhenBack) {
  createInput();
  stick_->state.buttons[0] = 0x80;
  stick_->state.axes[1] = 0;
  EXPECT_EQ(JoyDown(1, 0), 1);
  EXPECT_EQ(JoyY(0), -1.0f);
  stick_->attached = false;
  platform_->clock += 10;
  EXPECT_EQ(JoyDown(1, 0), 0) << "taking it again failed, after a reset";
  EXPECT_EQ(JoyY(0), 0.0f);
  EXPECT_EQ(JoyHit(1, 0), 0);
  stick_->attached = true;
  stick_->state.axes[1] = 65535;
  platform_->clock += 10;
  EXPECT_NEAR(JoyY(0), 1.0f, 1e-6f);
  EXPECT_EQ(JoyDown(1, 0), 1);
  EXPECT_EQ(JoyHit(1, 0), 1);
}

}  // namespace
}  // namespace tarn::testing
