// SDL has no device that is read past the event queue, so the direct reads
// of full screen are made from the queue itself: an event watch sees every
// event as it enters the queue (from the system or pushed by anyone) and,
// while a device is acquired, keeps what that device would have buffered:
// up to 32 key events for the keyboard, the summed relative motion and wheel
// for the mouse. The host's pump still takes the same events off the queue;
// in full screen it only uses them to keep the devices acquired. Joysticks
// are SDL joysticks, updated when polled, their axes moved onto 0 ... 65535.
#include "platform/sdl/sdl_input.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "input/key_layout.h"
#include "platform/sdl/scancodes.h"

namespace tarn {

namespace {

using input::JoystickState;
using input::KeyEvent;
using input::Modifiers;
using input::MouseState;

// What the event watch collects for the acquired devices.
struct Collected {
  std::mutex mutex;
  bool keyboardAcquired = false;
  std::size_t keyBufferSize = 0;
  std::deque<KeyEvent> keys;
  bool mouseAcquired = false;
  MouseState mouse;  // buttons follow the events whether acquired or not
};

int mouseButtonIndex(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
  }
}

int SDLCALL collect(void* userdata, SDL_Event* event) {
  auto& c = *static_cast<Collected*>(userdata);
  std::lock_guard lock(c.mutex);
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // A device buffer has no auto-repeat; a full buffer loses the newest.
      if (!c.keyboardAcquired || event->key.repeat != 0) break;
      const int code = systemScanCode(event->key.keysym.scancode);
      if (code != 0 && c.keys.size() < c.keyBufferSize) c.keys.push_back({code, event->type == SDL_KEYDOWN});
      break;
    }
    case SDL_MOUSEMOTION:
      if (!c.mouseAcquired) break;
      c.mouse.dx += event->motion.xrel;
      c.mouse.dy += event->motion.yrel;
      break;
    case SDL_MOUSEWHEEL: {
      if (!c.mouseAcquired) break;
      const int notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
      c.mouse.wheel += notches * 120;
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int i = mouseButtonIndex(event->button.button);
      if (i >= 0) c.mouse.buttons[i] = event->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
      break;
    }
    default:
      break;
  }
  return 0;
}

class SdlKeyboard final : public input::PlatformKeyboard {
 public:
  explicit SdlKeyboard(Collected& c) : c_(c) {}
  ~SdlKeyboard() override { unacquire(); }
  bool setCooperativeLevel() override { return true; }
  bool setDataFormat() override { return true; }
  bool setBufferSize(int entries) override {
    std::lock_guard lock(c_.mutex);
    c_.keyBufferSize = static_cast<std::size_t>(std::max(entries, 0));
    return true;
  }
  // Taking a device that is already taken changes nothing: the host takes
  // the devices again at every full-screen event.
  bool acquire() override {
    std::lock_guard lock(c_.mutex);
    if (!c_.keyboardAcquired) c_.keys.clear();
    c_.keyboardAcquired = true;
    return true;
  }
  void unacquire() override {
    std::lock_guard lock(c_.mutex);
    c_.keyboardAcquired = false;
    c_.keys.clear();
  }
  bool readEvents(std::vector<KeyEvent>& out, int max) override {
    // Moves what the system has into the queue, through the watch.
    SDL_PumpEvents();
    std::lock_guard lock(c_.mutex);
    if (!c_.keyboardAcquired) return false;
    for (int i = 0; i < max && !c_.keys.empty(); ++i) {
      out.push_back(c_.keys.front());
      c_.keys.pop_front();
    }
    return true;
  }

 private:
  Collected& c_;
};

class SdlMouse final : public input::PlatformMouse {
 public:
  explicit SdlMouse(Collected& c) : c_(c) {}
  ~SdlMouse() override { unacquire(); }
  bool setCooperativeLevel() override { return true; }
  bool setDataFormat() override { return true; }
  bool acquire() override {
    {
      std::lock_guard lock(c_.mutex);
      if (c_.mouseAcquired) return true;
      c_.mouse.dx = c_.mouse.dy = c_.mouse.wheel = 0;
      c_.mouseAcquired = true;
    }
    // Relative mode keeps the motion coming at the screen's edges; where the
    // video driver has none, motion is still measured between events.
    if (SDL_WasInit(SDL_INIT_VIDEO)) relative_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    return true;
  }
  void unacquire() override {
    {
      std::lock_guard lock(c_.mutex);
      c_.mouseAcquired = false;
    }
    if (relative_) SDL_SetRelativeMouseMode(SDL_FALSE);
    relative_ = false;
  }
  bool readState(MouseState& state) override {
    SDL_PumpEvents();
    std::lock_guard lock(c_.mutex);
    if (!c_.mouseAcquired) return false;
    state = c_.mouse;
    c_.mouse.dx = c_.mouse.dy = c_.mouse.wheel = 0;
    return true;
  }

