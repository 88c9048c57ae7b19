// The two tables of operations between the runtime and whoever drives it.
// Both are laid out as plain classes of virtual functions whose slot order is
// the interface: an outside host calls them by position, so no slot may move
// and neither class may gain a virtual destructor (it would take two slots).
#pragma once

namespace tarn {

// Implemented by the caller of execute(); the runtime only ever calls it
// through the host, and never owns or deletes it.
class Debugger {
 public:
  virtual void onResume() = 0;
  virtual void onPause() = 0;
  virtual void onStatement(int a, int b) = 0;
  virtual void onEnter(int a, int b, int c) = 0;
  virtual void onLeave() = 0;
  virtual void onHalt(const char* text) = 0;
  virtual void onError(const char* text) = 0;
  virtual void onLog(const char* text) = 0;
  virtual int auxQuery() = 0;
  virtual void auxNotify(void* data) = 0;

 protected:
  ~Debugger() = default;
};

// A program's entry: the first byte of its linked code image.
using ProgramEntry = void (*)();

class RuntimeInterface {
 public:
  static constexpr int kVersion = 168;

  virtual int version() = 0;
  virtual const char* nextSymbol() = 0;
  virtual int symbolValue(const char* name) = 0;
  virtual void startup(void* instance) = 0;
  virtual void shutdown() = 0;
  virtual void execute(void* entry, const char* commandLine, Debugger* debugger, int debugFlag,
                       int windowFlags) = 0;
  virtual void asyncStop() = 0;
  virtual void asyncRun() = 0;
  virtual void asyncEnd() = 0;
  virtual void auxStream(void* streamBuffer) = 0;

 protected:
  ~RuntimeInterface() = default;
};

}  // namespace tarn

extern "C" tarn::RuntimeInterface* runtimeGetRuntime();
