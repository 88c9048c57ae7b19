// DxInputDriver: the owner of the keyboard, the mouse and the joysticks of
// one run, made by the input module through the host's openInput. It feeds
// the keyboard and mouse from the host's window events, or, while acquired
// (full screen), lets them read their platform devices directly; joysticks
// are always read directly. It also turns key numbers into characters.
#pragma once

#include <memory>
#include <vector>

#include "host/devices.h"
#include "input/input_device.h"
#include "input/input_platform.h"

namespace tarn {

class Host;

class DxInputDriver final : public InputDriver {
 public:
  // Makes the keyboard, the mouse and the joysticks, in that order. A
  // keyboard or mouse that cannot be made is reported through the host's
  // reportHalt and left out; a joystick that cannot be made is skipped.
  DxInputDriver(Host& host, std::unique_ptr<input::InputPlatform> platform);
  // Deletes the devices and shows the system pointer again.
  ~DxInputDriver() override;

  KeyboardDevice* keyboard() const { return keyboard_.get(); }
  MouseDevice* mouse() const { return mouse_.get(); }
  int joystickCount() const { return static_cast<int>(joysticks_.size()); }
  // Null when i is not a port.
  JoystickDevice* joystick(int i) const;
  // 1 gamepad, 2 other joystick, 0 no joystick at that port.
  int joystickType(int i) const;
  bool acquiredMode() const { return acquiredMode_; }

  // The character (0 to 255) a key number gives, 0 for none: the cursor
  // block's ten fixed codes, else the layout's character with the Shift,
  // Ctrl and Alt keys the keyboard holds now.
  int translateKey(int code) override;
  // Sets the mouse position; outside full screen the system pointer follows.
  void moveMouse(int x, int y);

  // Full screen: hide the pointer and read keyboard and mouse directly;
  // and back. Joysticks take themselves on their first poll.
  void acquireAll();
  void unacquireAll();

  // The host's side.
  void acquire() override { acquireAll(); }
  void unacquire() override { unacquireAll(); }
  void feedKeyPress(int code) override;
  void feedKeyRelease(int code) override;
  void feedMouseMove(int x, int y) override;
  void feedButtonPress(int button) override;
  void feedButtonRelease(int button) override;
  void feedWheel(int delta) override;
  int nextQueuedKey() override { return keyboard_ ? keyboard_->nextQueued() : 0; }
  bool isKeyDown(int code) override { return keyboard_ && keyboard_->isDown(code) != 0; }

 private:
  void makeKeyboard();
  void makeMouse();
  void makeJoysticks();

  Host& host_;
  std::unique_ptr<input::InputPlatform> platform_;
  std::unique_ptr<KeyboardDevice> keyboard_;
  std::unique_ptr<MouseDevice> mouse_;
  std::vector<std::unique_ptr<JoystickDevice>> joysticks_;
  bool acquiredMode_ = false;
};

}  // namespace tarn
