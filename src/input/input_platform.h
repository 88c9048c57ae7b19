// The input layer's seam to the system's devices: what the keyboard, mouse
// and joystick classes need of a polled-device library, and the keyboard
// layout. The SDL backend (platform/sdl/sdl_input.cpp) is the real one; the
// memory platform (memory_input.h) stands in when SDL is not running and in
// tests. Key numbers crossing this seam are the system's: set 1 scan codes,
// with 128 added for extended keys.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn::input {

// One entry of the keyboard's event buffer.
struct KeyEvent {
  int key = 0;  // 1 to 255
  bool down = false;
};

// The mouse's state block: motion and wheel since the last read, and the
// buttons (bit 7 set while held; left, right, middle, fourth).
struct MouseState {
  int dx = 0;
  int dy = 0;
  int wheel = 0;  // 120 per notch away from the user
  std::uint8_t buttons[4] = {};
};

// The joystick's state block: axes x, y, z on the 0 ... 65535 scale, and 32
// button bytes (bit 7 set while held).
struct JoystickState {
  int axes[3] = {32768, 32768, 32768};
  std::uint8_t buttons[32] = {};
};

// One device. Made idle; it must be configured (cooperative level, data
// format) before it is acquired, and reads only succeed while acquired.
// Destroying it releases it.
class PlatformDevice {
 public:
  virtual ~PlatformDevice() = default;
  // Exclusive use while the runtime window is in the foreground.
  virtual bool setCooperativeLevel() = 0;
  virtual bool setDataFormat() = 0;
  // Starts reading the device directly; false when it cannot be had. On a
  // device already acquired it changes nothing (buffered input stays).
  virtual bool acquire() = 0;
  virtual void unacquire() = 0;
};

class PlatformKeyboard : public PlatformDevice {
 public:
  // The size of the event buffer; events beyond it are lost until read.
  virtual bool setBufferSize(int entries) = 0;
  // Takes up to max buffered events, oldest first, into out. False (and
  // nothing taken) when the device is not acquired.
  virtual bool readEvents(std::vector<KeyEvent>& out, int max) = 0;
};

class PlatformMouse : public PlatformDevice {
 public:
  // False when the device is not acquired.
  virtual bool readState(MouseState& state) = 0;
};

class PlatformJoystick : public PlatformDevice {
 public:
  // A device the platform knows as a game controller (a gamepad).
  virtual bool isGamepad() const = 0;
  // Brings the device's state up to date; false when it is not acquired or
  // has gone away.
  virtual bool poll() = 0;
  virtual bool readState(JoystickState& state) = 0;
};

// Modifier keys held, as the layout's character translation weighs them.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

class InputPlatform {
 public:
  virtual ~InputPlatform() = default;

  // Null when the device cannot be made.
  virtual std::unique_ptr<PlatformKeyboard> createKeyboard() = 0;
  virtual std::unique_ptr<PlatformMouse> createMouse() = 0;
  // One device for each joystick attached now, in the platform's order;
  // devices that cannot be made are left out.
  virtual std::vector<std::unique_ptr<PlatformJoystick>> createJoysticks() = 0;

  // The character (1 to 255) the keyboard layout gives for a key of the main
  // block (a set 1 scan code 1 to 127, without the extended bit) with those
  // modifiers, or 0 when the layout gives none.
  virtual int character(int scanCode, const Modifiers& modifiers) = 0;

  // Hides or shows the system pointer while the devices are read directly.
  virtual void showCursor(bool shown) = 0;

  // A millisecond clock that wraps at 32 bits: the joysticks' poll limit.
  virtual std::uint32_t millis() = 0;
};

}  // namespace tarn::input
