// The state the input commands read, for the keyboard, the mouse and each
// joystick: held keys or buttons, presses not yet reported, a short queue of
// presses in their order, and up to three axes. The base class is plain data
// that any source can fill; the derived devices bring it up to date from
// their source before every query (`update`): a window-fed device by running
// the host's event pump, an acquired one by reading its platform device.
#pragma once

#include <cstdint>
#include <memory>

#include "input/input_platform.h"

namespace tarn {

class Host;

class InputDevice {
 public:
  static constexpr int kNumbers = 256;     // key and button numbers 0 to 255
  static constexpr int kQueueSize = 32;
  static constexpr int kAxes = 32;

  InputDevice() = default;
  virtual ~InputDevice() = default;
  InputDevice(const InputDevice&) = delete;
  InputDevice& operator=(const InputDevice&) = delete;

  // Brings the state up to date; every query below calls it first.
  virtual void update() {}

  // Numbers outside 0 to 255 have no entry: presses of them are ignored and
  // queries of them give 0.
  void press(int n);
  void release(int n);
  // A held state of 0 or 1 as the source reads it; a change to held counts
  // as a press.
  void setButton(int n, int state);
  // Forgets everything: held keys, counts, queued presses and axes.
  void reset();
  // Forgets counts and queued presses; held keys and axes stay.
  void flush();

  int isDown(int n);
  // Presses since the last call for that number (or the last flush).
  int hitCount(int n);
  // The next queued press, 0 when there is none.
  int nextQueued();
  float axisValue(int i);

  // The raw state, read and written by the sources and by tests.
  float axis[kAxes] = {};
  std::int32_t hits[kNumbers] = {};
  std::uint8_t down[kNumbers] = {};
  std::int32_t queue[kQueueSize] = {};
  std::uint32_t putCount = 0;
  std::uint32_t takeCount = 0;

 protected:
  static bool valid(int n) { return n >= 0 && n < kNumbers; }
};

// A device with a platform device behind it, read directly while acquired.
class DxInputDevice : public InputDevice {
 public:
  void acquire();
  void unacquire();
  bool acquired() const { return acquired_; }

 protected:
  DxInputDevice(Host& host, std::unique_ptr<input::PlatformDevice> device)
      : host_(host), device_(std::move(device)) {}
  // Runs the host's event pump: how a window-fed device learns of its input.
  // The program ends quietly when the pump says it must.
  void pumpHost();

  bool acquired_ = false;
  Host& host_;
  std::unique_ptr<input::PlatformDevice> device_;
};

class KeyboardDevice final : public DxInputDevice {
 public:
  static constexpr int kBufferSize = 32;
  KeyboardDevice(Host& host, std::unique_ptr<input::PlatformKeyboard> device)
      : DxInputDevice(host, std::move(device)) {}
  void update() override;

 private:
  input::PlatformKeyboard& keyboard() { return static_cast<input::PlatformKeyboard&>(*device_); }
};

class MouseDevice final : public DxInputDevice {
 public:
  MouseDevice(Host& host, std::unique_ptr<input::PlatformMouse> device) : DxInputDevice(host, std::move(device)) {}
  void update() override;

 private:
  input::PlatformMouse& mouse() { return static_cast<input::PlatformMouse&>(*device_); }
};

class JoystickDevice final : public DxInputDevice {
 public:
  // 2/65535 in single precision: the 0 ... 65535 scale onto -1 ... +1.
  static constexpr float kAxisScale = 3.0518044e-5f;
  // Polls closer together than this read the state already held.
  static constexpr std::uint32_t kPollIntervalMs = 3;

  JoystickDevice(Host& host, std::unique_ptr<input::PlatformJoystick> device, input::InputPlatform& platform);
  void update() override;
  // 1 for a gamepad, 2 for any other joystick.
  int type() const { return type_; }

 private:
  input::PlatformJoystick& joystick() { return static_cast<input::PlatformJoystick&>(*device_); }

  int type_;
  std::uint32_t lastPoll_ = 0;
  input::InputPlatform& platform_;
};

}  // namespace tarn
