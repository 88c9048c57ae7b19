// Runs of the input module for tests, on one of two stands:
// - SdlInputFixture: the real SDL host (dummy video driver) with the module's
//   default platform, so SDL events pushed here travel through the real pump,
//   the window procedure or the full-screen event watch, to the devices;
// - MemoryInputFixture: the null host with a MemoryInputPlatform the test
//   drives directly (device failures, joysticks, the poll clock).
// A graphics device of a given size stands in for the graphics module.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/error.h"
#include "core/module_entries.h"
#include "host/host.h"
#include "input/commands.h"
#include "input/input_driver.h"
#include "input/memory_input.h"
#include "platform/null/null_host.h"
#include "platform/sdl/scancodes.h"
#include "support/recording_debugger.h"

namespace tarn::testing {

class SizedGraphics final : public GraphicsDevice {
 public:
  SizedGraphics(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void saveSurfaces() override {}
  void restoreSurfaces() override {}
  void paintWindow() override {}

 private:
  int w_, h_;
};

// Whether the call ends the program quietly (tnEx without a message).
inline bool endsQuietly(const std::function<void()>& call) {
  try {
    call();
  } catch (const tnEx& e) {
    return e.message == nullptr;
  }
  return false;
}

class InputFixtureBase : public ::testing::Test {
 protected:
  void TearDown() override {
    if (created_) input_destroy();
    created_ = false;
    if (host_) Host::destroy(host_);
    host_ = nullptr;
    selectHostPlatform("");
    input::setInputPlatformFactory(nullptr);
  }

  void makeHost(const char* platform) {
    selectHostPlatform(platform);
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
  }

  void createInput() {
    created_ = input_create();
    ASSERT_TRUE(created_);
  }

  // Opens a stand-in graphics device, gives the window the mode's size as
  // a fixed window does, and sets the display's kind.
  void openGraphics(int width, int height, DisplayKind kind) {
    if (host_->graphics()) host_->closeGraphics(host_->graphics());
    host_->openGraphics([&] { return std::make_unique<SizedGraphics>(width, height); });
    WindowPlacement p;
    p.width = width;
    p.height = height;
    p.style = WindowStyle::fixed;
    host_->platform().setWindowPlacement(p);
    Host::setDisplayKind(kind);
  }

  // Switches between the window-fed and the polled devices the way a
  // full-screen mode opening and closing does.
  void enterFullScreen() {
    Host::setDisplayKind(kDisplayFullScreen);
    driver().acquire();
  }
  void leaveFullScreen(DisplayKind to = kDisplayFixedWindow) {
    driver().unacquire();
    Host::setDisplayKind(to);
  }

  DxInputDriver& driver() { return *inputDriver(); }

  RecordingDebugger debugger_;
  Host* host_ = nullptr;
  bool created_ = false;
};

class SdlInputFixture : public InputFixtureBase {
 protected:
  void SetUp() override {
    makeHost("sdl");
    ASSERT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "the SDL host runs SDL's event queue";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  static Uint32 windowId() {
    SDL_Window* w = SDL_GetKeyboardFocus();
    return w ? SDL_GetWindowID(w) : 0;
  }

  // A key event as the system would queue it, by the system's key number.
  static void pushKey(int code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sdlScancode(code);
    ASSERT_NE(e.key.keysym.scancode, SDL_SCANCODE_UNKNOWN) << code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void tapKey(int code) {
    pushKey(code, true);
    pushKey(code, false);
  }
  static void pushMotion(int x, int y, int xrel = 0, int yrel = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void pushButton(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void pushWheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void pushClose() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
};

class MemoryInputFixture : public InputFixtureBase {
 protected:
  void SetUp() override {
    makeHost("null");
    null_ = NullHostPlatform::current();
    input::setInputPlatformFactory([this] {
      auto p = std::make_unique<input::MemoryInputPlatform>();
      platform_ = p.get();
      if (prepare_) prepare_(*p);
      return p;
    });
  }

  void key(HostEvent::Kind kind, int code, bool repeat = false) {
    HostEvent e;
    e.kind = kind;
    e.scanCode = code;
    e.repeat = repeat;
    null_->inject(e);
  }
  void tap(int code) {
    key(HostEvent::Kind::keyDown, code);
    key(HostEvent::Kind::keyUp, code);
  }

  // Runs on the platform before the driver lists its devices.
  std::function<void(input::MemoryInputPlatform&)> prepare_;
  input::MemoryInputPlatform* platform_ = nullptr;
  NullHostPlatform* null_ = nullptr;
};

}  // namespace tarn::testing
