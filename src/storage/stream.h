// The byte channel that every stream command works on, whatever lies behind
// it: a disk file here, TCP connections and UDP sockets in the sockets module.
// Every stream of any kind is in one process-wide set of live streams, so a
// handle can be checked in debug mode without knowing its kind.
//
// A new kind of stream derives from Stream and implements the four operations;
// the Stream constructor enters the object in the set and the destructor takes
// it out, so a kind only keeps the set of its own kind (for its own "does not
// exist" message) and deletes its streams through its module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

#include "core/error.h"

namespace tarn {

class Stream {
 public:
  Stream();
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to count bytes into buffer and returns how many it delivered,
  // 0 to count. Fewer than count means the end of the data, a closed
  // connection, a time-out or a failure, as the kind defines. A count of 0 or
  // less delivers nothing and returns 0.
  virtual int read(void* buffer, int count) = 0;
  // Writes count bytes from buffer and returns how many were accepted. A count
  // of 0 or less writes nothing and returns 0.
  virtual int write(const void* buffer, int count) = 0;
  // Bytes that can be read now without waiting.
  virtual int avail() = 0;
  // 0 while more data may come, 1 at the end of the data, -1 after a failure.
  virtual int eof() = 0;
  // Reads count bytes as one read, appending them to text, and returns how
  // many came (0 to count, fewer for the reasons read() gives). The text
  // grows only as bytes come, so a count far larger than the data costs no
  // memory of its own. This takes them by read() in bounded pieces; a kind
  // whose reads wait under a time-out overrides it so that the whole read
  // has one deadline, not one per piece. It comes after the four operations
  // above, which keep their slots.
  virtual int readAppend(std::string& text, int count);

  // The handle programs hold: the object's address as a 32-bit integer.
  int handle() const { return static_cast<int>(reinterpret_cast<std::uintptr_t>(this)); }
  static Stream* fromHandle(int handle) {
    return reinterpret_cast<Stream*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
  }

  // Whether the object is a constructed, not yet destroyed stream.
  static bool isLive(const Stream* stream);
  static std::size_t liveCount();

  // The byte buffer behind a kind whose read and write of up to four bytes
  // are exactly one sbumpc or sputc per byte on it, stopping at the first
  // that fails; null for the other kinds. The typed commands then take each
  // byte through the buffer's inline path instead of a virtual call.
  std::streambuf* byteBuffer() const { return byteBuffer_; }

 protected:
  void setByteBuffer(std::streambuf* buffer) { byteBuffer_ = buffer; }

 private:
  std::streambuf* byteBuffer_ = nullptr;
};

// What streamArg does with a handle that is not a live stream in debug mode.
[[noreturn]] void refuseStream(int handle);

// The stream a command was handed. In debug mode a handle that is not a live
// stream raises "Stream does not exist"; without it the handle is trusted.
inline Stream* streamArg(int handle) {
  Stream* stream = Stream::fromHandle(handle);
  if (debugFlag && !Stream::isLive(stream)) [[unlikely]] refuseStream(handle);
  return stream;
}

}  // namespace tarn
