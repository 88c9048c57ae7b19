// tarn-bind: makes a standalone game executable from the start-up executable
// and a program, which the game carries as resource RCDATA 1111 in a
// loadable segment of its own (named .tarn.rsrc), which every strip tool
// keeps. With --bundle it makes a
// folder that runs on any x86-64 Linux: the game, the i386 libraries and
// loader it needs, a soundfont, fonts and a launcher (made by tarn-bundle).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "startup/program_segment.h"
#include "startup/resources.h"

namespace {

std::string besideSelf(const char* name) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return name;
  std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + name;
}

// As tarn-run: a program file that cannot be used.
constexpr int kExitUnusableProgram = 2;

int fail(const std::string& message) {
  std::fprintf(stderr, "tarn-bind: %s\n", message.c_str());
  return 1;
}

// game.exe, game.tmod and game all give "game".
std::string gameName(const std::string& program) {
  std::string name = program.substr(program.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "game" : name;
}

// Written beside the target and renamed over it, so a failed write never
// leaves half a game behind.
bool writeExecutable(const std::string& output, const std::vector<std::uint8_t>& bytes) {
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  chmod(temporary.c_str(), 0755);
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Writes the runtime carrying this resource table to path.
bool bindTo(const std::string& runtimePath, const std::vector<std::uint8_t>& runtime,
            const std::vector<std::uint8_t>& table, const std::string& path, std::string& error) {
  std::vector<std::uint8_t> game = runtime;
  if (!tarn::putProgramSegment(game, table, error)) {
    error = runtimePath + ": " + error;
    return false;
  }
  if (!writeExecutable(path, game)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, output, bundle, runtime = besideSelf("tarn");
  bool usageError = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--runtime" && i + 1 < argc) {
      runtime = argv[++i];
    } else if (arg == "--bundle" && i + 1 < argc) {
      bundle = argv[++i];
    } else if (program.empty() && !arg.empty() && arg[0] != '-') {
      program = arg;
    } else {
      usageError = true;
    }
  }
  if (usageError || program.empty() || output.empty() == bundle.empty()) {
    std::fprintf(stderr,
                 "usage: tarn-bind PROGRAM -o GAME [--runtime TARN]\n"
                 "       tarn-bind PROGRAM --bundle DIR [--runtime TARN]\n"
                 "PROGRAM: a module image, a Windows executable carrying one, or a bound game\n");
    return 2;
  }

  std::vector<std::uint8_t> executable, image;
  std::string error;
  if (!tarn::readWholeFile(runtime, executable)) return fail("cannot read " + runtime);
  // Checked as tarn-run checks what it runs, with the same words: a game
  // that could only say it cannot run its program is never made.
  if (!tarn::readRunnableProgram(program, image, error)) {
    fail(program + ": " + error);
    return kExitUnusableProgram;
  }
  // A runtime bound before resource sections existed gives up its old table;
  // one that has a section gets it replaced.
  const auto start = tarn::resourceTableStart(executable);
  if (!start) return fail(runtime + " carries a damaged resource table");
  executable.resize(*start);
  const auto table =
      tarn::encodeResourceTable({{tarn::kResourceRcData, tarn::kModuleResourceId, std::move(image)}});
  if (bundle.empty()) {
    if (!bindTo(runtime, executable, table, output, error)) return fail(error);
    return 0;
  }

  // The bundle: the game in its folder, then everything it needs around it.
  // The bundler finds the libraries the runtime opens at start by running a
  // probe: the same runtime carrying a program that ends at once.
  const std::vector<std::uint8_t> unbound = std::move(executable);
  const std::string name = gameName(program);
  const std::string game = bundle + "/" + name;
  mkdir(bundle.c_str(), 0755);
  if (!bindTo(runtime, unbound, table, game, error)) return fail(error);
  char probe[] = "/tmp/tarn-probe-XXXXXX";
  const int probeFd = mkstemp(probe);
  if (probeFd < 0) return fail("cannot make a temporary file");
  close(probeFd);
  const std::vector<std::uint8_t> endAtOnce = {1, 0, 0, 0, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // ret
  const auto probeTable =
      tarn::encodeResourceTable({{tarn::kResourceRcData, tarn::kModuleResourceId, endAtOnce}});
  if (!bindTo(runtime, unbound, probeTable, probe, error)) {
    std::remove(probe);
    return fail(error);
  }
  const std::string bundler = besideSelf("tarn-bundle");
  const pid_t child = fork();
  if (child == 0) {
    execlp("python3", "python3", bundler.c_str(), bundle.c_str(), name.c_str(), probe, static_cast<char*>(nullptr));
    std::perror("tarn-bind: python3");
    _exit(127);
  }
  int status = 0;
  const bool ran = child > 0 && waitpid(child, &status, 0) == child;
  std::remove(probe);
  if (!ran || !WIFEXITED(status)) return fail("cannot run " + bundler);
  return WEXITSTATUS(status);
}
