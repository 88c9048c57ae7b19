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

#include "core/execute.h"
#include "core/modules.h"
#include "host/system.h"
#include "host/input_replay.h"
#include "startup/linker.h"
#include "startup/module_image.h"
#include "startup/resources.h"
#include "startup/runtime_interface.h"

namespace {

constexpr int kExitUsage = 2;

void usage() {
  std::fprintf(stderr,
               "usage: tarn-run [--debug] [--trace] [--replay FILE] [--appdir DIR] MODULE [ARGS...]\n"
               "       tarn-run --symbols\n");
}

// The line table a tarn-basic --debug build carries under the module symbol
// "__LINES": the names of its source files and functions, by the numbers the
// debug hooks pass. Empty for modules without one (C programs).
struct LineTable {
  std::vector<std::string> files;
  std::vector<std::string> functions;

  bool empty() const { return files.empty(); }
  std::string where(int line, int file) const {
    const std::string name = file >= 0 && file < static_cast<int>(files.size()) ? files[file] : "?";
    return name + ":" + std::to_string(line);
  }
  std::string function(int number) const {
    return number >= 0 && number < static_cast<int>(functions.size()) ? functions[number] : "?";
  }
};

std::int32_t wordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
  return static_cast<std::int32_t>(v);
}

LineTable readLineTable(const std::vector<std::uint8_t>& image) {
  LineTable table;
  if (image.size() < 8) return table;
  const std::int32_t n = wordAt(image, 0);
  if (n < 0 || static_cast<std::size_t>(n) > image.size() - 8) return table;
  std::size_t at = 4 + static_cast<std::size_t>(n);
  const std::int32_t count = wordAt(image, at);
  at += 4;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t nameStart = at;
    while (at < image.size() && image[at]) ++at;
    if (at + 5 > image.size()) return table;
    const std::string name(image.begin() + static_cast<std::ptrdiff_t>(nameStart),
                           image.begin() + static_cast<std::ptrdiff_t>(at));
    const std::int32_t offset = wordAt(image, at + 1);
    at += 5;
    if (name != "__LINES" || offset < 0 || offset >= n) continue;
    std::string text;
    for (std::size_t k = 4 + static_cast<std::size_t>(offset); k < 4 + static_cast<std::size_t>(n) && image[k]; ++k) {
      text.push_back(static_cast<char>(image[k]));
    }
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (line.rfind("file ", 0) == 0) table.files.push_back(line.substr(5));
      if (line.rfind("function ", 0) == 0) table.functions.push_back(line.substr(9));
      start = end + 1;
    }
    break;
  }
  return table;
}

class ConsoleDebugger final : public tarn::Debugger {
 public:
  ConsoleDebugger(tarn::RuntimeInterface& runtime, bool trace, LineTable lines)
      : runtime_(runtime), trace_(trace), lines_(std::move(lines)) {}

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
  // a function number with its line and file.
  void onStatement(int a, int b) override {
    line_ = a;
    file_ = b;
    if (!trace_) return;
    if (lines_.empty()) std::fprintf(stderr, "statement: %d %d\n", a, b);
    else std::fprintf(stderr, "statement: %s\n", lines_.where(a, b).c_str());
  }
  void onEnter(int a, int b, int c) override {
    calls_.push_back(a);
    if (!trace_) return;
    if (lines_.empty()) std::fprintf(stderr, "enter: %d %d %d\n", a, b, c);
    else std::fprintf(stderr, "enter: %s (%s)\n", lines_.function(a).c_str(), lines_.where(b, c).c_str());
  }
  void onLeave() override {
    if (!calls_.empty()) calls_.pop_back();
    if (trace_) line("leave");
  }
  void onHalt(const char* text) override { std::fprintf(stderr, "halt: %s\n", text); }
  void onError(const char* text) override {
    std::fprintf(stderr, "error: %s\n", text);
    if (!lines_.empty() && line_ > 0) {
      std::fprintf(stderr, "at: %s in %s\n", lines_.where(line_, file_).c_str(),
                   calls_.empty() ? "the main program" : lines_.function(calls_.back()).c_str());
    }
    failed = true;
  }
  void onLog(const char* text) override { std::fprintf(stderr, "log: %s\n", text); }
  int auxQuery() override { return 0; }
  void auxNotify(void*) override {}

  std::atomic<bool> failed{false};

 private:
  static void line(const char* text) { std::fprintf(stderr, "%s\n", text); }

  tarn::RuntimeInterface& runtime_;
  bool trace_;
  LineTable lines_;
  int line_ = 0;
  int file_ = 0;
  std::vector<int> calls_;
};

}  // namespace

int main(int argc, char** argv) {
  bool debug = false;
  bool trace = false;
  std::string appdir;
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
  ConsoleDebugger debugger(*runtime, trace, readLineTable(image));
  runtime->execute(code, arguments.c_str(), &debugger, debug ? 1 : 0, 0);
  runtime->shutdown();
  std::fflush(stdout);
  // 1 when a runtime error or a start-up failure ended the run.
  return debugger.failed || tarn::lastRunFailed() ? 1 : 0;
}
