// The runtime window's event pump, pausing, reports and the window procedure.
// The pump's contract: it returns `running`, blocks while paused, and handles
// the three runtime messages itself; everything else goes to dispatch().
#include "host/host.h"

#include <time.h>

#include <algorithm>
#include <mutex>

#include "host/input_replay.h"
#include "host/timer.h"

namespace tarn {

namespace {
// The one live host: make refuses to build a second while this is set, and destroy clears it under
// gHostLifetime before deleting the host.
std::atomic<Host*> gCurrentHost{nullptr};
// Held while the host is unmade and while another thread posts to it.
std::mutex gHostLifetime;
// delayMs sleeps at most this long between pumps, so events and an end request are seen within
// about 100 ms.
constexpr int kDelaySliceMs = 100;
}  // namespace

// These statics belong to the run rather than the object; make and destroy reset them, so only one
// host runs at a time.
std::atomic<Debugger*> Host::debugger_{nullptr};
std::atomic<bool> Host::running_{false};
bool Host::paused_ = false;
std::atomic<bool> Host::pumpSoon_{false};
bool Host::switching_ = false;
DisplayKind Host::displayKind_ = kDisplayNone;

Host* currentHost() { return gCurrentHost.load(); }

// Holding gHostLifetime means a poster that found the host finishes before destroy can clear the
// pointer and go on to delete it; false means no run is live.
bool postToRunningHost(int message) {
  std::lock_guard lock(gHostLifetime);
  Host* host = gCurrentHost.load();
  if (!host) return false;
  host->postMessage(message);
  return true;
}

bool endRunningProgram() {
  std::lock_guard lock(gHostLifetime);
  Host* host = gCurrentHost.load();
  if (!host) return false;
  host->endProgram();
  return true;
}

// Milliseconds since boot, truncated to 32 bits, so the value wraps; callers compare times by
// signed difference, as delayMs does.
std::uint32_t systemMillis() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
  return static_cast<std::uint32_t>(ms);
}

Host::Host(void* instance, std::string commandLine, std::unique_ptr<HostPlatform> platform)
    : instance_(instance), platform_(std::move(platform)), commandLine_(std::move(commandLine)) {}

Host::~Host() = default;

// Returns null while another host exists; the shared statics are reset before the platform and
// window are made.
Host* Host::make(void* instance, const char* commandLine, Debugger* debugger, int windowFlags) {
  if (gCurrentHost) return nullptr;
  debugger_ = debugger;
  displayKind_ = kDisplayNone;
  paused_ = false;
  switching_ = false;
  running_ = true;
  auto platform = makeHostPlatform();
  // A window that cannot be made is not fatal: events still flow without it.
  platform->openWindow("Tarn Runtime Window", (windowFlags & 1) != 0);
  Host* host = new Host(instance, commandLine ? commandLine : "", std::move(platform));
  // A replay's joystick must be there before the input devices are listed.
  if (auto script = inputReplay()) {
    if (script->usesJoystick()) host->platform_->attachReplayJoystick();
    // The player is given the start time so its scripted events can be injected relative to it.
    host->replay_ = std::make_unique<ReplayPlayer>(std::move(script), systemMillis());
  }
  gCurrentHost = host;
  return host;
}

// Any pointer but the current host is ignored. Timers go first, then audio, graphics and input,
// and the window closes only after the host is unpublished.
void Host::destroy(Host* host) {
  if (!host || host != gCurrentHost.load()) return;
  while (!host->timers_.empty()) {
    // Each timer is taken out of the set before it is deleted, so the set never holds a freed
    // pointer.
    Timer* timer = *host->timers_.begin();
    host->timers_.erase(host->timers_.begin());
    delete timer;
  }
  host->closeAudio(host->audio_.get());
  host->closeGraphics(host->graphics_.get());
  host->closeInput(host->input_.get());
  {
    std::lock_guard lock(gHostLifetime);
    gCurrentHost = nullptr;
  }
  host->platform_->closeWindow();
  debugger_ = nullptr;
  running_ = false;
  paused_ = false;
  displayKind_ = kDisplayNone;
  delete host;
}

