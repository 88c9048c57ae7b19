// A debugger that writes down every call, for tests that check what a run
// reported and in which order. Calls may come from the run's thread while a
// test thread reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "startup/runtime_interface.h"

namespace tarn::testing {

class RecordingDebugger final : public Debugger {
 public:
  void onResume() override { add("resume"); }
  void onPause() override { add("pause"); }
  void onStatement(int a, int b) override { add("statement " + std::to_string(a) + " " + std::to_string(b)); }
  void onEnter(int a, int b, int c) override {
    add("enter " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  void onLeave() override { add("leave"); }
  void onHalt(const char* text) override { add(std::string("halt: ") + text); }
  void onError(const char* text) override { add(std::string("error: ") + text); }
  void onLog(const char* text) override { add(std::string("log: ") + text); }
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(const std::string& event) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e == event;
    return n;
  }

 private:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace tarn::testing
