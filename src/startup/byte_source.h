// Random access to the bytes of a file or of a block in memory, for the
// readers that find a program inside an executable: they read a few headers
// and the one resource they need, never the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills out with n bytes from offset; false when any of them lies past the
  // end or cannot be read.
  virtual bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const = 0;

  // n bytes from offset, or an empty vector when they cannot all be read.
  // n is checked against the size first, so a damaged length never turns
  // into a huge allocation.
  bool readInto(std::uint64_t offset, std::uint64_t n, std::vector<std::uint8_t>& out) const;
};

class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A regular file opened for reading; ok() is false when it cannot be opened
// or is not a regular file.
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(const std::string& path);
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::size_t n, std::uint8_t* out) const override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

inline std::uint16_t littleHalf(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t littleWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace tarn
