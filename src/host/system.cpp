// The host's system services on Linux: opening a program or document, and the
// facts SystemProperty reports. Nothing here goes through a shell: the
// parameters are split into words the way a shell would split them, and then
// handed to the program as they are.
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/system.h"

extern char** environ;

namespace tarn {

std::string trimSpaces(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name without a slash is looked for on PATH, as the shell would.
bool findsExecutable(const std::string& file) {
  if (file.find('/') != std::string::npos) return isExecutableFile(file);
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    // An empty entry of PATH stands for the current directory.
    const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
    if (isExecutableFile(dir + '/' + file)) return true;
    start = end + 1;
  }
  return false;
}

bool spawnDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The child outlives nothing of ours; a detached thread reaps it so that it
  // never lingers as a zombie, without touching the process's SIGCHLD.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

SplitCommand splitCommand(const std::string& text) {
  SplitCommand result;
  if (!text.empty() && text[0] == '"') {
    const auto close = text.find('"', 1);
    if (close == std::string::npos) {
      result.file = text;
    } else {
      result.file = text.substr(1, close - 1);
      result.rest = text.substr(close + 1);
    }
    return result;
  }
  const auto space = text.find(' ');
  if (space == std::string::npos) {
    result.file = text;
  } else {
    result.file = text.substr(0, space);
    result.rest = text.substr(space + 1);
  }
  return result;
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      inWord = true;
      const auto close = text.find('\'', i + 1);
      const auto end = close == std::string::npos ? text.size() : close;
      word.append(text, i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      inWord = true;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`')) {
          ++i;
        }
        word.push_back(text[i]);
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      inWord = true;
      word.push_back(text[++i]);
    } else {
      inWord = true;
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool openWithSystem(const std::string& command) {
  if (command.empty()) return false;
  const std::size_t start = command.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  const SplitCommand split = splitCommand(command.substr(start));
  if (split.file.empty()) return false;
  const std::string parameters = trimSpaces(split.rest);
  std::vector<std::string> args{split.file};
  if (findsExecutable(split.file)) {
    for (auto& w : splitWords(parameters)) args.push_back(std::move(w));
    return spawnDetached(args);
  }
  // A document (or a name that is not a program): the desktop's opener
  // chooses the application, as the system's default verb would.
  return spawnDetached({"xdg-open", split.file});
}

bool Host::execFile(const std::string& command) { return openWithSystem(command); }

std::string withTrailingSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

namespace {

std::mutex gProgramFolderLock;
std::string gProgramFolder;

std::string folderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash + 1);
}

std::string absolutePath(const std::string& path) {
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return withTrailingSeparator(cwd) + path;
}

}  // namespace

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

std::string ownExecutableFile() {
  char path[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  const std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
  // Started through the dynamic loader (a bundle's launcher does that), the
  // process's executable is the loader: ours is the file this code was
  // mapped from.
  const std::string mapped = fileMappedAt(reinterpret_cast<const void*>(&ownExecutableFile));
  return mapped.empty() ? exe : mapped;
}

void setProgramFile(const std::string& file) {
  const std::string folder = folderOf(absolutePath(file));
  const std::lock_guard<std::mutex> hold(gProgramFolderLock);
  gProgramFolder = folder;
}

void setProgramFolder(const std::string& folder) {
  const std::string absolute = folder.empty() ? std::string() : withTrailingSeparator(absolutePath(folder));
  const std::lock_guard<std::mutex> hold(gProgramFolderLock);
  gProgramFolder = absolute;
}

std::string programFolder() {
  {
    const std::lock_guard<std::mutex> hold(gProgramFolderLock);
    if (!gProgramFolder.empty()) return gProgramFolder;
  }
  return folderOf(ownExecutableFile());
}

std::string systemPropertyText(const std::string& property) {
  std::string name = property;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "cpu") return "Intel";
  if (name == "appdir") return programFolder();
  if (name == "tempdir") {
    const char* tmp = std::getenv("TMPDIR");
    return withTrailingSeparator(tmp && *tmp ? tmp : "/tmp");
  }
  // "os" names a version of one particular system, and "windowsdir" and
  // "systemdir" have no counterpart here: all give the empty string.
  return {};
}

std::string Host::systemProperty(const std::string& name) const { return systemPropertyText(name); }

}  // namespace tarn
