/*
 * Puts devices in front of the state a MemoryInputPlatform holds, so a test drives them by
 * changing that state. The keyboard and mouse keep a reference to the platform and drain its key
 * buffer and pending mouse state; each joystick shares its Joystick record through a shared_ptr,
 * so the test keeps changing it after creation. keyEvent and mouseMotion collect only while the
 * matching device is acquired, and a failure is chosen by naming its step in keyboardFailure or
 * mouseFailure.
 */
#include "input/memory_input.h"

#include "input/key_layout.h"

namespace tarn::input {

namespace {

class MemoryKeyboard final : public PlatformKeyboard {
 public:
  explicit MemoryKeyboard(MemoryInputPlatform& p) : p_(p) {}
  // Destroying the device releases it, so the platform stops collecting its events.
  ~MemoryKeyboard() override { p_.keyboardAcquired = false; }
  bool setCooperativeLevel() override { return p_.keyboardFailure != "cooperative"; }
  bool setDataFormat() override { return p_.keyboardFailure != "format"; }
  bool setBufferSize(int entries) override {
    p_.keyBufferSize = static_cast<std::size_t>(entries);
    return p_.keyboardFailure != "buffer";
  }
  bool acquire() override {
    // Only a fresh acquire empties the buffer; acquiring again while acquired keeps what is
    // queued.
    if (!p_.keyboardAcquired) p_.keyBuffer.clear();
    p_.keyboardAcquired = true;
    return true;
  }
  void unacquire() override { p_.keyboardAcquired = false; }
  bool readEvents(std::vector<KeyEvent>& out, int max) override {
    if (!p_.keyboardAcquired) return false;
    // Takes at most max events, oldest first: max 4 with 6 queued leaves 2 for the next read. An
    // empty buffer still returns true.
    for (int i = 0; i < max && !p_.keyBuffer.empty(); ++i) {
      out.push_back(p_.keyBuffer.front());
      p_.keyBuffer.pop_front();
    }
    return true;
  }

 private:
  MemoryInputPlatform& p_;
};

class MemoryMouse final : public PlatformMouse {
 public:
  explicit MemoryMouse(MemoryInputPlatform& p) : p_(p) {}
  ~MemoryMouse() override { p_.mouseAcquired = false; }
  bool setCooperativeLevel() override { return p_.mouseFailure != "cooperative"; }
  bool setDataFormat() override { return p_.mouseFailure != "format"; }
  bool acquire() override {
    // Like the keyboard, only a fresh acquire drops motion that built up; the buttons are kept.
    if (!p_.mouseAcquired) p_.pendingMouse.dx = p_.pendingMouse.dy = p_.pendingMouse.wheel = 0;
    p_.mouseAcquired = true;
    return true;
  }
  void unacquire() override { p_.mouseAcquired = false; }
  bool readState(MouseState& state) override {
    if (!p_.mouseAcquired) return false;
    state = p_.pendingMouse;
    // Motion and wheel are relative: each read hands over what built up since the last one and
    // starts again from zero.
    p_.pendingMouse.dx = p_.pendingMouse.dy = p_.pendingMouse.wheel = 0;
    return true;
  }

 private:
  MemoryInputPlatform& p_;
};

class MemoryJoystick final : public PlatformJoystick {
 public:
  explicit MemoryJoystick(std::shared_ptr<MemoryInputPlatform::Joystick> j) : j_(std::move(j)) {}
  bool setCooperativeLevel() override { return !j_->failsSetup; }
  bool setDataFormat() override { return !j_->failsSetup; }
  bool acquire() override {
    j_->acquired = j_->attached;
    return j_->acquired;
  }
  void unacquire() override { j_->acquired = false; }
  bool isGamepad() const override { return j_->gamepad; }
  bool poll() override {
    // Detaching a joystick makes the next poll lose the acquisition, so readState then fails.
    if (!j_->attached) j_->acquired = false;
    return j_->acquired;
  }
  bool readState(JoystickState& state) override {
    if (!j_->acquired) return false;
    ++j_->reads;
    state = j_->state;
    return true;
  }

 private:
  std::shared_ptr<MemoryInputPlatform::Joystick> j_;
};

}  // namespace

void MemoryInputPlatform::keyEvent(int key, bool down) {
  // A full buffer loses the newest events, as a device's buffer does.
  if (!keyboardAcquired || keyBuffer.size() >= keyBufferSize) return;
  keyBuffer.push_back({key, down});
}

void MemoryInputPlatform::mouseMotion(int dx, int dy, int wheel) {
  if (!mouseAcquired) return;
  pendingMouse.dx += dx;
  pendingMouse.dy += dy;
  pendingMouse.wheel += wheel;
}

void MemoryInputPlatform::mouseButton(int button, bool down) {
  // Buttons outside 1 to 4 are ignored; unlike motion, buttons are recorded even while the mouse
  // is not acquired.
  if (button < 1 || button > 4) return;
  pendingMouse.buttons[button - 1] = down ? 0x80 : 0;
}

std::unique_ptr<PlatformKeyboard> MemoryInputPlatform::createKeyboard() {
  if (keyboardFailure == "create") return nullptr;
  return std::make_unique<MemoryKeyboard>(*this);
}

std::unique_ptr<PlatformMouse> MemoryInputPlatform::createMouse() {
  if (mouseFailure == "create") return nullptr;
  return std::make_unique<MemoryMouse>(*this);
}

std::vector<std::unique_ptr<PlatformJoystick>> MemoryInputPlatform::createJoysticks() {
  std::vector<std::unique_ptr<PlatformJoystick>> made;
  for (const auto& j : joysticks) {
    // Only joysticks attached at this call get a device; attaching one later adds none.
    if (j->attached) made.push_back(std::make_unique<MemoryJoystick>(j));
  }
  return made;
}

int MemoryInputPlatform::character(int scanCode, const Modifiers& modifiers) {
  return usCharacter(scanCode, modifiers);
}

}  // namespace tarn::input
