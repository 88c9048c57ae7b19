// The Host: the runtime's bridge to the system for one run. It owns the
// runtime window and its event pump, the pause state, the attached debugger,
// the device slots and the timers. A program runs on the same thread as its
// window; events are handled only inside pumpEvents(), which commands call
// whenever they wait or finish a frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "host/devices.h"
#include "host/platform.h"
#include "startup/runtime_interface.h"

namespace tarn {

class ReplayPlayer;
class Timer;

class Host {
 public:
  // Makes the host and makes it current; null while another host exists.
  static Host* make(void* instance, const char* commandLine, Debugger* debugger, int windowFlags);
  // Destroys the current host (anything else is ignored): timers, devices,
  // timer resolution, window.
  static void destroy(Host* host);

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Handles every queued event; blocks while paused. Returns whether the
  // program may go on.
  bool pumpEvents();
  // Waits ms milliseconds, pumping at least once and then at least every
  // 100 ms. False when the program must end.
  bool delayMs(int ms);
  // Takes the window's next event as it comes, without the pump's handling,
  // after playing the replay's due input: for what the runtime shows in the
  // window once the program has stopped and the pump no longer waits.
  // False when no event is waiting.
  bool takeEvent(HostEvent& event);
  // Whether an input replay plays into this run.
  bool replaying() const { return replay_ != nullptr; }

  void requestPause();
  void requestResume();
  void suspend();
  void resume();

  // The first report of a run reaches the debugger; later ones are silent.
  // reportHalt is a start-up or device failure; reportEnd the normal end
  // ("Program has ended"). Both reach the debugger's onHalt.
  void reportError(const char* text);
  void reportHalt(const char* text);
  void reportEnd(const char* text);
  // Whether the run ended on a runtime error or a start-up or device
  // failure: the process then exits with a failure status.
  bool failed() const { return failed_; }
  void logText(const char* text);
  // Ends the program at its next pump without a debugger call. Any thread.
  void endProgram();
  // Queues one of the runtime messages. Any thread.
  void postMessage(int message);

  void setTitle(const std::string& title, const std::string& closePrompt);
  const std::string& title() const { return title_; }
  const std::string& closePrompt() const { return closePrompt_; }
  const std::string& commandLine() const { return commandLine_; }
  bool execFile(const std::string& command);
  std::string systemProperty(const std::string& name) const;

  void setPointerVisible(bool visible);
  bool pointerVisible() const { return pointerVisible_; }
  void moveMouse(int x, int y);

  Timer* createTimer(int hertz);
  void freeTimer(Timer* timer);
  bool ownsTimer(Timer* timer) const { return timers_.count(timer) != 0; }

  // Device slots. An open gives null when its slot is filled already; a close
  // acts only on the object in its slot. The maker builds the module's device.
  template <typename Make>
  AudioDevice* openAudio(Make make) {
    if (audio_) return nullptr;
    audio_ = make();
    return audio_.get();
  }
  void closeAudio(AudioDevice* device);
  // Reports "Create DirectInput failed" and gives null when no driver is made.
  template <typename Make>
  InputDriver* openInput(Make make) {
    if (input_) return nullptr;
    input_ = make();
    if (!input_) {
      reportHalt("Create DirectInput failed");
      return nullptr;
    }
    if (displayKind() == kDisplayFullScreen) input_->acquire();
    return input_.get();
  }
  void closeInput(InputDriver* driver);
  // While a mode opens or closes the window passes every event by.
  template <typename Make>
  GraphicsDevice* openGraphics(Make make) {
    if (graphics_) return nullptr;
    switching_ = true;
    graphics_ = make();
    switching_ = false;
    return graphics_.get();
  }
  void closeGraphics(GraphicsDevice* device);
  // Flip: the device shows its frame. The paint path: paintWindow.
  void presentFrame(bool vwait);
  // Frames presented since the run started: the clock of input replays.
  std::uint32_t framesPresented() const { return frames_; }
  void paintWindow();
  // The window as it was before full screen, kept while full screen is open.
  void setSavedWindow(const WindowPlacement& placement) { savedWindow_ = placement; }
  const WindowPlacement& savedWindow() const { return savedWindow_; }
  // The display drivers; the graphics module fills the list.
  GfxDriverList& gfxDrivers() { return gfxDrivers_; }
  template <typename Make>
  FileSystem* openFileSystem(Make make) {
    if (fileSystem_) return nullptr;
    fileSystem_ = make();
    return fileSystem_.get();
  }
  void closeFileSystem(FileSystem* fileSystem);

  AudioDevice* audio() const { return audio_.get(); }
  InputDriver* input() const { return input_.get(); }
  GraphicsDevice* graphics() const { return graphics_.get(); }
  FileSystem* fileSystem() const { return fileSystem_.get(); }
  HostPlatform& platform() { return *platform_; }

  // Process-wide run state.
  static bool running() { return running_.load(); }
  static bool paused() { return paused_; }
  static DisplayKind displayKind() { return displayKind_; }
  static void setDisplayKind(DisplayKind kind) { displayKind_ = kind; }
  static Debugger* debugger() { return debugger_.load(); }
  // Whether a message waits that the next pump should see at once (a pause
  // request, a resume, an end): hooks that pump only now and then look.
  static bool pumpSoon() { return pumpSoon_.load(std::memory_order_relaxed); }

  // The window procedure: handles one event as the system would deliver it.
  void dispatch(const HostEvent& event);

 private:
  Host(void* instance, std::string commandLine, std::unique_ptr<HostPlatform> platform);
  ~Host();

  Debugger* detachDebugger();
  void report(const char* text, bool halt, bool failure);
  void acquireInput();
  void dispatchFullScreen(const HostEvent& event);
  void dispatchWindowed(const HostEvent& event);

  void* instance_;
  std::unique_ptr<HostPlatform> platform_;
  std::unique_ptr<AudioDevice> audio_;
  std::unique_ptr<InputDriver> input_;
  std::unique_ptr<GraphicsDevice> graphics_;
  std::unique_ptr<FileSystem> fileSystem_;
  WindowPlacement savedWindow_;
  std::string commandLine_;
  bool pointerVisible_ = true;
  std::string title_;
  std::string closePrompt_;
  std::set<Timer*> timers_;
  GfxDriverList gfxDrivers_;
  // The input replay this run plays (input_replay.h), if any.
  std::unique_ptr<ReplayPlayer> replay_;
  std::uint32_t frames_ = 0;
  bool failed_ = false;

  static std::atomic<Debugger*> debugger_;
  static std::atomic<bool> running_;
  static std::atomic<bool> pumpSoon_;
  static bool paused_;
  static bool switching_;
  static DisplayKind displayKind_;
};

// The host of the running program, or null outside a run.
Host* currentHost();

// For callers on other threads: act on the running program's host, if there
// is one, without racing its destruction. False when no program runs.
bool postToRunningHost(int message);
bool endRunningProgram();

// Milliseconds since the system started, as a wrapping 32-bit count.
std::uint32_t systemMillis();

}  // namespace tarn
