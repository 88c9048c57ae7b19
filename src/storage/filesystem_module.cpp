// The filesystem module: file streams, directory listings, the current
// directory and whole-file operations. Files are FileStreams kept in the set
// of open files; listings and platform calls belong to the host's FileSystem
// layer, which the module borrows from create to destroy. Whatever a program
// leaves open is closed at destroy, so every byte it wrote reaches its file.
#include <string>
#include <unordered_set>

#include "basic/str.h"
#include "core/error.h"
#include "core/load_report.h"
#include "core/module_entries.h"
#include "host/host.h"
#include "storage/file_stream.h"
#include "storage/posix_file_system.h"

namespace tarn {
namespace {

// Set by filesystem_create and cleared by filesystem_destroy; every command dereferences it, so
// commands may only run between the two.
FileSystem* gFileSystem = nullptr;
// Owns every FileStream that openFile has handed out and that has not yet been closed. A stream is
// deleted only by whoever erases it from this set.
std::unordered_set<FileStream*> gFiles;

// A handle is an address cut to 32 bits; going through uint32_t zero-extends it, so handle -16
// becomes address 0xFFFFFFF0 and is not sign-extended.
template <typename T>
T* fromHandle(int handle) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}

// A null object gives handle 0, which ReadDir and openFile return to mean failure.
int handleOf(const void* object) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(object)); }

// Only in debug mode is the handle checked against gFiles; otherwise the pointer is returned as
// given.
FileStream* fileArg(int handle) {
  auto* file = fromHandle<FileStream>(handle);
  if (debugFlag && !gFiles.count(file)) raiseMissing("File does not exist", handle);
  return file;
}

// Returns 0 after reporting the failure. A failed read-only open is reported as a read, and the
// other two modes as a write.
int openFile(tnStr* filename, FileStream::Mode mode, const char* command) {
  const std::string name = takeString(filename);
  auto file = FileStream::open(gFileSystem->nativePath(name), mode);
  if (!file) {
    reportFailedLoad(command, name, "a file", mode == FileStream::Mode::read ? LoadKind::read : LoadKind::write);
    return 0;
  }
  // Ownership moves from the unique_ptr into gFiles, which keeps the stream until CloseFile or
  // filesystem_destroy.
  FileStream* stream = file.release();
  gFiles.insert(stream);
  return handleOf(stream);
}

int OpenFile(tnStr* filename) { return openFile(filename, FileStream::Mode::readWrite, "OpenFile"); }

int ReadFile(tnStr* filename) { return openFile(filename, FileStream::Mode::read, "ReadFile"); }

int WriteFile(tnStr* filename) { return openFile(filename, FileStream::Mode::write, "WriteFile"); }

void CloseFile(int fileStream) {
  FileStream* file = fileArg(fileStream);
  // A handle that is not open (closed already, or never a file) is left
  // alone: destroying it again would free what is no longer ours.
  if (gFiles.erase(file)) delete file;
}

// position flushes pending written bytes before it asks for the offset, and returns -1 on failure.
int FilePos(int fileStream) { return fileArg(fileStream)->position(); }

int SeekFile(int fileStream, int pos) { return fileArg(fileStream)->seek(pos); }

int ReadDir(tnStr* dirname) {
  const std::string name = takeString(dirname);
  // A listing that cannot be opened, or a directory with no first entry, gives handle 0.
  const int listing = handleOf(gFileSystem->openDir(name));
  if (!listing) reportFailedLoad("ReadDir", name, "a folder", LoadKind::folder);
  return listing;
}

// With PosixFileSystem, a handle that is not in its set of open listings is ignored, so closing a
// listing twice does nothing.
void CloseDir(int dir) { gFileSystem->closeDir(fromHandle<FileSystem::Dir>(dir)); }

// Once a listing is used up, each further call returns an empty string.
tnStr* NextFile(int dir) {
  auto* listing = fromHandle<FileSystem::Dir>(dir);
  if (debugFlag && !gFileSystem->isDirOpen(listing)) raiseMissing("Directory does not exist", dir);
  return newString(gFileSystem->nextFile(listing));
}

tnStr* CurrentDir() { return newString(gFileSystem->currentDir()); }

void ChangeDir(tnStr* dir) { gFileSystem->setCurrentDir(takeString(dir)); }

void CreateDir(tnStr* dir) { gFileSystem->createDir(takeString(dir)); }

void DeleteDir(tnStr* dir) { gFileSystem->removeDir(takeString(dir)); }

int FileSize(tnStr* file) { return gFileSystem->fileSize(takeString(file)); }

int FileType(tnStr* file) { return gFileSystem->fileType(takeString(file)); }

void CopyFile(tnStr* file, tnStr* to) {
  const std::string from = takeString(file);
  const std::string dest = takeString(to);
  gFileSystem->copyFile(from, dest);
}

void DeleteFile(tnStr* file) { gFileSystem->deleteFile(takeString(file)); }

const SymbolEntry kSymbols[] = {
    TN_ENTRY("%OpenFile$filename", OpenFile),
    TN_ENTRY("%ReadFile$filename", ReadFile),
    TN_ENTRY("%WriteFile$filename", WriteFile),
    TN_ENTRY("CloseFile%file_stream", CloseFile),
    TN_ENTRY("%FilePos%file_stream", FilePos),
    TN_ENTRY("%SeekFile%file_stream%pos", SeekFile),
    TN_ENTRY("%ReadDir$dirname", ReadDir),
    TN_ENTRY("CloseDir%dir", CloseDir),
    TN_ENTRY("$NextFile%dir", NextFile),
    TN_ENTRY("$CurrentDir", CurrentDir),
    TN_ENTRY("ChangeDir$dir", ChangeDir),
    TN_ENTRY("CreateDir$dir", CreateDir),
    TN_ENTRY("DeleteDir$dir", DeleteDir),
    TN_ENTRY("%FileSize$file", FileSize),
    TN_ENTRY("%FileType$file", FileType),
    TN_ENTRY("CopyFile$file$to", CopyFile),
    TN_ENTRY("DeleteFile$file", DeleteFile),
};

}  // namespace
}  // namespace tarn

// Fails when there is no host or the host supplies no file system. The factory builds a
// PosixFileSystem only when the host calls it.
bool filesystem_create() {
  tarn::Host* host = tarn::currentHost();
  if (!host) return false;
  tarn::gFileSystem = host->openFileSystem([] { return std::make_unique<tarn::PosixFileSystem>(); });
  return tarn::gFileSystem != nullptr;
}

void filesystem_destroy() {
  // Each stream leaves the set before it is deleted, so the set never holds a freed pointer.
  // Deleting a stream closes its file, which writes out its buffered bytes.
  while (!tarn::gFiles.empty()) {
    tarn::FileStream* file = *tarn::gFiles.begin();
    tarn::gFiles.erase(tarn::gFiles.begin());
    delete file;
  }
  if (tarn::Host* host = tarn::currentHost()) host->closeFileSystem(tarn::gFileSystem);
  tarn::gFileSystem = nullptr;
}

std::span<const tarn::SymbolEntry> filesystem_symbols() { return tarn::kSymbols; }
