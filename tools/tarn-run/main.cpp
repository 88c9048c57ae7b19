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

#include "core/debug_state.h"
#include "core/execute.h"
#include "debugger/frontends.h"
#include "core/modules.h"
#include "host/system.h"
#include "host/input_replay.h"
#include "multiplay/window_message.h"
#include "startup/linker.h"
#include "startup/debug_report.h"
#include "startup/module_image.h"
#include "startup/resources.h"
#include "startup/runtime_interface.h"

namespace {

constexpr int kExitUsage = 2;

void usage() {
  std::fprintf(stderr,
               "usage: tarn-run [--debug] [--trace] [--replay FILE] [--appdir DIR] MODULE [ARGS...]\n"
               "       tarn-run --debugger [--replay FILE] [--appdir DIR] MODULE|FILE.tb [ARGS...]\n"
               "       tarn-run --dap\n"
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
  bool terminal = false;
  std::string appdir;
  if (argc == 2 && std::string(argv[1]) == "--dap") return tarn::debugger::runDap();
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--debug") {
      debug = true;
    } else if (option == "--trace") {
      trace = true;
    } else if (option == "--debugger") {
      terminal = true;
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
    } else if (option == "--appdir") {
      // The folder the program takes for its own (SystemProperty("appdir"),
      // CD tracks) instead of the module's: tarn-basic --run names the
      // source's, since the module it runs is a temporary file.
      if (++i >= argc) {
        usage();
        return kExitUsage;
      }
      appdir = argv[i];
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
  if (terminal) {
    tarn::debugger::Launch launch;
    launch.arguments = arguments;
    launch.appdir = appdir;
    launch.replay = tarn::inputReplay();
    std::string error;
    if (!tarn::debugger::loadProgram(modulePath, launch, error)) {
      std::fprintf(stderr, "tarn-run: %s\n", error.c_str());
      return kExitUsage;
    }
    return tarn::debugger::runTerminal(std::move(launch));
  }

  // A module image, a bound game, or a Windows executable carrying one.
  std::vector<std::uint8_t> image;
  std::string why;
  if (!tarn::readRunnableProgram(modulePath, image, why)) {
    std::fprintf(stderr, "tarn-run: %s: %s\n", modulePath.c_str(), why.c_str());
    return kExitUsage;
  }
  if (appdir.empty()) {
    tarn::setProgramFile(modulePath);
  } else {
    tarn::setProgramFolder(appdir);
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
  // The trace shows every statement and call of a tarn-basic --debug build.
  if (trace) tarn::setDebugEveryStatement(true);
  runtime->execute(code, arguments.c_str(), &debugger, debug ? 1 : 0, 0);
  runtime->shutdown();
  std::fflush(stdout);
  // 1 when a runtime error or a start-up failure ended the run.
  return debugger.failed || tarn::lastRunFailed() ? 1 : 0;
}
