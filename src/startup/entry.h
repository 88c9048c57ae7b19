// The start-up executable's entry function and its helpers.
#pragma once

#include <string>

#include "startup/runtime_interface.h"

namespace tarn {

// Splits a whole command line into the program path and the argument string,
// as the entry function does; the argument string comes back untrimmed.
std::string argumentString(const std::string& commandLine);

// The process's command line as one text: the quoted program path, then each
// argument after a single space.
std::string processCommandLine(int argc, char** argv);

// Shows a box without an owner; when none can be shown the text goes to the
// standard error instead.
void showFailureBox(const std::string& text, const char* caption);

// The entry function's debugger: a message box for runtime errors, nothing else.
class DefaultDebugger final : public Debugger {
 public:
  void onResume() override {}
  void onPause() override {}
  void onStatement(int, int) override {}
  void onEnter(int, int, int) override {}
  void onLeave() override {}
  void onHalt(const char*) override {}
  void onError(const char* text) override;
  void onLog(const char*) override {}
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}
};

// Set by main before the entry function runs.
void setProcessArguments(int argc, char** argv);

}  // namespace tarn

// Starts the runtime, links the module the executable carries, runs it and
// ends the process. Never returns.
extern "C" [[noreturn]] void _tnWinMain();
