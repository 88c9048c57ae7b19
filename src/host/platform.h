// The host's seam to the windowing system: one window, its event source,
// message boxes and the pointer. The SDL backend (platform/sdl) is the real
// one; the null backend (platform/null) is an in-memory stand-in for tests.
// Nothing in this header knows a windowing library.
#pragma once

#include <memory>
#include <string>

namespace tarn {

// The runtime's own window messages.
constexpr int kMsgPauseRequest = 1025;
constexpr int kMsgResumeRequest = 1026;
constexpr int kMsgEnd = 1027;

// One window event, already translated out of the backend's terms.
struct HostEvent {
  enum class Kind {
    runtimeMessage,  // message: 1025, 1026 or 1027
    close,           // the user asked to close the window
    paint,           // the window's contents must be drawn again
    keyDown,         // scanCode: the system's key number; repeat: auto-repeat
    keyUp,
    mouseMove,       // x, y in client coordinates
    buttonDown,      // button: 1 left, 2 right, 3 middle
    buttonUp,        // buttonsHeld: bit mask of the buttons still held
    wheel,           // delta: 120 per notch away from the user
    activate,        // active: the window gained or lost the keyboard focus
    activateApp,     // active: the application gained or lost the foreground
    other,
  };
  Kind kind = Kind::other;
  int message = 0;
  int scanCode = 0;
  bool repeat = false;
  bool systemKey = false;
  int x = 0;
  int y = 0;
  int button = 0;
  int buttonsHeld = 0;
  int delta = 0;
  bool active = false;
};

// Input made up by a replay, put into the path the user's own input takes.
struct InputInjection {
  enum class Kind {
    keyDown,     // code: the system's key number
    keyUp,
    mouseMove,   // x, y in client coordinates
    buttonDown,  // code: 1 left, 2 right, 3 middle
    buttonUp,
    wheel,       // value: notches, positive away from the user
    joyAxis,     // code: axis 0 x, 1 y, 2 z; value: 0 ... 65535
    joyButton,   // code: button 1 to 32; value: 1 held, 0 released
    close,       // the user asks to close the window
  };
  Kind kind = Kind::keyDown;
  int code = 0;
  int x = 0;
  int y = 0;
  int value = 0;
};

enum class MessageBoxButtons { ok, okCancel };

// The shapes the graphics device gives the window.
enum class WindowStyle {
  hidden,      // not shown (the window as the host makes it)
  scaled,      // caption, system menu, sizable
  fixed,       // caption, system menu and minimise box; not sizable
  fullScreen,  // no frame, covering the whole display
};

// Where the window is: its client area in screen coordinates, its style and,
// for full screen, the display it covers.
struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  WindowStyle style = WindowStyle::hidden;
  int display = 0;
};
enum class MessageBoxIcon { none, warning, error };

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  // Makes the runtime window, hidden until a graphics mode shows it. False
  // when no window can be made; events then still flow.
  virtual bool openWindow(const char* title, bool topMost) = 0;
  virtual void closeWindow() = 0;
  virtual void setCaption(const char* caption) = 0;

  // Queues one of the runtime's own messages. The only operation that may be
  // called from any thread.
  virtual void postMessage(int message) = 0;

  // Takes the next event. With wait, blocks until there is one; without, gives
  // false at once when the queue is empty.
  virtual bool nextEvent(HostEvent& event, bool wait) = 0;

  // A modal box owned by the window. True when the user chose OK (or when no
  // box could be shown: the request that asked for it then goes ahead).
  virtual bool messageBox(const char* text, const char* caption, MessageBoxButtons buttons,
                          MessageBoxIcon icon) = 0;

  // Shows the arrow (true) or no pointer over the window.
  virtual void setCursorShown(bool shown) = 0;
  // Moves the system pointer; screen coordinates when screen, else client ones.
  virtual void warpMouse(int x, int y, bool screen) = 0;
  virtual void clientSize(int& width, int& height) = 0;

  // Window operations of the graphics device, all on the program's thread
  // except requestRepaint.
  virtual WindowPlacement windowPlacement() = 0;
  // Restyles, moves and sizes the window and shows it (hides it for hidden).
  virtual void setWindowPlacement(const WindowPlacement& placement) = 0;
  // The size of the primary display's desktop, for centring windows.
  virtual void screenSize(int& width, int& height) = 0;
  // Height of the frame above the client area (caption), 0 when unknown.
  virtual int windowFrameTop() = 0;
  // The backend's own window object for the display backend (an SDL_Window
  // for the SDL backend), or null when there is no real window.
  virtual void* nativeWindow() = 0;
  // Asks for a paint event; any thread (the window repaint timer's).
  virtual void requestRepaint() = 0;
  // Full screen's pause and resume: gives the desktop the foreground (the
  // window is minimised) or brings the window back.
  virtual void setForeground(bool foreground) = 0;

  // Whether someone can see the window and answer what it shows: a window
  // on a real display, not one of a headless driver.
  virtual bool windowSeen() { return false; }

  // Keeps the mouse's events coming to the window while a button is held
  // outside it (true), and lets them go (false).
  virtual void captureMouse(bool captured) { (void)captured; }

  // Replays. A joystick that the replay moves, attached before the input
  // devices are listed; false when the backend has none to offer.
  virtual bool attachReplayJoystick() { return false; }
  // Puts one made-up input event into the window's event path, as the
  // device would have delivered it.
  virtual void injectInput(const InputInjection& input) { (void)input; }
};

// Makes the backend named by TARN_HOST_PLATFORM ("sdl" when unset), or the
// one chosen with selectHostPlatform.
std::unique_ptr<HostPlatform> makeHostPlatform();
// Chooses a backend by name for the following runs; "" restores the default.
// False when no backend has that name.
bool selectHostPlatform(const std::string& name);

// A box without an owner window, usable before and after a run. False when
// no box could be shown; the caller then writes the text elsewhere.
bool showMessageBox(const char* text, const char* caption, MessageBoxIcon icon);

}  // namespace tarn
