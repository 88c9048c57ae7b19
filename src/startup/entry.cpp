#include "startup/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/execute.h"
#include "host/platform.h"
#include "host/system.h"
#include "multiplay/window_message.h"
#include "startup/linker.h"
#include "startup/program_segment.h"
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
  // The game's own file: under the dynamic loader (a bundle's launcher runs
  // the game so) the process's executable is the loader, not the game.
  const std::string self = ownExecutableFile();
  setProgramFile(self);
  auto image = loadResource(self, kResourceRcData, kModuleResourceId);
  if (!image && runtimeIsBoundGame() && !carriesProgramSegment(self)) {
    // A game never takes its first argument for a program file, even when
    // its own program has been cut away.
    showFailureBox(kProgramGone, "Error");
    std::exit(-1);
  }
  if (!image && !runtimeIsBoundGame() && !carriesResourceTable(self) && argv.size() > 1) {
    // The runtime without a program of its own runs the one in the file its
    // first argument names (a Windows executable, a bound game or a module
    // image); the program sees the arguments after it, and that file's
    // folder is its own.
    image.emplace();
    std::string error;
    if (!readRunnableProgram(argv[1], *image, error)) {
      showFailureBox(std::string(argv[1]) + ": " + error, "Error");
      std::exit(-1);
    }
    setProgramFile(argv[1]);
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
  // Launchers and scripts tell a game that failed from one that ended.
  std::exit(lastRunFailed() ? 1 : 0);
}
