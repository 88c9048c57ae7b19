#include "startup/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn {

bool ByteSource::readInto(std::uint64_t offset, std::uint64_t n, std::vector<std::uint8_t>& out) const {
  out.clear();
  if (offset > size() || n > size() - offset || n > SIZE_MAX) return false;
  out.resize(static_cast<std::size_t>(n));
  if (!read(offset, out.size(), out.data())) {
    out.clear();
    return false;
  }
  return true;
}

bool MemoryBytes::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
  if (offset > size_ || n > size_ - offset) return false;
  if (n > 0) std::memcpy(out, data_ + offset, n);
  return true;
}

// The 64-bit calls: an i386 process still reads files past 2 GB correctly,
// or refuses them by their size, rather than failing to open them.
FileBytes::FileBytes(const std::string& path) {
  fd_ = ::open64(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat64 info;
  if (::fstat64(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileBytes::read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const {
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  while (n > 0) {
    const ssize_t got = ::pread64(fd_, out, n, static_cast<off64_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank under us, or a read error
    out += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace tarn
