// Reading a program's image file and handing it to decodePicture; the
// graphics device's loadBuffer comes here once the module installs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "graphics/graphics_device.h"
#include "graphics/image_file.h"
#include "storage/paths.h"

namespace tarn {

namespace {

// The whole of a regular file (never a device or a pipe, which could block
// or never end), or false.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<std::uint64_t>(info.st_size) <= kMaxImageFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file cut short while we read it is read as far as it goes.
    bytes.resize(done);
    ok = done > 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::shared_ptr<display::Surface> loadPictureFile(const std::string& name, const display::PixelLayout& layout) {
  if (name.empty()) return nullptr;
  std::vector<std::uint8_t> bytes;
  if (!readWholeFile(nativePath(name), bytes)) return nullptr;
  return decodePicture(bytes.data(), bytes.size(), name, layout);
}

void installPictureLoader() { DisplayDevice::setPictureLoader(&loadPictureFile); }

}  // namespace tarn
