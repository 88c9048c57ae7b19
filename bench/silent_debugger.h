// A debugger that ignores everything, for benchmarks that run or host a program.
#pragma once

#include "startup/runtime_interface.h"

namespace tarn::bench {

class SilentDebugger final : public Debugger {
 public:
  void onResume() override {}
  void onPause() override {}
  void onStatement(int, int) override {}
  void onEnter(int, int, int) override {}
  void onLeave() override {}
  void onHalt(const char*) override {}
  void onError(const char*) override {}
  void onLog(const char*) override {}
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}
};

}  // namespace tarn::bench