// While paused and still running it blocks on the platform queue; the kMsgEnd that ending posts
// wakes it, and with running_ false the next poll returns false once the queue is empty.
bool Host::pumpEvents() {
  HostEvent event;
  pumpSoon_.store(false, std::memory_order_relaxed);
  if (replay_) replay_->injectDue(frames_, systemMillis(), *platform_);
  for (;;) {
    if (paused_ && running_) {
      if (!platform_->nextEvent(event, true)) continue;
    } else if (!platform_->nextEvent(event, false)) {
      return running_;
    }
    if (event.kind == HostEvent::Kind::runtimeMessage) {
      switch (event.message) {
        case kMsgPauseRequest:
          if (!paused_) requestPause();
          break;
        case kMsgResumeRequest:
          if (paused_) requestResume();
          break;
        default:  // kMsgEnd only wakes a blocked wait
          break;
      }
      continue;
    }
    dispatch(event);
  }
}

bool Host::takeEvent(HostEvent& event) {
  if (replay_) replay_->injectDue(frames_, systemMillis(), *platform_);
  return platform_->nextEvent(event, false);
}

// end wraps with the clock; e.g. now 0xFFFFFF00 and ms 512 give end 0x100, and 0x100 - 0xFFFFFF00
// read as signed is 512, so the wait is still correct.
bool Host::delayMs(int ms) {
  const std::uint32_t end = systemMillis() + static_cast<std::uint32_t>(ms);
  for (;;) {
    if (!pumpEvents()) return false;
    const auto remaining = static_cast<std::int32_t>(end - systemMillis());
    if (remaining <= 0) return true;
    const int slice = std::min<std::int32_t>(remaining, kDelaySliceMs);
    // A 250 ms slice becomes {0 s, 250000000 ns}.
    timespec ts{slice / 1000, (slice % 1000) * 1000000L};
    // An interrupted sleep has its remaining time written back into ts and is restarted with it.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
}

// Full screen pauses by moving the activation: the desktop comes forward
// (the window is minimised) and the suspend follows from the deactivation.
// That deactivation is delivered here at once rather than waited for, since
// not every window system reports one for a minimised window; a real one
// arriving later finds the program paused and changes nothing.
void Host::requestPause() {
  if (displayKind_ == kDisplayFullScreen) {
    platform_->setForeground(false);
    HostEvent lost;
    lost.kind = HostEvent::Kind::activateApp;
    lost.active = false;
    dispatch(lost);
    return;
  }
  suspend();
}

void Host::requestResume() {
  if (displayKind_ == kDisplayFullScreen) {
    platform_->setForeground(true);
    HostEvent gained;
    gained.kind = HostEvent::Kind::activateApp;
    gained.active = true;
    dispatch(gained);
    return;
  }
  resume();
}

// switching_ makes dispatch drop events raised while devices pause; paused_ is set only once
// audio, surfaces and input are all down.
void Host::suspend() {
  switching_ = true;
  if (audio_) audio_->pause();
  if (displayKind_ == kDisplayFullScreen) {
    if (graphics_) graphics_->saveSurfaces();
    if (input_) input_->unacquire();
  }
  switching_ = false;
  paused_ = true;
  if (Debugger* d = debugger_.load()) d->onPause();
}

// Undoes suspend in reverse order: input, then surfaces, then audio.
void Host::resume() {
  switching_ = true;
  if (displayKind_ == kDisplayFullScreen) {
    if (input_) input_->acquire();
    if (graphics_) graphics_->restoreSurfaces();
  }
  if (audio_) audio_->resume();
  paused_ = false;
  switching_ = false;
  if (Debugger* d = debugger_.load()) d->onResume();
}

// The exchange hands the debugger to one caller only, so after endProgram or a first report, later
// reports reach no debugger.
Debugger* Host::detachDebugger() { return debugger_.exchange(nullptr); }

// A report that gets the debugger stops the run, posts kMsgEnd to wake a blocked pump, pauses the
// program, then passes the text to onHalt or onError.
void Host::report(const char* text, bool halt, bool failure) {
  // Only the report that ends a run decides how it ended: one after the
  // window was closed or the program was ended from outside changes nothing.
  if (failure && running_) failed_ = true;
  Debugger* d = detachDebugger();
  if (!d) return;
  running_ = false;
  postMessage(kMsgEnd);
  if (!paused_) requestPause();
  if (halt) {
    d->onHalt(text);
  } else {
    d->onError(text);
  }
}

// An error: not a halt, counted as failure. A halt also fails the run; reportEnd halts without
// failing.
void Host::reportError(const char* text) { report(text, false, true); }
void Host::reportHalt(const char* text) { report(text, true, true); }
void Host::reportEnd(const char* text) { report(text, true, false); }

void Host::logText(const char* text) {
  if (Debugger* d = debugger_.load()) d->onLog(text);
}

void Host::endProgram() {
  detachDebugger();
  running_ = false;
  postMessage(kMsgEnd);
}

// pumpSoon_ is raised with every post and cleared at the start of each pumpEvents.
void Host::postMessage(int message) {
  platform_->postMessage(message);
  pumpSoon_.store(true, std::memory_order_relaxed);
}

void Host::setTitle(const std::string& title, const std::string& closePrompt) {
  title_ = title;
  closePrompt_ = closePrompt;
  platform_->setCaption(title_.c_str());
}

// The cursor is changed only in a window; in full screen the wish is just recorded.
void Host::setPointerVisible(bool visible) {
  if (visible == pointerVisible_) return;
  pointerVisible_ = visible;
  if (displayKind_ == kDisplayScaledWindow || displayKind_ == kDisplayFixedWindow) {
    platform_->setCursorShown(visible);
  }
}

// In a scaled window program coordinates are mapped to client pixels: with a 640-wide buffer and a
// 1280-wide client, x 100 becomes 200.
void Host::moveMouse(int x, int y) {
  if (displayKind_ == kDisplayScaledWindow && graphics_ && graphics_->width() > 0 &&
      graphics_->height() > 0) {
    int clientWidth = 0, clientHeight = 0;
    platform_->clientSize(clientWidth, clientHeight);
    x = static_cast<int>(static_cast<long long>(x) * clientWidth / graphics_->width());
    y = static_cast<int>(static_cast<long long>(y) * clientHeight / graphics_->height());
  }
  const bool windowed =
      displayKind_ == kDisplayScaledWindow || displayKind_ == kDisplayFixedWindow;
  platform_->warpMouse(x, y, !windowed);
}

Timer* Host::createTimer(int hertz) {
  Timer* timer = new Timer(*this, hertz);
  timers_.insert(timer);
  return timer;
}

// A timer not in the set, including one already freed, is ignored rather than deleted twice.
void Host::freeTimer(Timer* timer) {
  if (timers_.erase(timer) == 0) return;
  delete timer;
}

// Each close ignores a device that is not the host's current one.
void Host::closeAudio(AudioDevice* device) {
  if (device && device == audio_.get()) audio_.reset();
}

void Host::closeInput(InputDriver* driver) {
  if (!driver || driver != input_.get()) return;
  if (displayKind_ == kDisplayFullScreen) input_->unacquire();
  input_.reset();
}

// switching_ guards the reset so events raised while the device goes are dropped.
void Host::closeGraphics(GraphicsDevice* device) {
  if (!device || device != graphics_.get()) return;
  switching_ = true;
  graphics_.reset();
  displayKind_ = kDisplayNone;
  switching_ = false;
}

// frames_ counts presented frames; the replay player reads it when injecting due events.
void Host::presentFrame(bool vwait) {
  ++frames_;
  if (graphics_) graphics_->presentFrame(vwait);
}

void Host::paintWindow() {
  if (graphics_) graphics_->paintWindow();
}

void Host::closeFileSystem(FileSystem* fileSystem) {
  if (fileSystem && fileSystem == fileSystem_.get()) fileSystem_.reset();
}

void Host::acquireInput() {
  if (input_) input_->acquire();
}

// Paint and close are handled in every display mode; with a close prompt set, Cancel keeps the
// program running.
void Host::dispatch(const HostEvent& event) {
  if (switching_) return;
  using Kind = HostEvent::Kind;
  switch (event.kind) {
    case Kind::paint:
      paintWindow();
      break;
    case Kind::close:
      if (!closePrompt_.empty() &&
          !platform_->messageBox(closePrompt_.c_str(), title_.c_str(), MessageBoxButtons::okCancel,
                                 MessageBoxIcon::warning)) {
        return;
      }
      endProgram();
      return;
    default:
      break;
  }
  if (displayKind_ == kDisplayFullScreen) {
    dispatchFullScreen(event);
  } else {
    dispatchWindowed(event);
  }
}

// In full screen activation drives pausing; any other event re-acquires input unless paused.
void Host::dispatchFullScreen(const HostEvent& event) {
  using Kind = HostEvent::Kind;
  switch (event.kind) {
    case Kind::activate:
      if (paused_) return;
      if (event.active) {
        acquireInput();
      } else {
        suspend();
      }
      return;
    case Kind::activateApp:
      // Input is acquired only if resume actually left the program unpaused.
      if (event.active) {
        if (paused_) resume();
        if (!paused_) acquireInput();
      } else if (!paused_) {
        suspend();
      }
      return;
    case Kind::keyUp:
      if (!event.systemKey) break;
      if (paused_) return;
      // Alt+Tab away from a full-screen game pauses it.
      if (event.scanCode == 15) {
        suspend();
      } else {
        acquireInput();
      }
      return;
    default:
      break;
  }
  if (!paused_) acquireInput();
}

// Window events reach the input driver only while running unpaused with a driver open.
void Host::dispatchWindowed(const HostEvent& event) {
  if (paused_ || !input_) return;
  using Kind = HostEvent::Kind;
  switch (event.kind) {
    case Kind::keyDown:
      // Auto-repeated presses and scan code 0 are dropped, so each held key is fed one press.
      if (!event.repeat && event.scanCode != 0) input_->feedKeyPress(event.scanCode);
      return;
    case Kind::keyUp:
      if (event.scanCode != 0) input_->feedKeyRelease(event.scanCode);
      return;
    case Kind::mouseMove: {
      if (!graphics_) return;
      const int width = graphics_->width();
      const int height = graphics_->height();
      int x = event.x;
      int y = event.y;
      if (displayKind_ == kDisplayScaledWindow) {
        int clientWidth = 0, clientHeight = 0;
        platform_->clientSize(clientWidth, clientHeight);
        // The inverse of moveMouse: client 1280 wide, buffer 640, x 1000 becomes 500, then it is
        // clamped to 0..width-1 (0 for an empty buffer).
        if (clientWidth > 0) x = static_cast<int>(static_cast<long long>(x) * width / clientWidth);
        if (clientHeight > 0) y = static_cast<int>(static_cast<long long>(y) * height / clientHeight);
      }
      x = std::clamp(x, 0, std::max(width - 1, 0));
      y = std::clamp(y, 0, std::max(height - 1, 0));
      input_->feedMouseMove(x, y);
      return;
    }
    case Kind::buttonDown:
      input_->feedButtonPress(event.button);
      // A drag that leaves the window still belongs to the program.
      platform_->captureMouse(true);
      return;
    case Kind::buttonUp:
      input_->feedButtonRelease(event.button);
      // Capture is released once buttonsHeld has none of the bits in 0x13 set.
      if ((event.buttonsHeld & 0x13) == 0) platform_->captureMouse(false);
      return;
    case Kind::wheel:
      // Wheel movement is fed only while a graphics device is open.
      if (graphics_) input_->feedWheel(event.delta);
      return;
    default:
      return;
  }
}

}  // namespace tarn
