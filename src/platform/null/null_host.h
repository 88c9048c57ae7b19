// A host platform without a window system: an in-memory event queue that
// tests fill, message boxes answered from a setting, and a record of what the
// host asked of the pointer. Runs use it with TARN_HOST_PLATFORM=null.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/platform.h"

namespace tarn {

class NullHostPlatform final : public HostPlatform {
 public:
  NullHostPlatform();
  ~NullHostPlatform() override;

  // The platform of the current run, or null.
  static NullHostPlatform* current();

  bool openWindow(const char* title, bool topMost) override;
  void closeWindow() override;
  void setCaption(const char* caption) override;
  void postMessage(int message) override;
  bool nextEvent(HostEvent& event, bool wait) override;
  bool messageBox(const char* text, const char* caption, MessageBoxButtons buttons,
                  MessageBoxIcon icon) override;
  void setCursorShown(bool shown) override;
  void warpMouse(int x, int y, bool screen) override;
  void clientSize(int& width, int& height) override;
  WindowPlacement windowPlacement() override;
  void setWindowPlacement(const WindowPlacement& placement) override;
  void screenSize(int& width, int& height) override;
  int windowFrameTop() override { return frameTop; }
  void* nativeWindow() override { return nullptr; }
  void requestRepaint() override;
  void setForeground(bool foreground) override;
  void captureMouse(bool captured) override { mouseCaptured = captured; }
  // Turns the input into the event the window would have had.
  void injectInput(const InputInjection& input) override;

  // Whether someone is taken to see the window (false: nobody, as for a
  // headless run).
  bool windowSeen() override { return seen; }

  // Test controls; any thread.
  void inject(const HostEvent& event);
  // The answer every following box gets (true: OK).
  static void setMessageBoxAnswer(bool ok);

  std::string caption;
  std::string windowTitle;
  bool topMost = false;
  bool cursorShown = true;
  int warpX = 0, warpY = 0;
  bool warpScreen = false;
  int clientWidth = 0, clientHeight = 0;
  std::vector<std::string> boxes;  // texts of the boxes shown
  WindowPlacement placement;       // the window as the graphics device left it
  int screenWidth = 1024, screenHeight = 768;
  int frameTop = 0;
  bool foreground = true;
  bool mouseCaptured = false;
  std::atomic<bool> seen{false};
  std::atomic<int> repaintRequests{0};
  std::atomic<int> polls{0};       // nextEvent calls that did not wait

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HostEvent> queue_;
};

}  // namespace tarn