 private:
  Collected& c_;
  bool relative_ = false;
};

class SdlJoystick final : public input::PlatformJoystick {
 public:
  SdlJoystick(SDL_Joystick* joystick, bool gamepad) : joystick_(joystick), gamepad_(gamepad) {}
  ~SdlJoystick() override { SDL_JoystickClose(joystick_); }
  bool setCooperativeLevel() override { return true; }
  bool setDataFormat() override { return true; }
  bool acquire() override {
    acquired_ = SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
    if (acquired_) SDL_JoystickUpdate();
    return acquired_;
  }
  void unacquire() override { acquired_ = false; }
  bool isGamepad() const override { return gamepad_; }
  bool poll() override {
    if (acquired_ && SDL_JoystickGetAttached(joystick_) != SDL_TRUE) acquired_ = false;
    if (!acquired_) return false;
    SDL_JoystickUpdate();
    return true;
  }
  bool readState(JoystickState& state) override {
    if (!acquired_) return false;
    // An axis the device lacks reads as at rest.
    const int axes = std::min(SDL_JoystickNumAxes(joystick_), 3);
    for (int i = 0; i < axes; ++i) state.axes[i] = SDL_JoystickGetAxis(joystick_, i) + 32768;
    const int buttons = std::min(SDL_JoystickNumButtons(joystick_), 32);
    for (int b = 0; b < buttons; ++b) state.buttons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
    return true;
  }

 private:
  SDL_Joystick* joystick_;
  bool gamepad_;
  bool acquired_ = false;
};

class SdlInputPlatform final : public input::InputPlatform {
 public:
  SdlInputPlatform() {
    // Programs read their joysticks whenever they like; SDL would otherwise
    // freeze a joystick's state while no window of ours has the keyboard
    // focus, which a headless run's window never has.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    joysticksReady_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (joysticksReady_) {
      // The joysticks are polled, never heard from through the queue.
      SDL_JoystickEventState(SDL_IGNORE);
      SDL_GameControllerEventState(SDL_IGNORE);
    }
    SDL_AddEventWatch(collect, &collected_);
  }

  ~SdlInputPlatform() override {
    SDL_DelEventWatch(collect, &collected_);
    if (joysticksReady_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  std::unique_ptr<input::PlatformKeyboard> createKeyboard() override {
    return std::make_unique<SdlKeyboard>(collected_);
  }

  std::unique_ptr<input::PlatformMouse> createMouse() override { return std::make_unique<SdlMouse>(collected_); }

  std::vector<std::unique_ptr<input::PlatformJoystick>> createJoysticks() override {
    std::vector<std::unique_ptr<input::PlatformJoystick>> made;
    if (!joysticksReady_) return made;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      SDL_Joystick* joystick = SDL_JoystickOpen(i);
      if (!joystick) continue;
      made.push_back(std::make_unique<SdlJoystick>(joystick, SDL_IsGameController(i) == SDL_TRUE));
    }
    return made;
  }

  int character(int scanCode, const Modifiers& modifiers) override {
    // SDL knows the layout's unshifted character of a key; the rest of the
    // translation follows the US rules from there.
    const SDL_Scancode scancode = sdlScancode(scanCode);
    const SDL_Keycode base = scancode != SDL_SCANCODE_UNKNOWN ? SDL_GetKeyFromScancode(scancode) : SDLK_UNKNOWN;
    return input::layoutCharacter(static_cast<int>(base), scanCode, modifiers);
  }

  void showCursor(bool shown) override {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  }

  // Milliseconds since the system started, like the clock the joysticks'
  // poll limit was made for (SDL's own count starts near 0 with the run).
  std::uint32_t millis() override {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
  }

 private:
  Collected collected_;
  bool joysticksReady_ = false;
};

}  // namespace

std::unique_ptr<input::InputPlatform> makeSdlInputPlatform() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return nullptr;
  return std::make_unique<SdlInputPlatform>();
}

}  // namespace tarn
