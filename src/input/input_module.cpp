// The input module: it takes the input driver from the host and registers
// the keyboard, mouse and joystick commands. The commands are thin readings
// of the devices' state; what is the module's own is the mouse-speed
// bookkeeping, the joystick ports and direction thresholds, the wheel scale
// and the waiting loops.
#include <cmath>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/module_entries.h"
#include "host/host.h"
#include "input/commands.h"
#include "input/input_driver.h"
#include "input/memory_input.h"
#include "platform/sdl/sdl_input.h"

namespace tarn {

namespace {

// Pointers borrowed from the driver the host holds between openInput and closeInput; all are null
// outside input_create and input_destroy. Commands dereference driver, keyboard and mouse
// unchecked, so they must run only while the module exists. lastX, lastY and lastZ are the values
// the Speed commands last read.
struct InputState {
  DxInputDriver* driver = nullptr;
  KeyboardDevice* keyboard = nullptr;
  MouseDevice* mouse = nullptr;
  std::vector<JoystickDevice*> joysticks;  // the index is the port
  int lastX = 0;
  int lastY = 0;
  int lastZ = 0;
};

InputState gState;

// A function-local static, so the override outlives each run, unlike gState, which input_create
// resets.
input::InputPlatformFactory& factoryOverride() {
  static input::InputPlatformFactory factory;
  return factory;
}

// A set override wins even when it returns null, which makes input_create fail; otherwise SDL's
// platform when it gives one, else the memory platform.
std::unique_ptr<input::InputPlatform> makeInputPlatform() {
  if (factoryOverride()) return factoryOverride()();
  if (auto sdl = makeSdlInputPlatform()) return sdl;
  return std::make_unique<input::MemoryInputPlatform>();
}

// 1/120 in single precision: one wheel notch.
constexpr float kNotch = 0.008333334f;
// A third of an axis, in single precision: the dead band of the Dir commands.
constexpr float kDirThreshold = 0.33333334f;

// Ports index the joysticks copied at creation; any other number, negative included, gives null
// and the Joy commands then answer 0.
JoystickDevice* port(int p) {
  if (p < 0 || p >= static_cast<int>(gState.joysticks.size())) return nullptr;
  return gState.joysticks[static_cast<std::size_t>(p)];
}

// Toward zero, as the hardware conversion does; values beyond the integers
// (a MoveMouse far off, a wheel spun for days) stop at the ends.
int truncToInt(float v) {
  // NaN has no integer. The bounds are ±2^31, exact as floats, so values at or past either end
  // take the limit instead of an out-of-range cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Example: 360 raw units times kNotch gives 3.0000002, truncated to 3; -60 gives -0.5, which
// truncates to 0, not -1.
int wheelNotches() { return truncToInt(gState.mouse->axisValue(2) * kNotch); }

// Waits for the device's next queued press (for the keyboard, one that has a
// character), taking at most one entry per pass and pumping in between.
int waitFor(InputDevice& device, bool translate) {
  // The loop runs only while the pump reports the program going on; at its end the program ends
  // quietly instead of returning a value.
  Host& host = *currentHost();
  while (host.pumpEvents()) {
    int value = device.nextQueued();
    // A key with no character translates to 0 and is consumed, so WaitKey tries the next entry
    // after 20 ms.
    if (translate) value = gState.driver->translateKey(value);
    if (value != 0) return value;
    host.delayMs(20);
  }
  endQuietly();
}

float joyAxis(int p, int axis) {
  JoystickDevice* j = port(p);
  return j ? j->axisValue(axis) : 0.0f;
}

// Example: -0.4 is below -kDirThreshold and gives -1; 0.3 is inside the dead band and gives 0. The
// comparisons are strict, so exactly the threshold gives 0.
int joyDir(int p, int axis) {
  JoystickDevice* j = port(p);
  if (!j) return 0;
  const float v = j->axisValue(axis);
  if (v < -kDirThreshold) return -1;
  if (v > kDirThreshold) return 1;
  return 0;
}

}  // namespace

DxInputDriver* inputDriver() { return gState.driver; }

namespace input {

void setInputPlatformFactory(InputPlatformFactory factory) { factoryOverride() = std::move(factory); }

int KeyDown(int key) { return gState.keyboard->isDown(key); }

int KeyHit(int key) { return gState.keyboard->hitCount(key); }

// An entry with no character is still taken and gives 0, the same as an empty queue.
int GetKey() { return gState.driver->translateKey(gState.keyboard->nextQueued()); }

int WaitKey() { return waitFor(*gState.keyboard, true); }

void FlushKeys() { gState.keyboard->flush(); }

int MouseDown(int button) { return gState.mouse->isDown(button); }

int MouseHit(int button) { return gState.mouse->hitCount(button); }

int GetMouse() { return gState.mouse->nextQueued(); }

int WaitMouse() { return waitFor(*gState.mouse, false); }

int MouseWait() { return WaitMouse(); }

int MouseX() { return truncToInt(gState.mouse->axisValue(0)); }

int MouseY() { return truncToInt(gState.mouse->axisValue(1)); }

int MouseZ() { return wheelNotches(); }

// The subtraction is done unsigned so that far-apart positions (truncToInt can give the int
// limits) wrap instead of overflowing; from 10 to 25 gives 15. The first call measures from 0.
int MouseXSpeed() {
  const int current = MouseX();
  const int speed = static_cast<int>(static_cast<unsigned>(current) - static_cast<unsigned>(gState.lastX));
  gState.lastX = current;
  return speed;
}

int MouseYSpeed() {
  const int current = MouseY();
  const int speed = static_cast<int>(static_cast<unsigned>(current) - static_cast<unsigned>(gState.lastY));
  gState.lastY = current;
  return speed;
}

int MouseZSpeed() {
  const int current = wheelNotches();
  const int speed = static_cast<int>(static_cast<unsigned>(current) - static_cast<unsigned>(gState.lastZ));
  gState.lastZ = current;
  return speed;
}

void FlushMouse() { gState.mouse->flush(); }

// Setting the last positions keeps the jump itself out of MouseXSpeed and MouseYSpeed.
void MoveMouse(int x, int y) {
  gState.lastX = x;
  gState.lastY = y;
  gState.driver->moveMouse(x, y);
}

int JoyType(int p) { return gState.driver->joystickType(p); }

int JoyDown(int button, int p) {
  JoystickDevice* j = port(p);
  return j ? j->isDown(button) : 0;
}

int JoyHit(int button, int p) {
  JoystickDevice* j = port(p);
  return j ? j->hitCount(button) : 0;
}

int GetJoy(int p) {
  JoystickDevice* j = port(p);
  return j ? j->nextQueued() : 0;
}

// A missing port answers 0 at once rather than waiting forever.
int WaitJoy(int p) {
  JoystickDevice* j = port(p);
  return j ? waitFor(*j, false) : 0;
}

int JoyWait(int p) { return WaitJoy(p); }

float JoyX(int p) { return joyAxis(p, 0); }

float JoyY(int p) { return joyAxis(p, 1); }

float JoyZ(int p) { return joyAxis(p, 2); }

int JoyXDir(int p) { return joyDir(p, 0); }

int JoyYDir(int p) { return joyDir(p, 1); }

int JoyZDir(int p) { return joyDir(p, 2); }

// Each flush calls update first, which may poll the joystick, at most once per kPollIntervalMs.
void FlushJoy() {
  for (JoystickDevice* j : gState.joysticks) j->flush();
}

}  // namespace input

namespace {

using namespace input;

// Kept in the order of the declarations in commands.h, which calls it registration order.
const SymbolEntry kSymbols[] = {
    TN_ENTRY("%KeyDown%key", KeyDown),
    TN_ENTRY("%KeyHit%key", KeyHit),
    TN_ENTRY("%GetKey", GetKey),
    TN_ENTRY("%WaitKey", WaitKey),
    TN_ENTRY("FlushKeys", FlushKeys),
    TN_ENTRY("%MouseDown%button", MouseDown),
    TN_ENTRY("%MouseHit%button", MouseHit),
    TN_ENTRY("%GetMouse", GetMouse),
    TN_ENTRY("%WaitMouse", WaitMouse),
    TN_ENTRY("%MouseWait", MouseWait),
    TN_ENTRY("%MouseX", MouseX),
    TN_ENTRY("%MouseY", MouseY),
    TN_ENTRY("%MouseZ", MouseZ),
    TN_ENTRY("%MouseXSpeed", MouseXSpeed),
    TN_ENTRY("%MouseYSpeed", MouseYSpeed),
    TN_ENTRY("%MouseZSpeed", MouseZSpeed),
    TN_ENTRY("FlushMouse", FlushMouse),
    TN_ENTRY("MoveMouse%x%y", MoveMouse),
    TN_ENTRY("%JoyType%port=0", JoyType),
    TN_ENTRY("%JoyDown%button%port=0", JoyDown),
    TN_ENTRY("%JoyHit%button%port=0", JoyHit),
    TN_ENTRY("%GetJoy%port=0", GetJoy),
    TN_ENTRY("%WaitJoy%port=0", WaitJoy),
    TN_ENTRY("%JoyWait%port=0", JoyWait),
    TN_ENTRY("#JoyX%port=0", JoyX),
    TN_ENTRY("#JoyY%port=0", JoyY),
    TN_ENTRY("#JoyZ%port=0", JoyZ),
    TN_ENTRY("%JoyXDir%port=0", JoyXDir),
    TN_ENTRY("%JoyYDir%port=0", JoyYDir),
    TN_ENTRY("%JoyZDir%port=0", JoyZDir),
    TN_ENTRY("FlushJoy", FlushJoy),
};

}  // namespace
}  // namespace tarn

bool input_create() {
  using namespace tarn;
  // Cleared first, so a failed creation leaves no pointers from an earlier run.
  gState = InputState{};
  Host* host = currentHost();
  if (!host) return false;
  // The factory runs inside openInput; a null platform makes no driver, and creation fails.
  InputDriver* made = host->openInput([host]() -> std::unique_ptr<InputDriver> {
    auto platform = makeInputPlatform();
    if (!platform) return nullptr;
    return std::make_unique<DxInputDriver>(*host, std::move(platform));
  });
  if (!made) return false;
  auto* driver = static_cast<DxInputDriver*>(made);
  // Keyboard and mouse are required because the commands use them unchecked; joysticks are
  // optional. The partly made driver goes back to the host.
  if (!driver->keyboard() || !driver->mouse()) {
    host->closeInput(driver);
    return false;
  }
  gState.driver = driver;
  gState.keyboard = driver->keyboard();
  gState.mouse = driver->mouse();
  // Ports are copied once; only the joysticks the platform saw at creation are ever reachable.
  for (int i = 0; i < driver->joystickCount(); ++i) gState.joysticks.push_back(driver->joystick(i));
  return true;
}

void input_destroy() {
  using namespace tarn;
  // gState is cleared before closeInput, so nothing reads pointers into a driver being destroyed;
  // the local copy keeps the driver for that call.
  DxInputDriver* driver = gState.driver;
  gState = InputState{};
  if (Host* host = currentHost()) host->closeInput(driver);
}

// The span views the static kSymbols array, which lives as long as the program.
std::span<const tarn::SymbolEntry> input_symbols() { return tarn::kSymbols; }
