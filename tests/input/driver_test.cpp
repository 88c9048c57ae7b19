// The driver over the memory platform: device creation and its failure
// reports, the key translation, the pointer while acquired, and what the
// window procedure does for the mouse.
#include "input/key_layout.h"
#include "input_fixture.h"

namespace tarn::testing {
namespace {

using namespace input;

// device selects which failure field of the platform receives step; report is the text expected
// after "halt: ".
struct FailureCase {
  const char* device;
  const char* step;
  const char* report;
};

class DeviceFailureTest : public MemoryInputFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceFailureTest, AKeyboardOrMouseThatCannotBeHadIsReportedAndFailsTheModule) {
  const FailureCase& c = GetParam();
  // Stores the step in keyboardFailure or mouseFailure, depending on the device name, before the
  // driver lists its devices.
  prepare_ = [&c](MemoryInputPlatform& p) {
    (std::string(c.device) == "keyboard" ? p.keyboardFailure : p.mouseFailure) = c.step;
  };
  // Creation fails with exactly one halt, the host's input slot is empty again, and the halt makes
  // the next pump return false.
  EXPECT_FALSE(input_create());
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{std::string("halt: ") + c.report}));
  EXPECT_EQ(host_->input(), nullptr) << "the driver went back to the host";
  EXPECT_FALSE(host_->pumpEvents());
}

// Seven cases: the buffer step appears only for the keyboard.
INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceFailureTest,
    ::testing::Values(FailureCase{"keyboard", "create", "keyboard: CreateDeviceEx failed"},
                      FailureCase{"keyboard", "cooperative", "keyboard: SetCooperativeLevel failed"},
                      FailureCase{"keyboard", "format", "keyboard: SetDataFormat failed"},
                      FailureCase{"keyboard", "buffer", "keyboard: SetProperty failed"},
                      FailureCase{"mouse", "create", "mouse: CreateDeviceEx failed"},
                      FailureCase{"mouse", "cooperative", "mouse: SetCooperativeLevel failed"},
                      FailureCase{"mouse", "format", "mouse: SetDataFormat failed"}));

using DriverTest = MemoryInputFixture;

TEST_F(DriverTest, NoPlatformIsNoDirectInput) {
  // A factory that returns no platform fails creation with the same halt text the host test
  // expects for a missing driver.
  input::setInputPlatformFactory([] { return std::unique_ptr<InputPlatform>(); });
  EXPECT_FALSE(input_create());
  EXPECT_EQ(debugger_.events(), (std::vector<std::string>{"halt: Create DirectInput failed"}));
}

TEST_F(DriverTest, TheDevicesStartWindowFedWithTheirBufferSet) {
  createInput();
  ASSERT_NE(driver().keyboard(), nullptr);
  ASSERT_NE(driver().mouse(), nullptr);
  EXPECT_FALSE(driver().keyboard()->acquired());
  EXPECT_FALSE(driver().acquiredMode());
  // The keyboard's buffer is set to 32 entries during creation.
  EXPECT_EQ(platform_->keyBufferSize, 32u);
}

TEST_F(DriverTest, OpeningInFullScreenAcquiresAtOnce) {
  // The full-screen kind is set before creation, so both devices are acquired at once and the
  // pointer is hidden; a key from the platform shows up straight away in KeyDown.
  Host::setDisplayKind(kDisplayFullScreen);
  createInput();
  EXPECT_TRUE(driver().acquiredMode());
  EXPECT_TRUE(platform_->keyboardAcquired);
  EXPECT_TRUE(platform_->mouseAcquired);
  EXPECT_FALSE(platform_->cursorShown);
  platform_->keyEvent(30, true);
  EXPECT_EQ(KeyDown(30), 1);
}

TEST_F(DriverTest, ThePointerIsHiddenWhileAcquiredAndShownAfter) {
  createInput();
  driver().acquireAll();
  EXPECT_FALSE(platform_->cursorShown);
  driver().unacquireAll();
  EXPECT_TRUE(platform_->cursorShown);
  EXPECT_FALSE(platform_->keyboardAcquired);
  EXPECT_FALSE(platform_->mouseAcquired);
}

TEST_F(DriverTest, MoveMouseMovesTheSystemPointerOnlyOutsideFullScreen) {
  createInput();
  host_->openGraphics([] { return std::make_unique<SizedGraphics>(640, 480); });
  Host::setDisplayKind(kDisplayFixedWindow);
  // In a fixed window with 640 by 480 graphics, the device position and the system pointer warp
  // both go to 120,90 in window coordinates.
  MoveMouse(120, 90);
  EXPECT_EQ(MouseX(), 120);
  EXPECT_EQ(MouseY(), 90);
  EXPECT_EQ(null_->warpX, 120);
  EXPECT_EQ(null_->warpY, 90);
  EXPECT_FALSE(null_->warpScreen);
  enterFullScreen();
  // After entering full screen only MouseX changes; the warp keeps its earlier 120.
  MoveMouse(10, 20);
  EXPECT_EQ(MouseX(), 10);
  EXPECT_EQ(null_->warpX, 120) << "in full screen only the device's position moves";
}

