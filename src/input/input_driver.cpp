/*
 * Builds and owns one run's input devices from an input platform, then serves both the host and
 * the input commands. The constructor makes the keyboard, the mouse and the joysticks. A failed
 * keyboard or mouse step reports a halt and leaves that pointer null, so every method that touches
 * them checks it first. Window events arrive through the feed methods, which write straight into
 * the devices' state. acquireAll and unacquireAll switch keyboard and mouse to reading their
 * platform devices and back, and acquiredMode_ tells moveMouse whether the system pointer must
 * follow.
 */
#include "input/input_driver.h"

#include "host/host.h"

namespace tarn {

namespace {

// The keys whose meaning does not depend on the layout: the cursor block,
// as the text console and programs expect them.
int fixedCode(int code) {
  // These are matched on the full number, before translateKey masks with 127, so the extended 128
  // still sets them apart from the key that shares their low seven bits.
  switch (code) {
    case 199: return 1;   // Home
    case 207: return 2;   // End
    case 210: return 3;   // Insert
    case 211: return 4;   // Delete
    case 201: return 5;   // Page Up
    case 209: return 6;   // Page Down
    case 200: return 28;  // Up
    case 208: return 29;  // Down
    case 205: return 30;  // Right
    case 203: return 31;  // Left
    default: return 0;
  }
}

// Right Ctrl and right Alt carry the extended 128 (157 = 29 + 128, 184 = 56 + 128); right Shift
// does not.
constexpr int kLeftShift = 42, kRightShift = 54;
constexpr int kLeftCtrl = 29, kRightCtrl = 157;
constexpr int kLeftAlt = 56, kRightAlt = 184;

}  // namespace

DxInputDriver::DxInputDriver(Host& host, std::unique_ptr<input::InputPlatform> platform)
    : host_(host), platform_(std::move(platform)) {
  makeKeyboard();
  makeMouse();
  makeJoysticks();
}

// Destroying the devices releases their platform devices before the pointer is shown again;
// platform_ outlives them, as each joystick holds a reference to it.
DxInputDriver::~DxInputDriver() {
  joysticks_.clear();
  mouse_.reset();
  keyboard_.reset();
  platform_->showCursor(true);
}

// Configures in the order the platform needs before acquiring: cooperative level, data format,
// then a buffer of kBufferSize events, the count update reads per call. The first failing step's
// message goes to reportHalt and keyboard_ stays null.
void DxInputDriver::makeKeyboard() {
  auto device = platform_->createKeyboard();
  if (!device) {
    host_.reportHalt("keyboard: CreateDeviceEx failed");
    return;
  }
  const char* failure = nullptr;
  if (!device->setCooperativeLevel()) {
    failure = "keyboard: SetCooperativeLevel failed";
  } else if (!device->setDataFormat()) {
    failure = "keyboard: SetDataFormat failed";
  } else if (!device->setBufferSize(KeyboardDevice::kBufferSize)) {
    failure = "keyboard: SetProperty failed";
  }
  if (failure) {
    host_.reportHalt(failure);
    return;
  }
  keyboard_ = std::make_unique<KeyboardDevice>(host_, std::move(device));
}

// As makeKeyboard but with no buffer size, since the mouse is read as a state block, not as
// events.
void DxInputDriver::makeMouse() {
  auto device = platform_->createMouse();
  if (!device) {
    host_.reportHalt("mouse: CreateDeviceEx failed");
    return;
  }
  const char* failure = nullptr;
  if (!device->setCooperativeLevel()) {
    failure = "mouse: SetCooperativeLevel failed";
  } else if (!device->setDataFormat()) {
    failure = "mouse: SetDataFormat failed";
  }
  if (failure) {
    host_.reportHalt(failure);
    return;
  }
  mouse_ = std::make_unique<MouseDevice>(host_, std::move(device));
}

// Failed joysticks are dropped without a report, so ports count only the survivors: with three
// attached and the second failing, the third becomes port 1.
void DxInputDriver::makeJoysticks() {
  for (auto& device : platform_->createJoysticks()) {
    if (!device || !device->setCooperativeLevel() || !device->setDataFormat()) continue;
    joysticks_.push_back(std::make_unique<JoystickDevice>(host_, std::move(device), *platform_));
  }
}

JoystickDevice* DxInputDriver::joystick(int i) const {
  if (i < 0 || i >= joystickCount()) return nullptr;
  return joysticks_[static_cast<std::size_t>(i)].get();
}

int DxInputDriver::joystickType(int i) const {
  const JoystickDevice* j = joystick(i);
  return j ? j->type() : 0;
}

// Example: code 156 is not fixed, masks to 28, and is looked up as main-block key 28. Refreshing
// the keyboard first makes the modifiers current; while acquired this drains the platform buffer,
// which also queues any presses found there.
int DxInputDriver::translateKey(int code) {
  if (const int fixed = fixedCode(code)) return fixed;
  // The extended bit is dropped: keypad Enter gives what Enter gives.
  const int scanCode = code & 127;
  // 0 is what nextQueued gives on an empty queue; without a keyboard there are no modifiers to
  // read.
  if (scanCode == 0 || !keyboard_) return 0;
  keyboard_->update();
  const auto held = [this](int key) { return keyboard_->down[key] != 0; };
  input::Modifiers modifiers;
  modifiers.shift = held(kLeftShift) || held(kRightShift);
  modifiers.ctrl = held(kLeftCtrl) || held(kRightCtrl);
  modifiers.alt = held(kLeftAlt) || held(kRightAlt);
  // The mask keeps the result within 0 to 255 whatever the platform returns.
  const int c = platform_->character(scanCode, modifiers);
  return c & 0xFF;
}

// The axes are set even while acquired, so MouseX and MouseY read the new spot and later relative
// motion starts from it.
void DxInputDriver::moveMouse(int x, int y) {
  if (mouse_) {
    mouse_->axis[0] = static_cast<float>(x);
    mouse_->axis[1] = static_cast<float>(y);
  }
  if (!acquiredMode_) host_.moveMouse(x, y);
}

// acquire resets a device only when it was not yet acquired, so keys held and presses queued from
// window events are dropped on entering full screen.
void DxInputDriver::acquireAll() {
  platform_->showCursor(false);
  if (mouse_) mouse_->acquire();
  if (keyboard_) keyboard_->acquire();
  acquiredMode_ = true;
}

// unacquire resets each acquired device, so nothing held during full screen stays down afterwards.
void DxInputDriver::unacquireAll() {
  acquiredMode_ = false;
  if (keyboard_) keyboard_->unacquire();
  if (mouse_) mouse_->unacquire();
  platform_->showCursor(true);
}

// Feed methods ignore acquiredMode_; press and release drop numbers outside 0 to 255.
void DxInputDriver::feedKeyPress(int code) {
  if (keyboard_) keyboard_->press(code);
}

void DxInputDriver::feedKeyRelease(int code) {
  if (keyboard_) keyboard_->release(code);
}

// Window coordinates replace the axes as given, without the clamp MouseDevice::update applies.
void DxInputDriver::feedMouseMove(int x, int y) {
  if (!mouse_) return;
  mouse_->axis[0] = static_cast<float>(x);
  mouse_->axis[1] = static_cast<float>(y);
}

void DxInputDriver::feedButtonPress(int button) {
  if (mouse_) mouse_->press(button);
}

void DxInputDriver::feedButtonRelease(int button) {
  if (mouse_) mouse_->release(button);
}

// Raw wheel units accumulate here; MouseZ scales them by kNotch when read.
void DxInputDriver::feedWheel(int delta) {
  if (mouse_) mouse_->axis[2] += static_cast<float>(delta);
}

}  // namespace tarn
