/*
 * Loads a program for the debugger and runs it under a debugging Session. loadProgram compiles a
 * .tb source by spawning tarn-basic --debug into a temporary folder, or reads a built module;
 * loadReplayFile attaches recorded input. runUnderSession links and executes the image, and
 * whenever the session asks for a re-run it links a fresh copy and runs again to the statement
 * count requested.
 */
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/execute.h"
#include "debugger/frontends.h"
#include "host/system.h"
#include "startup/linker.h"
#include "startup/module_image.h"
#include "startup/resources.h"

extern char** environ;

namespace tarn::debugger {

namespace {

// Falls back to the path as given when realpath fails, as for a missing file.
std::string canonicalPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

// Keeps the trailing slash: "game/main.tb" gives "game/", a bare name gives "./".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs tarn-basic --debug on the source; its messages (errors, warnings)
// come back in `messages`.
bool compileSource(const std::string& source, std::vector<std::uint8_t>& image, std::string& messages) {
  const char* tmpRoot = std::getenv("TMPDIR");
  // mkdtemp replaces the X's with a unique suffix and creates the folder, so concurrent compiles
  // do not share files.
  std::string dirTemplate = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/tarn-run-XXXXXX";
  std::vector<char> dir(dirTemplate.begin(), dirTemplate.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) {
    messages = "cannot make a temporary folder";
    return false;
  }
  const std::string base(dir.data());
  const std::string module = base + "/program.tmod", log = base + "/messages";
  std::vector<std::string> args = {toolFolder() + "tarn-basic", "--debug", "-o", module, source};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stderr goes to the log file and stdout is then made a copy of it, so both compiler streams
  // land in the one file read back below.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc == 0) {
    while (waitpid(pid, &status, 0) < 0) {
    }
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  messages = text.str();
  // Success needs the spawn to work, a normal exit with status 0 and a module that reads back; a
  // failed spawn replaces the log text with a plain message.
  bool ok = rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (rc != 0) messages = "cannot run " + args[0];
  std::string why;
  if (ok && !readRunnableProgram(module, image, why)) {
    messages += why;
    ok = false;
  }
  ::unlink(module.c_str());
  ::unlink(log.c_str());
  ::rmdir(base.c_str());
  return ok;
}

}  // namespace

std::string toolFolder() {
  char path[PATH_MAX];
  // readlink does not terminate its text, so the length n is used and one byte kept spare.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1);
}

bool loadProgram(const std::string& path, Launch& launch, std::string& error) {
  launch.program = path;
  if (endsWith(path, ".tb")) {
    // The full path, so that the line table names every file by its own.
    const std::string source = canonicalPath(path);
    if (!compileSource(source, launch.image, error)) return false;
    if (launch.appdir.empty()) launch.appdir = folderOf(source);
    // On success any compiler messages are printed to stderr and cleared, so the caller does not
    // take them for an error.
    if (!error.empty()) std::fputs(error.c_str(), stderr);
    error.clear();
    return true;
  }
  std::string why;
  if (!readRunnableProgram(path, launch.image, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

bool loadReplayFile(const std::string& path, Launch& launch, std::string& error) {
  auto script = std::make_shared<ReplayScript>();
  if (!loadReplay(path, *script, error)) return false;
  launch.replay = std::move(script);
  return true;
}

bool runUnderSession(RuntimeInterface& runtime, Session& session, const Launch& launch, std::string& error) {
  if (launch.appdir.empty()) {
    setProgramFile(launch.program);
  } else {
    setProgramFolder(launch.appdir);
  }
  session.setLines(LineTable::fromImage(launch.image));
  // Running back stops at a statement count, so every statement is counted.
  session.setCounting(launch.replay != nullptr);
  std::uint64_t stopAt = launch.stopOnEntry ? 1 : 0;
  std::string reason = "entry";
  bool failed = false;
  for (;;) {
    // Every run starts from a fresh link of the image (the program's data
    // as it was built) and plays the same replay, so a re-run repeats the
    // one before it statement for statement.
    setInputReplay(launch.replay);
    runtime.startup(nullptr);
    LinkFailure failure;
    void* code = linkModuleImage(launch.image.data(), launch.image.size(), runtime, failure);
    // A link failure is reported through error while returning true, this function's value for a
    // failed run.
    if (!code) {
      error = failure.message;
      return true;
    }
    const std::vector<std::uint8_t>& image = launch.image;
    // The first four image bytes are read least significant first: 10 20 00 00 gives 0x2010; a
    // shorter image gives 0.
    const std::size_t codeSize =
        image.size() >= 4 ? (image[0] | image[1] << 8 | image[2] << 16 | static_cast<std::size_t>(image[3]) << 24) : 0;
    session.beginRun(SymbolTable::fromImage(image, code), code, codeSize, stopAt, reason);
    runtime.execute(code, launch.arguments.c_str(), &session, 1, 0);
    runtime.shutdown();
    failed = session.failed() || lastRunFailed();
    // A target of 0 ends the loop; any other becomes the next run's stop count, reported as a
    // step.
    if (session.rerunTarget() == 0) break;
    stopAt = session.rerunTarget();
    reason = "step";
  }
  setInputReplay(nullptr);
  return failed;
}

}  // namespace tarn::debugger