TEST_F(DriverTest, AButtonHeldCapturesTheMouseUntilNoneIsHeld) {
  createInput();
  HostEvent e;
  e.kind = HostEvent::Kind::buttonDown;
  e.button = 1;
  null_->inject(e);
  EXPECT_EQ(MouseDown(1), 1);
  EXPECT_TRUE(null_->mouseCaptured);
  e.kind = HostEvent::Kind::buttonUp;
  // Capture is kept while any bit of buttonsHeld is set, and released only when it reaches zero.
  e.buttonsHeld = 0x02;  // the right button still held
  null_->inject(e);
  EXPECT_EQ(MouseDown(1), 0);
  EXPECT_TRUE(null_->mouseCaptured);
  e.buttonsHeld = 0;
  null_->inject(e);
  EXPECT_EQ(MouseDown(1), 0);
  EXPECT_FALSE(null_->mouseCaptured);
}

TEST_F(DriverTest, NumbersBeyondTheTablesAreIgnored) {
  createInput();
  // Key numbers 300 and -1 fall outside the tables: no key is marked down, none is queued for
  // GetKey, and MouseDown(1000) reads 0.
  driver().feedKeyPress(300);
  driver().feedKeyPress(-1);
  EXPECT_EQ(KeyDown(300), 0);
  EXPECT_EQ(KeyHit(-1), 0);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(MouseDown(1000), 0);
}

// held lists key numbers pressed before code is translated; character is the expected result, with
// 0 meaning none.
struct TranslateCase {
  int code;
  std::vector<int> held;
  int character;
};

class TranslateTest : public MemoryInputFixture, public ::testing::WithParamInterface<TranslateCase> {};

TEST_P(TranslateTest, KeyNumbersBecomeCharacters) {
  const TranslateCase& c = GetParam();
  createInput();
  // The held keys are never released; each case runs in a fresh fixture, so they don't carry over.
  for (int k : c.held) driver().feedKeyPress(k);
  EXPECT_EQ(driver().translateKey(c.code), c.character);
}

// Left and right variants are both listed, so the cases show that either side counts.
constexpr int kLShift = 42, kRShift = 54, kLCtrl = 29, kRCtrl = 157, kLAlt = 56, kRAlt = 184;

// The cursor-block codes give fixed values even with modifiers (203 with Shift and Ctrl still
// gives 31); Ctrl with 30 gives 1 and with 44 gives 26; Ctrl with Alt gives 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateTest,
    ::testing::Values(
        // The cursor block's fixed codes, whatever is held.
        TranslateCase{199, {}, 1}, TranslateCase{207, {}, 2}, TranslateCase{210, {}, 3},
        TranslateCase{211, {}, 4}, TranslateCase{201, {}, 5}, TranslateCase{209, {}, 6},
        TranslateCase{200, {}, 28}, TranslateCase{208, {}, 29}, TranslateCase{205, {}, 30},
        TranslateCase{203, {}, 31}, TranslateCase{203, {kLShift, kLCtrl}, 31},
        // The layout's characters.
        TranslateCase{30, {}, 'a'}, TranslateCase{30, {kLShift}, 'A'}, TranslateCase{30, {kRShift}, 'A'},
        TranslateCase{2, {kLShift}, '!'}, TranslateCase{3, {kLShift}, '@'}, TranslateCase{53, {}, '/'},
        TranslateCase{53, {kRShift}, '?'}, TranslateCase{57, {}, ' '}, TranslateCase{14, {}, 8},
        TranslateCase{1, {}, 27}, TranslateCase{15, {}, 9}, TranslateCase{28, {}, 13},
        TranslateCase{156, {}, 13}, TranslateCase{181, {}, '/'}, TranslateCase{55, {}, '*'},
        // Ctrl gives control codes; Alt alone changes nothing; Ctrl with Alt nothing.
        TranslateCase{30, {kLCtrl}, 1}, TranslateCase{44, {kRCtrl}, 26}, TranslateCase{26, {kLCtrl}, 27},
        TranslateCase{2, {kLCtrl}, 0}, TranslateCase{30, {kLAlt}, 'a'}, TranslateCase{30, {kRAlt, kLShift}, 'A'},
        TranslateCase{30, {kLCtrl, kLAlt}, 0},
        // Keys without a character.
        TranslateCase{kLShift, {}, 0}, TranslateCase{kLShift, {kLShift}, 0}, TranslateCase{59, {}, 0},
        TranslateCase{71, {}, 0}, TranslateCase{kRCtrl, {}, 0}, TranslateCase{0, {}, 0}));

TEST(KeyLayoutTest, AnotherLayoutsLettersFollowTheLetterRules) {
  // A French layout: "q" where the US layout has "a", "e-acute" on the 2 key.
  const Modifiers none, shift{true, false, false}, ctrl{false, true, false};
  // With Ctrl, a layout letter gives its place in the alphabet: 'q' is the 17th letter.
  EXPECT_EQ(layoutCharacter('q', 30, none), 'q');
  EXPECT_EQ(layoutCharacter('q', 30, shift), 'Q');
  EXPECT_EQ(layoutCharacter('q', 30, ctrl), 17);
  // A layout character outside the rules is returned unshifted, and gives 0 when shifted.
  EXPECT_EQ(layoutCharacter(0xE9, 3, none), 0xE9);
  EXPECT_EQ(layoutCharacter(0xE9, 3, shift), 0) << "not known: no guess";
  // '2' on key 3 shifted gives '@', the same result the US rules give for key 3 with Shift.
  EXPECT_EQ(layoutCharacter('2', 3, shift), '@') << "the same key as the US layout's";
  EXPECT_EQ(layoutCharacter(0x40000059, 79, none), 0) << "not a character: the US rules";
  // A layout character of 0 falls back to the US rules: key 30 with Shift gives 'A'.
  EXPECT_EQ(layoutCharacter(0, 30, shift), 'A');
}

}  // namespace
}  // namespace tarn::testing
