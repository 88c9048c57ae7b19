/*
 * Builds and logs the one-line explanation of a failed load in a debug run. reportFailedLoad does
 * nothing unless debug mode is on and a host exists. It takes the working folder, or "." when
 * getcwd fails, and passes it to failedLoadLine. That function resolves the name against the
 * folder and asks why for the reason, which stats the full path and its folder.
 */
#include "core/load_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/error.h"
#include "host/host.h"

namespace tarn {

namespace {

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string why(const std::string& full, const std::string& folder, const char* what, LoadKind kind) {
  struct stat info {};
  const bool exists = ::stat(full.c_str(), &info) == 0;
  if (kind == LoadKind::folder) {
    if (!exists) return "no such folder";
    if (!S_ISDIR(info.st_mode)) return "a file, not a folder";
    return "the folder cannot be read";
  }
  if (kind == LoadKind::write) {
    if (!isFolder(folder)) return "no such folder";
    if (exists && S_ISDIR(info.st_mode)) return "a folder, not a file";
    return "the file cannot be written there";
  }
  // errno still holds the result of the stat above, because isFolder runs only after this check.
  // ENOTDIR means some part of the path is a file, so it is reported as a missing folder.
  if (!exists) return errno == ENOTDIR || !isFolder(folder) ? "no such folder" : "no such file";
  if (S_ISDIR(info.st_mode)) return "a folder, not a file";
  if (::access(full.c_str(), R_OK) != 0) return "the file cannot be read";
  return std::string("the file is not ") + what + " that can be read";
}

}  // namespace

std::string failedLoadLine(const char* command, const std::string& name, const char* what, LoadKind kind,
                           const std::string& current) {
  // A relative name is joined to current with exactly one slash. For example, current
  // "/home/me/game" and name "ship.png" give "/home/me/game/ship.png", and the next line gives the
  // folder "/home/me/game/".
  std::string full = !name.empty() && name[0] == '/' ? name : current + (current.empty() || current.back() == '/' ? "" : "/") + name;
  std::string folder = full.substr(0, full.rfind('/') + 1);
  if (kind == LoadKind::folder) {
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    folder = full + "/";
  }
  return std::string(command) + " \"" + name + "\": " + why(full, kind == LoadKind::folder ? full : folder, what, kind) +
         " (looked in " + folder + ")";
}

void reportFailedLoad(const char* command, const std::string& name, const char* what, LoadKind kind) {
  if (!debugFlag) return;
  Host* host = currentHost();
  if (!host) return;
  char buf[PATH_MAX];
  const std::string current = ::getcwd(buf, sizeof buf) ? buf : ".";
  host->logText(failedLoadLine(command, name, what, kind, current).c_str());
}

}  // namespace tarn
