/*
 * Stands in for a windowing host with nothing but memory: inject, postMessage and requestRepaint
 * push HostEvents onto a queue under the mutex and wake any waiter, and nextEvent takes them off
 * in order. Window and pointer calls just store their arguments in public fields, which tests read
 * back. The most recently constructed instance is published through current(), and one
 * process-wide setting answers OK/Cancel boxes.
 */
#include "platform/null/null_host.h"

#include <atomic>

namespace tarn {

namespace {
// A destructor clears this only while it still names that platform, so destroying an older
// instance leaves a newer one current.
std::atomic<NullHostPlatform*> gCurrent{nullptr};
// Process-wide, so a test can set it before any platform exists.
std::atomic<bool> gAnswer{true};
}  // namespace

NullHostPlatform::NullHostPlatform() { gCurrent = this; }

NullHostPlatform::~NullHostPlatform() {
  NullHostPlatform* self = this;
  gCurrent.compare_exchange_strong(self, nullptr);
}

NullHostPlatform* NullHostPlatform::current() { return gCurrent.load(); }

void NullHostPlatform::setMessageBoxAnswer(bool ok) { gAnswer = ok; }

bool NullHostPlatform::openWindow(const char* title, bool top) {
  windowTitle = title;
  caption = title;
  topMost = top;
  return true;
}

void NullHostPlatform::closeWindow() {}

void NullHostPlatform::setCaption(const char* text) { caption = text; }

void NullHostPlatform::postMessage(int message) {
  HostEvent event;
  event.kind = HostEvent::Kind::runtimeMessage;
  event.message = message;
  inject(event);
}

void NullHostPlatform::inject(const HostEvent& event) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(event);
  }
  ready_.notify_all();
}

bool NullHostPlatform::nextEvent(HostEvent& event, bool wait) {
  // Counts every poll, whether or not an event turns out to be waiting.
  if (!wait) ++polls;
  std::unique_lock lock(mutex_);
  // A waiting call blocks until another thread injects an event, so it never returns false.
  if (wait) ready_.wait(lock, [this] { return !queue_.empty(); });
  if (queue_.empty()) return false;
  event = queue_.front();
  queue_.pop_front();
  return true;
}

bool NullHostPlatform::messageBox(const char* text, const char*, MessageBoxButtons buttons,
                                  MessageBoxIcon) {
  boxes.emplace_back(text);
  // An OK-only box counts as accepted whatever the setting.
  return buttons == MessageBoxButtons::ok || gAnswer.load();
}

void NullHostPlatform::setCursorShown(bool shown) { cursorShown = shown; }

void NullHostPlatform::warpMouse(int x, int y, bool screen) {
  warpX = x;
  warpY = y;
  warpScreen = screen;
}

void NullHostPlatform::clientSize(int& width, int& height) {
  width = clientWidth;
  height = clientHeight;
}

WindowPlacement NullHostPlatform::windowPlacement() { return placement; }

void NullHostPlatform::setWindowPlacement(const WindowPlacement& p) {
  placement = p;
  // Full screen gives the client area the screen's size, 1024x768 unless a test changed it; other
  // styles take the placement's own size.
  if (p.style == WindowStyle::fullScreen) {
    clientWidth = screenWidth;
    clientHeight = screenHeight;
  } else {
    clientWidth = p.width;
    clientHeight = p.height;
  }
}

void NullHostPlatform::screenSize(int& width, int& height) {
  width = screenWidth;
  height = screenHeight;
}

void NullHostPlatform::requestRepaint() {
  ++repaintRequests;
  HostEvent event;
  event.kind = HostEvent::Kind::paint;
  inject(event);
}

void NullHostPlatform::setForeground(bool front) { foreground = front; }

void NullHostPlatform::injectInput(const InputInjection& input) {
  using Kind = HostEvent::Kind;
  HostEvent event;
  switch (input.kind) {
    case InputInjection::Kind::keyDown: event.kind = Kind::keyDown; break;
    case InputInjection::Kind::keyUp: event.kind = Kind::keyUp; break;
    case InputInjection::Kind::mouseMove: event.kind = Kind::mouseMove; break;
    case InputInjection::Kind::buttonDown: event.kind = Kind::buttonDown; break;
    case InputInjection::Kind::buttonUp: event.kind = Kind::buttonUp; break;
    case InputInjection::Kind::wheel: event.kind = Kind::wheel; break;
    case InputInjection::Kind::close: event.kind = Kind::close; break;
    default: return;  // no joysticks here
  }
  // Both scanCode and button take the code whatever the kind; a wheel value counts notches of 120,
  // so -1 gives a delta of -120.
  event.scanCode = input.code;
  event.button = input.code;
  event.x = input.x;
  event.y = input.y;
  event.delta = input.value * 120;
  inject(event);
}

}  // namespace tarn
