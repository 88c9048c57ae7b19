// An input platform without devices of its own: its keyboard, mouse and
// joysticks read what is put into it. Runs without SDL use it (every read
// then finds nothing), and tests drive it: put key events and motion in,
// make any creation step fail, attach joysticks, set the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "input/input_platform.h"

namespace tarn::input {

class MemoryInputPlatform final : public InputPlatform {
 public:
  // A device step made to fail: "create", "cooperative", "format", "buffer".
  std::string keyboardFailure;
  std::string mouseFailure;

  struct Joystick {
    bool gamepad = false;
    bool attached = true;
    bool failsSetup = false;
    JoystickState state;
    int reads = 0;     // state reads made
    bool acquired = false;
  };
  // The joysticks attached when the driver is made; set before.
  std::vector<std::shared_ptr<Joystick>> joysticks;

  // The keyboard's event buffer and the mouse's pending state, as the
  // platform devices would collect them; they only collect while acquired.
  void keyEvent(int key, bool down);
  void mouseMotion(int dx, int dy, int wheel = 0);
  void mouseButton(int button, bool down);  // 1 to 4
  bool keyboardAcquired = false;
  bool mouseAcquired = false;
  std::size_t keyBufferSize = 0;
  std::deque<KeyEvent> keyBuffer;
  MouseState pendingMouse;
  bool cursorShown = true;
  std::uint32_t clock = 1000;

  std::unique_ptr<PlatformKeyboard> createKeyboard() override;
  std::unique_ptr<PlatformMouse> createMouse() override;
  std::vector<std::unique_ptr<PlatformJoystick>> createJoysticks() override;
  int character(int scanCode, const Modifiers& modifiers) override;
  void showCursor(bool shown) override { cursorShown = shown; }
  std::uint32_t millis() override { return clock; }
};

}  // namespace tarn::input
