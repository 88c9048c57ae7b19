// tarn-run: the debug host. It drives the runtime from outside, through
// runtimeGetRuntime like any debugging environment would: it links a module
// image read from a file and runs it with a console debugger that writes one
// line per event to the standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/modules.h"
#include "host/input_replay.h"
#include "multiplay/window_message.h"
#include "startup/linker.h"
#include "startup/debug_report.h"
#include "startup/module_image.h"
#include "startup/resources.h"
#include "startup/runtime_interface.h"

namespace {

constexpr int kExitUsage = 2;

// No module comes near this (tarn-mod stops at 256 MiB of code); reading a
// larger file whole would only exhaust a 32-bit process.
constexpr std::size_t kMaxModuleFileBytes = std::size_t{512} << 20;

// Reads a module file whole, or says why it cannot be used: a directory, a
// file too large to be a module, a read error. The size is checked before
// anything is read, and no more than the limit is ever read (a pipe or a
// device has no size to check).
// Refuses at once what no reader can use (a missing file, a directory, a file
// too large to be a module), so it is never read; the program readers then
// take what they find in it.
bool checkModuleFile(const std::string& path, std::string& why) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    why = "is a directory, not a module image";
    return false;
  }
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxModuleFileBytes) {
    why = "is " + std::to_string(info.st_size) + " bytes, too large for a module image (at most " +
          std::to_string(kMaxModuleFileBytes) + ")";
    return false;
  }
  return true;
}

void usage() {
  std::fprintf(stderr,
               "usage: tarn-run [--debug] [--trace] [--replay FILE] MODULE [ARGS...]\n"
               "       tarn-run --symbols\n");
}

class ConsoleDebugger final : public tarn::Debugger {
 public:
  ConsoleDebugger(tarn::RuntimeInterface& runtime, bool trace, tarn::ErrorTrail trail)
      : runtime_(runtime), trace_(trace), trail_(std::move(trail)) {}

  void onResume() override { line("resume"); }
  void onPause() override {
    line("pause");
    if (!isatty(STDIN_FILENO)) {
      // A scripted run must never hang: go on at once.
      runtime_.asyncRun();
      return;
    }
    tarn::RuntimeInterface* runtime = &runtime_;
    std::thread([runtime] {
      std::string ignored;
      std::getline(std::cin, ignored);
      runtime->asyncRun();
    }).detach();
  }
  // With a line table the hook words are a source line and file number, and
  // a function number with its line and file (debug_report.h).
  void onStatement(int a, int b) override {
    if (!trail_.statement(a, b) && trail_.active()) return;
    if (!trace_) return;
    if (!trail_.active()) std::fprintf(stderr, "statement: %d %d\n", a, b);
    else std::fprintf(stderr, "statement: %s\n", trail_.lines().where(a, b).c_str());
  }
  void onEnter(int a, int b, int c) override {
    trail_.enter(a, b, c);
    if (!trace_) return;
    if (!trail_.active()) std::fprintf(stderr, "enter: %d %d %d\n", a, b, c);
    else std::fprintf(stderr, "enter: %s (%s)\n", trail_.lines().function(a).c_str(), trail_.lines().where(b, c).c_str());
  }
  void onLeave() override {
    trail_.leave();
    if (trace_) line("leave");
  }
  void onHalt(const char* text) override { std::fprintf(stderr, "halt: %s\n", text); }
  // The terminal gets the report first, so that it is there even while the
  // error screen waits for the game maker.
  void onError(const char* text) override {
    std::vector<std::string> report = trail_.explain(text);
    std::fprintf(stderr, "error: %s\n", text);
    for (const auto& l : report) std::fprintf(stderr, "%s\n", l.c_str());
    std::fflush(stderr);
    failed = true;
    if (trail_.active()) {
      report.insert(report.begin(), text);
      tarn::showErrorScreen(report);
    }
  }
  void onLog(const char* text) override {
    trail_.log(text);
    std::fprintf(stderr, "log: %s\n", text);
  }
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}

  std::atomic<bool> failed{false};

 private:
  static void line(const char* text) { std::fprintf(stderr, "%s\n", text); }

  tarn::RuntimeInterface& runtime_;
  bool trace_;
  tarn::ErrorTrail trail_;
};

}  // namespace

int main(int argc, char** argv) {
  bool debug = false;
  bool trace = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--debug") {
      debug = true;
    } else if (option == "--trace") {
      trace = true;
    } else if (option == "--replay") {
      // Input played into the run's own event path (format in input_replay.h).
      if (++i >= argc) {
        usage();
        return kExitUsage;
      }
      auto script = std::make_shared<tarn::ReplayScript>();
      std::string error;
      if (!tarn::loadReplay(argv[i], *script, error)) {
        std::fprintf(stderr, "tarn-run: %s\n", error.c_str());
        return kExitUsage;
      }
      tarn::setInputReplay(std::move(script));
    } else if (option == "--symbols") {
      tarn::forEachSymbol([](const tarn::SymbolEntry& e) { std::printf("%s\n", e.name); });
      return 0;
    } else {
      usage();
      return kExitUsage;
    }
  }
  if (i >= argc) {
    usage();
    return kExitUsage;
  }
  const std::string modulePath = argv[i++];
  std::string arguments;
  for (; i < argc; ++i) {
    if (!arguments.empty()) arguments += ' ';
    arguments += argv[i];
  }

  // A module image, a bound game, or a Windows executable carrying one.
  std::vector<std::uint8_t> image;
  std::string why;
  if (!checkModuleFile(modulePath, why) || !tarn::readProgramImage(modulePath, image, why)) {
    std::fprintf(stderr, "tarn-run: %s: %s\n", modulePath.c_str(), why.c_str());
    return kExitUsage;
  }
  // The linker runs the same check, but says only that it cannot run the
  // image; a debug host names the file and what is wrong with it.
  tarn::ModuleTables tables;
  if (!tarn::readModuleImage(image, tables, why)) {
    std::fprintf(stderr, "tarn-run: %s: not a module image: %s\n", modulePath.c_str(), why.c_str());
    return kExitUsage;
  }
  tarn::RuntimeInterface* runtime = runtimeGetRuntime();
  runtime->startup(nullptr);
  tarn::LinkFailure failure;
  void* code = tarn::linkModuleImage(image.data(), image.size(), *runtime, failure);
  if (!code) {
    std::fprintf(stderr, "error: %s\n", failure.message.c_str());
    return kExitUsage;
  }
  // The code image is the first part of the module image (its size first).
  const std::size_t codeSize = image.size() >= 4 ? (image[0] | image[1] << 8 | image[2] << 16 | static_cast<std::size_t>(image[3]) << 24) : 0;
  ConsoleDebugger debugger(*runtime, trace, tarn::ErrorTrail(tarn::LineTable::fromImage(image), code, codeSize));
  runtime->execute(code, arguments.c_str(), &debugger, debug ? 1 : 0, 0);
  runtime->shutdown();
  std::fflush(stdout);
  return debugger.failed ? 1 : 0;
}
