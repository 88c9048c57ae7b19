#include "storage/posix_file_system.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "storage/paths.h"

namespace tarn {

namespace {

// A file's size as programs see it: the low 32 bits, so 2 GiB and more reads
// negative; directories have none.
int sizeOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return 0;
  return static_cast<int>(static_cast<std::uint32_t>(info.st_size));
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
  for (const Dir* dir : dirs_) {
    if (dir->search) closedir(dir->search);
    delete dir;
  }
}

std::string PosixFileSystem::nativePath(const std::string& path) { return tarn::nativePath(path); }

bool PosixFileSystem::createDir(const std::string& path) { return mkdir(nativePath(path).c_str(), 0777) == 0; }

bool PosixFileSystem::removeDir(const std::string& path) { return rmdir(nativePath(path).c_str()) == 0; }

bool PosixFileSystem::deleteFile(const std::string& path) {
  const std::string native = nativePath(path);
  struct stat info {};
  // Only files: a directory is never deleted by this call.
  if (lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return unlink(native.c_str()) == 0;
}

bool PosixFileSystem::copyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  // Copying a file onto itself is refused before anything is truncated.
  return std::filesystem::copy_file(nativePath(from), nativePath(to),
                                    std::filesystem::copy_options::overwrite_existing, error);
}

bool PosixFileSystem::setCurrentDir(const std::string& path) { return chdir(nativePath(path).c_str()) == 0; }

std::string PosixFileSystem::currentDir() {
  // No length limit of its own: a deep directory is returned whole.
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::string dir(buffer.data());
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

int PosixFileSystem::fileSize(const std::string& path) {
  const std::string native = nativePath(path);
  struct stat info {};
  if (stat(native.c_str(), &info) == 0) return sizeOf(info);

  // The name is a search pattern: wildcards in its last component pick the
  // first matching entry of the directory, as listed.
  const std::size_t slash = native.rfind('/');
  const std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
  if (pattern.find_first_of("*?") == std::string::npos) return 0;
  const std::string dir = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (!listing) return 0;
  int size = 0;
  while (const dirent* entry = readdir(listing)) {
    if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
    if (stat((dir + entry->d_name).c_str(), &info) == 0) size = sizeOf(info);
    break;
  }
  closedir(listing);
  return size;
}

int PosixFileSystem::fileType(const std::string& path) {
  struct stat info {};
  if (stat(nativePath(path).c_str(), &info) != 0) return 0;
  return S_ISDIR(info.st_mode) ? 2 : 1;
}

FileSystem::Dir* PosixFileSystem::openDir(const std::string& path) {
  // An empty name lists the root, as a search of "\*" does on the system
  // programs were written for.
  const std::string native = path.empty() ? std::string("/") : nativePath(path);
  DIR* search = opendir(native.c_str());
  if (!search) return nullptr;
  const dirent* first = readdir(search);
  if (!first) {
    closedir(search);
    return nullptr;
  }
  auto* dir = new Dir{search, first->d_name};
  dirs_.insert(dir);
  return dir;
}

bool PosixFileSystem::isDirOpen(const Dir* dir) const { return dir && dirs_.count(dir) != 0; }

std::string PosixFileSystem::nextFile(Dir* dir) {
  // A closed listing's handle points at freed memory: never touch it.
  if (!isDirOpen(dir) || !dir->search) return {};
  std::string name = std::move(dir->next);
  if (const dirent* entry = readdir(dir->search)) {
    dir->next = entry->d_name;
  } else {
    closedir(dir->search);
    dir->search = nullptr;
    dir->next.clear();
  }
  return name;
}

void PosixFileSystem::closeDir(Dir* dir) {
  if (!dirs_.erase(dir)) return;
  if (dir->search) closedir(dir->search);
  delete dir;
}

}  // namespace tarn
