// A Stream over a disk file, through the standard library's byte file buffer
// opened in binary mode. Written bytes are buffered; they reach the file on a
// reposition or when the stream is destroyed, which closes the file.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "storage/stream.h"

namespace tarn {

class FileStream final : public Stream {
 public:
  // The three ways programs open files.
  enum class Mode {
    readWrite,  // an existing file, read and written ("r+b")
    read,       // an existing file, read only ("rb")
    write,      // created, or emptied when it exists, written only ("wb")
  };

  // Opens the file at a native path; null when it cannot be opened (missing,
  // no access, or a directory).
  static std::unique_ptr<FileStream> open(const std::string& nativePath, Mode mode);

  int read(void* buffer, int count) override;
  int write(const void* buffer, int count) override;
  // A file never has bytes waiting to be read "now": always 0.
  int avail() override;
  // 1 when no next byte can be had (always for a file opened for writing
  // only), else 0. The next byte is peeked at, not consumed.
  int eof() override;

  // The offset from the start of the file, or -1. Pending written bytes are
  // flushed to the file first.
  int position();
  // Moves to offset pos from the start and returns it, or -1 (pos < 0, or the
  // file cannot be repositioned). Past the end is allowed: a later write
  // grows the file.
  int seek(int pos);

 private:
  explicit FileStream(std::unique_ptr<std::filebuf> file) : file_(std::move(file)) { setByteBuffer(file_.get()); }

  std::unique_ptr<std::filebuf> file_;
};

}  // namespace tarn
