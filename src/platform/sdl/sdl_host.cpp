// The host seam over SDL2: the hidden runtime window, its events translated
// into HostEvents, message boxes and the pointer. The runtime's own messages
// travel as SDL user events, which SDL lets any thread push.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/scancodes.h"

namespace tarn {

namespace {

// Registered lazily by the first openWindow or postMessage and kept for the process; 0 stands for
// not yet registered.
std::atomic<Uint32> gRuntimeEventType{0};

Uint32 runtimeEventType() {
  Uint32 type = gRuntimeEventType.load();
  if (type == 0) {
    type = SDL_RegisterEvents(1);
    gRuntimeEventType.store(type);
  }
  return type;
}

// Host button numbers: 1 left, 2 right, 3 middle; 0 for any other, and translate drops those
// events.
int buttonNumber(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
  }
}

// Read from SDL's mouse state when the event is translated, not from the event: 0x01 left, 0x02
// right, 0x10 middle, so left and middle held give 0x11.
int heldButtons() {
  const Uint32 state = SDL_GetMouseState(nullptr, nullptr);
  int held = 0;
  if (state & SDL_BUTTON_LMASK) held |= 0x01;
  if (state & SDL_BUTTON_RMASK) held |= 0x02;
  if (state & SDL_BUTTON_MMASK) held |= 0x10;
  return held;
}

// Probing video drivers with no display to talk to only prints their
// complaints; a driver chosen by name (the dummy one, say) is always tried.
bool displayAvailable() {
  // Any one of these set and non-empty counts; with none, openWindow settles for the event
  // subsystem alone.
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = SDL_getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Any icon other than warning or error shows as information.
Uint32 sdlIconFlags(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxIcon::error: return SDL_MESSAGEBOX_ERROR;
    default: return SDL_MESSAGEBOX_INFORMATION;
  }
}

// Owns the window and whichever SDL subsystem openWindow started; closeWindow undoes both, and the
// destructor closes whatever is still open.
class SdlHostPlatform final : public HostPlatform {
 public:
  ~SdlHostPlatform() override { closeWindow(); }

  // Without video it keeps the event subsystem but returns false, so nextEvent and postMessage
  // still work and the window calls do nothing. The window starts hidden at 1x1 and only
  // setWindowPlacement gives it a size and shows it.
  bool openWindow(const char* title, bool topMost) override {
    // SIGINT and SIGTERM are the runtime's (they must stop a program that
    // never reads its events); SDL would turn them into a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a display there is still an event queue: the runtime's own
    // messages and the pump work the same.
    if (displayAvailable() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      subsystems_ = SDL_INIT_VIDEO;
    } else if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
      subsystems_ = SDL_INIT_EVENTS;
    } else {
      return false;
    }
    // Registered before any post can happen, so runtime messages from other threads already have
    // their type.
    runtimeEventType();
    if (subsystems_ != SDL_INIT_VIDEO) return false;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (topMost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    window_ = SDL_CreateWindow(title, 0, 0, 1, 1, flags);
    windowId_ = window_ ? SDL_GetWindowID(window_) : 0;
    return window_ != nullptr;
  }

  // The window id is cleared before the window goes, so requestRepaint on another thread stops
  // pushing expose events for it; a second call finds nothing left to do.
  void closeWindow() override {
    detachReplayJoystick();
    windowId_ = 0;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (subsystems_) {
      // Messages posted after the run belong to no one.
      SDL_FlushEvent(runtimeEventType());
      SDL_QuitSubSystem(subsystems_);
    }
    subsystems_ = 0;
  }

  void setCaption(const char* caption) override {
    if (window_) SDL_SetWindowTitle(window_, caption);
  }

  // Any thread may post; the message rides in user.code and translate turns it back into a
  // runtimeMessage.
  void postMessage(int message) override {
    SDL_Event event{};
    event.type = runtimeEventType();
    event.user.code = message;
    SDL_PushEvent(&event);
  }

  // False before openWindow or after closeWindow, and otherwise only when SDL has no event to
  // give. Events translate does not know still return true, with out left at its default values.
  bool nextEvent(HostEvent& out, bool wait) override {
    if (!subsystems_) return false;
    SDL_Event event;
    if (wait ? SDL_WaitEvent(&event) == 0 : SDL_PollEvent(&event) == 0) return false;
    translate(event, out);
    return true;
  }

