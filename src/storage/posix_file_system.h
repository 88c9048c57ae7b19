// The file-system layer over POSIX calls and <filesystem>. Programs' paths go
// through nativePath (paths.h) before any call.
#pragma once

#include <dirent.h>

#include <string>
#include <unordered_set>

#include "host/devices.h"

namespace tarn {

// A listing in progress: the open search and the entry it hands out next.
// Once the search has ended the handle is closed and search is null.
class FileSystem::Dir {
 public:
  DIR* search = nullptr;
  std::string next;
};

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  std::string nativePath(const std::string& path) override;
  bool createDir(const std::string& path) override;
  bool removeDir(const std::string& path) override;
  bool deleteFile(const std::string& path) override;
  bool copyFile(const std::string& from, const std::string& to) override;
  bool setCurrentDir(const std::string& path) override;
  std::string currentDir() override;
  int fileSize(const std::string& path) override;
  int fileType(const std::string& path) override;
  Dir* openDir(const std::string& path) override;
  bool isDirOpen(const Dir* dir) const override;
  std::string nextFile(Dir* dir) override;
  void closeDir(Dir* dir) override;

 private:
  std::unordered_set<const Dir*> dirs_;
};

}  // namespace tarn
