#include "startup/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/system.h"
#include "multiplay/window_message.h"
#include "startup/linker.h"
#include "startup/resources.h"

namespace tarn {

namespace {
int gArgc = 0;
char** gArgv = nullptr;
tarn::RuntimeInterface* gRuntime = nullptr;
}  // namespace

void setProcessArguments(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
}

std::string argumentString(const std::string& commandLine) {
  const std::size_t start = commandLine.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return splitCommand(commandLine.substr(start)).rest;
}

std::string processCommandLine(int argc, char** argv) {
  std::string line = "\"";
  if (argc > 0) line += argv[0];
  line += "\"";
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += argv[i];
  }
  return line;
}

void showFailureBox(const std::string& text, const char* caption) {
  if (!showMessageBox(text.c_str(), caption, MessageBoxIcon::error)) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

std::string fileMappedAt(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset device inode path
    unsigned long long start = 0, end = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2) continue;
    if (at < start || at >= end) continue;
    if (pathAt <= 0 || static_cast<std::size_t>(pathAt) >= line.size() || line[static_cast<std::size_t>(pathAt)] != '/') {
      return {};
    }
    return line.substr(static_cast<std::size_t>(pathAt));
  }
  return {};
}

std::string DefaultDebugger::boxText(const char* text) const {
  std::string box = text ? text : "";
  if (!trail_) return box;
  for (const auto& line : trail_->explain(text)) box += "\n" + line;
  return box;
}

void DefaultDebugger::onError(const char* text) {
  const std::string box = boxText(text);
  // The box is modal: the run waits here until the user has read it.
  if (showMessageBox(box.c_str(), "Error!", MessageBoxIcon::error)) return;
  std::fprintf(stderr, "%s\n", box.c_str());
  // Without a system box (no zenity or kdialog, a bare X server) a player
  // would see the game vanish: the runtime window shows the text itself.
  showWindowMessage(box, "Error!");
}

}  // namespace tarn

extern "C" __attribute__((visibility("default"), used)) void _tnWinMain() {
  using namespace tarn;
  // The process's static initialisation has run before main; its finalisation
  // runs in exit().
  gRuntime = runtimeGetRuntime();
  gRuntime->startup(nullptr);

  std::vector<char*> argv(gArgv, gArgv + gArgc);
  std::string self = "/proc/self/exe";
  if (!carriesResourceTable(self)) {
    // Started through the dynamic loader (a bundle's launcher runs it so),
    // the process's executable is the loader; the game is the file our code
    // was mapped from.
    const std::string mapped = fileMappedAt(reinterpret_cast<const void*>(&_tnWinMain));
    if (!mapped.empty()) self = mapped;
  }
  auto image = loadResource(self, kResourceRcData, kModuleResourceId);
  if (!image && !carriesResourceTable(self) && argv.size() > 1) {
    // The runtime without a program of its own runs the one in the file its
    // first argument names (a Windows executable, a bound game or a module
    // image); the program sees the arguments after it.
    image.emplace();
    std::string error;
    if (!readProgramImage(argv[1], *image, error)) {
      showFailureBox(std::string(argv[1]) + ": " + error, "Error");
      std::exit(-1);
    }
    argv.erase(argv.begin() + 1);
  }
  LinkFailure failure;
  void* code = nullptr;
  if (image) {
    code = linkModuleImage(image->data(), image->size(), *gRuntime, failure);
  } else {
    failure = {kUnableToRunModule, -1};
  }
  if (!code) {
    showFailureBox(failure.message, "Error");
    std::exit(failure.exitCode);
  }

  const std::string arguments =
      argumentString(processCommandLine(static_cast<int>(argv.size()), argv.data()));
  // A --debug build's line table lets the box say where the error happened.
  std::size_t codeSize = 0;
  if (image && image->size() >= 4) {
    codeSize = (*image)[0] | (*image)[1] << 8 | (*image)[2] << 16 | static_cast<std::size_t>((*image)[3]) << 24;
  }
  DefaultDebugger debugger(image ? ErrorTrail(LineTable::fromImage(*image), code, codeSize) : ErrorTrail({}, nullptr, 0));
  gRuntime->execute(code, arguments.c_str(), &debugger, 0, 0);
  gRuntime->shutdown();
  std::exit(0);
}