  bool messageBox(const char* text, const char* caption, MessageBoxButtons buttons,
                  MessageBoxIcon icon) override {
    // OK has id 1 and Cancel id 2; Return picks OK and Escape picks Cancel.
    const SDL_MessageBoxButtonData okCancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "Cancel"},
    };
    const SDL_MessageBoxButtonData ok[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"}};
    SDL_MessageBoxData data{};
    data.flags = sdlIconFlags(icon);
    data.window = window_;
    data.title = caption;
    data.message = text;
    if (buttons == MessageBoxButtons::okCancel) {
      data.numbuttons = 2;
      data.buttons = okCancel;
    } else {
      data.numbuttons = 1;
      data.buttons = ok;
    }
    int chosen = 0;
    // A box that cannot be shown counts as OK; otherwise only the OK button (id 1) gives true.
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return true;
    return chosen == 1;
  }

  bool windowSeen() override {
    if (!window_) return false;
    // SDL's headless drivers make windows that nobody sees.
    const char* driver = SDL_GetCurrentVideoDriver();
    // Without a window, or under any of these three drivers, the window counts as unseen.
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "evdev") != 0;
  }

  void setCursorShown(bool shown) override {
    // Cursor, warp and capture act only while video is running.
    if (subsystems_ == SDL_INIT_VIDEO) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  }

  void warpMouse(int x, int y, bool screen) override {
    if (subsystems_ != SDL_INIT_VIDEO) return;
    // Screen coordinates, or no window to be relative to, take the global warp.
    if (screen || !window_) {
      SDL_WarpMouseGlobal(x, y);
    } else {
      SDL_WarpMouseInWindow(window_, x, y);
    }
  }

  void clientSize(int& width, int& height) override {
    width = height = 0;
    if (window_) SDL_GetWindowSize(window_, &width, &height);
  }

  WindowPlacement windowPlacement() override {
    WindowPlacement p;
    // Without a window the placement keeps its default values.
    if (!window_) return p;
    SDL_GetWindowPosition(window_, &p.x, &p.y);
    SDL_GetWindowSize(window_, &p.width, &p.height);
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // Hidden wins over full screen; a resizable window reads as scaled and any other as fixed.
    if (flags & SDL_WINDOW_HIDDEN) {
      p.style = WindowStyle::hidden;
    } else if (flags & SDL_WINDOW_FULLSCREEN) {
      p.style = WindowStyle::fullScreen;
    } else {
      p.style = (flags & SDL_WINDOW_RESIZABLE) ? WindowStyle::scaled : WindowStyle::fixed;
    }
    // SDL's -1 for failure becomes display 0.
    p.display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    return p;
  }

  void setWindowPlacement(const WindowPlacement& p) override {
    if (!window_) return;
    if (p.style == WindowStyle::fullScreen) {
      // The window covers the display by itself first: without a window
      // manager the full-screen request alone changes nothing on X11.
      SDL_Rect bounds{};
      SDL_SetWindowBordered(window_, SDL_FALSE);
      if (SDL_GetDisplayBounds(p.display, &bounds) == 0) {
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      }
      SDL_ShowWindow(window_);
      // The desktop-sized full screen keeps the display's own resolution; it is asked for after
      // the window already covers the bounds.
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    // Leaving full screen comes first, then border, resizability, size and position; a width or
    // height below 1 becomes 1.
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowResizable(window_, p.style == WindowStyle::scaled ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(window_, std::max(p.width, 1), std::max(p.height, 1));
    SDL_SetWindowPosition(window_, p.x, p.y);
    // A hidden window still gets its size and position, ready for when it is shown.
    if (p.style == WindowStyle::hidden) {
      SDL_HideWindow(window_);
    } else {
      SDL_ShowWindow(window_);
    }
  }

  void screenSize(int& width, int& height) override {
    width = height = 0;
    SDL_DisplayMode mode{};
    // Only the desktop mode of display 0, and only while video is running; otherwise 0x0.
    if (subsystems_ == SDL_INIT_VIDEO && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      width = mode.w;
      height = mode.h;
    }
  }

  int windowFrameTop() override {
    int top = 0;
    // A failed query gives 0.
    if (window_ && SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) != 0) top = 0;
    return top;
  }

  void* nativeWindow() override { return window_; }

  // Runs on the repaint timer's thread, so it touches only the atomic window id and a pushed
  // expose event, which translate turns into paint; with no window nothing is pushed.
  void requestRepaint() override {
    const Uint32 id = windowId_.load();
    if (id == 0) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_EXPOSED;
    event.window.windowID = id;
    SDL_PushEvent(&event);
  }

  void setForeground(bool foreground) override {
    if (!window_) return;
    if (foreground) {
      SDL_RestoreWindow(window_);
      SDL_RaiseWindow(window_);
    } else {
      SDL_MinimizeWindow(window_);
    }
  }

  void captureMouse(bool captured) override {
    // Not every video driver can capture (the dummy one cannot); the window
    // then simply hears of the mouse while it is over it.
    if (subsystems_ == SDL_INIT_VIDEO) SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
  }

  bool attachReplayJoystick() override {
    // Returns whether a replay joystick exists, making one only on the first call: a virtual game
    // controller with 3 axes, 32 buttons and no hats. It needs an opened event queue.
    if (replayJoystick_ || !subsystems_ || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return replayJoystick_ != nullptr;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 32, 0);
    replayJoystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    // Everything this call started is undone on failure, so a later call can try again.
    if (!replayJoystick_) {
      if (index >= 0) SDL_JoystickDetachVirtual(index);
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
      return false;
    }
    // At rest until the replay moves it.
    for (int axis = 0; axis < 3; ++axis) SDL_JoystickSetVirtualAxis(replayJoystick_, axis, 0);
    return true;
  }

  // Made-up input travels as the events SDL would have queued for it, so it
  // takes every path the user's own takes (the window's events, and the
  // direct reads of full screen).
  void injectInput(const InputInjection& input) override {
    using Kind = InputInjection::Kind;
    // Input for a platform that never opened, or was closed, is dropped.
    if (!subsystems_) return;
    SDL_Event event{};
    switch (input.kind) {
      case Kind::keyDown:
      case Kind::keyUp: {
        const SDL_Scancode scancode = sdlScancode(input.code);
        // Key numbers with no SDL scancode are dropped.
        if (scancode == SDL_SCANCODE_UNKNOWN) return;
        const bool down = input.kind == Kind::keyDown;
        // The modifier mask already includes this key's own change: a left-shift down carries
        // KMOD_LSHIFT in its own event.
        trackModifier(scancode, down);
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = windowId_.load();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.keysym.mod = static_cast<Uint16>(injectedMods_);
        break;
      }
      case Kind::mouseMove:
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId_.load();
        event.motion.state = injectedButtons_;
        event.motion.x = input.x;
        event.motion.y = input.y;
        // Relative motion is measured from the last injected position, which starts at 0,0.
        event.motion.xrel = input.x - injectedX_;
        event.motion.yrel = input.y - injectedY_;
        injectedX_ = input.x;
        injectedY_ = input.y;
        break;
      case Kind::buttonDown:
      case Kind::buttonUp: {
        // Host numbers 1 to 3 map back to left, right and middle, the reverse of buttonNumber;
        // other numbers are dropped.
        static constexpr Uint8 kButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
        if (input.code < 1 || input.code > 3) return;
        const Uint8 button = kButtons[input.code - 1];
        const bool down = input.kind == Kind::buttonDown;
        if (down) {
          injectedButtons_ |= SDL_BUTTON(button);
        } else {
          injectedButtons_ &= ~SDL_BUTTON(button);
        }
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = windowId_.load();
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        // Clicks land at the last injected pointer position.
        event.button.x = injectedX_;
        event.button.y = injectedY_;
        break;
      }
      case Kind::wheel:
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = windowId_.load();
        event.wheel.y = input.value;
        event.wheel.preciseY = static_cast<float>(input.value);
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        break;
      case Kind::joyAxis:
        if (replayJoystick_) {
          // Replay axes run 0 to 65535 and are centred for SDL after clamping: 0 gives -32768,
          // 32768 gives 0, 65535 gives 32767.
          const int value = std::clamp(input.value, 0, 65535) - 32768;
          SDL_JoystickSetVirtualAxis(replayJoystick_, input.code, static_cast<Sint16>(value));
        }
        return;
      case Kind::joyButton:
        // Host joystick buttons count from 1, SDL's from 0. Both joystick kinds only set the
        // virtual device's state and push no event here; without the device they are ignored.
        if (replayJoystick_) {
          SDL_JoystickSetVirtualButton(replayJoystick_, input.code - 1,
                                       static_cast<Uint8>(input.value ? SDL_PRESSED : SDL_RELEASED));
        }
        return;
      // With a window the close is that window's close event, else SDL_QUIT; translate turns
      // either into close.
      case Kind::close:
        if (window_) {
          event.type = SDL_WINDOWEVENT;
          event.window.event = SDL_WINDOWEVENT_CLOSE;
          event.window.windowID = windowId_.load();
        } else {
          event.type = SDL_QUIT;
        }
        break;
    }
    SDL_PushEvent(&event);
  }

 private:
  // Only shift, ctrl and alt are tracked; other keys leave the mask alone.
  void trackModifier(SDL_Scancode scancode, bool down) {
    int mod = 0;
    switch (scancode) {
      case SDL_SCANCODE_LSHIFT: mod = KMOD_LSHIFT; break;
      case SDL_SCANCODE_RSHIFT: mod = KMOD_RSHIFT; break;
      case SDL_SCANCODE_LCTRL: mod = KMOD_LCTRL; break;
      case SDL_SCANCODE_RCTRL: mod = KMOD_RCTRL; break;
      case SDL_SCANCODE_LALT: mod = KMOD_LALT; break;
      case SDL_SCANCODE_RALT: mod = KMOD_RALT; break;
      default: return;
    }
    injectedMods_ = down ? (injectedMods_ | mod) : (injectedMods_ & ~mod);
  }

  // The device index is looked up again by instance id, since indices can shift while the device
  // is attached.
  void detachReplayJoystick() {
    if (!replayJoystick_) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(replayJoystick_);
    SDL_JoystickClose(replayJoystick_);
    replayJoystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // The runtime's type is checked before the switch because it is registered at run time and
  // cannot be a case label.
  void translate(const SDL_Event& event, HostEvent& out) {
    using Kind = HostEvent::Kind;
    out = HostEvent{};
    if (event.type == gRuntimeEventType.load()) {
      out.kind = Kind::runtimeMessage;
      out.message = event.user.code;
      return;
    }
    switch (event.type) {
      case SDL_QUIT:
        out.kind = Kind::close;
        return;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE: out.kind = Kind::close; return;
          case SDL_WINDOWEVENT_EXPOSED: out.kind = Kind::paint; return;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.kind = Kind::activateApp;
            out.active = true;
            return;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            out.kind = Kind::activateApp;
            out.active = false;
            return;
          default: return;
        }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        out.kind = event.type == SDL_KEYDOWN ? Kind::keyDown : Kind::keyUp;
        out.scanCode = systemScanCode(event.key.keysym.scancode);
        out.repeat = event.key.repeat != 0;
        // Any key pressed with Alt held counts as a system key, and F10 counts on its own.
        out.systemKey = (event.key.keysym.mod & KMOD_ALT) != 0 ||
                        event.key.keysym.scancode == SDL_SCANCODE_F10;
        return;
      case SDL_MOUSEMOTION:
        out.kind = Kind::mouseMove;
        out.x = event.motion.x;
        out.y = event.motion.y;
        return;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.button = buttonNumber(event.button.button);
        // Buttons other than the three leave out as a default event.
        if (out.button == 0) return;
        out.kind = event.type == SDL_MOUSEBUTTONDOWN ? Kind::buttonDown : Kind::buttonUp;
        out.x = event.button.x;
        out.y = event.button.y;
        out.buttonsHeld = heldButtons();
        return;
      case SDL_MOUSEWHEEL: {
        int notches = event.wheel.y;
        // A flipped wheel is turned back to the normal direction; each notch counts 120, so 3
        // notches give 360.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        out.kind = Kind::wheel;
        out.delta = notches * 120;
        return;
      }
      default:
        return;
    }
  }

  SDL_Window* window_ = nullptr;
  // What replays have made of the keyboard's modifiers and the mouse.
  SDL_Joystick* replayJoystick_ = nullptr;
  // KMOD bits of the injected modifiers still held.
  int injectedMods_ = 0;
  // SDL_BUTTON masks of the injected buttons held, carried in injected motion events.
  Uint32 injectedButtons_ = 0;
  // The last injected pointer position, the origin of relative motion and the place of clicks.
  int injectedX_ = 0;
  int injectedY_ = 0;
  // Read by requestRepaint on the repaint timer's thread.
  std::atomic<Uint32> windowId_{0};
  // SDL_INIT_VIDEO, SDL_INIT_EVENTS or 0: the subsystem openWindow started and closeWindow quits.
  Uint32 subsystems_ = 0;
};


}  // namespace

std::unique_ptr<HostPlatform> makeSdlHostPlatform() { return std::make_unique<SdlHostPlatform>(); }

bool showSdlMessageBox(const char* text, const char* caption, MessageBoxIcon icon) {
  // Needs no platform instance: without a display it gives false before trying, and a box SDL
  // cannot show gives false as well.
  if (!displayAvailable()) return false;
  return SDL_ShowSimpleMessageBox(sdlIconFlags(icon), caption, text, nullptr) == 0;
}

}  // namespace tarn
