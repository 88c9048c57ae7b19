#include "storage/file_stream.h"

#include <sys/stat.h>

namespace tarn {

namespace {

std::ios::openmode openMode(FileStream::Mode mode) {
  switch (mode) {
    case FileStream::Mode::readWrite: return std::ios::in | std::ios::out | std::ios::binary;
    case FileStream::Mode::read: return std::ios::in | std::ios::binary;
    case FileStream::Mode::write: return std::ios::out | std::ios::trunc | std::ios::binary;
  }
  return std::ios::in | std::ios::binary;
}

// The low 32 bits of a file offset, as programs see offsets.
int offsetResult(std::streamoff offset) {
  if (offset < 0) return -1;
  return static_cast<int>(static_cast<std::uint32_t>(offset));
}

}  // namespace

std::unique_ptr<FileStream> FileStream::open(const std::string& nativePath, Mode mode) {
  // A directory opens for reading on this system but holds no bytes; programs
  // expect opening one to fail.
  struct stat info {};
  if (stat(nativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
  auto file = std::make_unique<std::filebuf>();
  if (!file->open(nativePath, openMode(mode))) return nullptr;
  return std::unique_ptr<FileStream>(new FileStream(std::move(file)));
}

// Values of up to four bytes, the commonest reads and writes, go byte by byte
// through the buffer's inline fast path instead of its bulk operation. The
// typed stream commands do the very same on the byte buffer without calling
// here (Stream::byteBuffer), so the two must stay alike.
constexpr int kSmallTransfer = 4;

int FileStream::read(void* buffer, int count) {
  if (count <= 0) return 0;
  if (count > kSmallTransfer) return static_cast<int>(file_->sgetn(static_cast<char*>(buffer), count));
  auto* bytes = static_cast<char*>(buffer);
  for (int i = 0; i < count; ++i) {
    const auto c = file_->sbumpc();
    if (c == std::filebuf::traits_type::eof()) return i;
    bytes[i] = std::filebuf::traits_type::to_char_type(c);
  }
  return count;
}

int FileStream::write(const void* buffer, int count) {
  if (count <= 0) return 0;
  if (count > kSmallTransfer) return static_cast<int>(file_->sputn(static_cast<const char*>(buffer), count));
  const auto* bytes = static_cast<const char*>(buffer);
  for (int i = 0; i < count; ++i) {
    if (file_->sputc(bytes[i]) == std::filebuf::traits_type::eof()) return i;
  }
  return count;
}

int FileStream::avail() { return 0; }

int FileStream::eof() { return file_->sgetc() == std::filebuf::traits_type::eof() ? 1 : 0; }

int FileStream::position() {
  file_->pubsync();
  return offsetResult(file_->pubseekoff(0, std::ios::cur, std::ios::in | std::ios::out));
}

int FileStream::seek(int pos) {
  if (pos < 0) return -1;
  file_->pubsync();
  return offsetResult(file_->pubseekpos(pos, std::ios::in | std::ios::out));
}

}  // namespace tarn
