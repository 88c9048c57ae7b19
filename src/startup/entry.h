// The start-up executable's entry function and its helpers.
#pragma once

#include <optional>
#include <string>

#include "startup/debug_report.h"
#include "startup/runtime_interface.h"

namespace tarn {

// Splits a whole command line into the program path and the argument string,
// as the entry function does; the argument string comes back untrimmed.
std::string argumentString(const std::string& commandLine);

// The process's command line as one text: the quoted program path, then each
// argument after a single space.
std::string processCommandLine(int argc, char** argv);

// The path of the file mapped at this address of our own memory (from
// /proc/self/maps), or empty when there is none.
std::string fileMappedAt(const void* address);

// Shows a box without an owner; when none can be shown the text goes to the
// standard error instead.
void showFailureBox(const std::string& text, const char* caption);

// The entry function's debugger: a message box for runtime errors, nothing else.
// A game built with tarn-basic --debug carries its line table: the debugger
// then follows the hooks, and the box gives the place and the calls that led
// there after the error text.
class DefaultDebugger final : public Debugger {
 public:
  DefaultDebugger() = default;
  explicit DefaultDebugger(ErrorTrail trail) {
    if (trail.active()) trail_.emplace(std::move(trail));
  }

  void onResume() override {}
  void onPause() override {}
  void onStatement(int a, int b) override {
    if (trail_) trail_->statement(a, b);
  }
  void onEnter(int a, int b, int c) override {
    if (trail_) trail_->enter(a, b, c);
  }
  void onLeave() override {
    if (trail_) trail_->leave();
  }
  void onHalt(const char*) override {}
  void onError(const char* text) override;
  void onLog(const char* text) override {
    if (trail_) trail_->log(text);
  }
  // What the box says: the error text, then the trail's lines.
  std::string boxText(const char* text) const;
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}

 private:
  std::optional<ErrorTrail> trail_;
};

// Set by main before the entry function runs.
void setProcessArguments(int argc, char** argv);

}  // namespace tarn

// Starts the runtime, links the module the executable carries, runs it and
// ends the process. Never returns.
extern "C" [[noreturn]] void _tnWinMain();
