// The stream module: typed reads and writes on any Stream. Values travel
// little-endian with no padding: bytes, shorts, ints, floats, strings as an
// int length and the bytes, lines ending in carriage return and line feed.
// Streams belong to the modules that make them, so create and destroy have
// nothing to do here.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "storage/stream.h"

namespace tarn {
namespace {

// The largest buffer CopyStream takes; larger sizes are clamped to it.
constexpr int kMaxCopyBuffer = 0x100000;
// The longest text ReadString and ReadLine hold: 128 MiB, far beyond any
// string a game writes, and little enough that a 32-bit process still has
// room for it (and for its string's growth) whatever else it holds.
constexpr int kMaxTextBytes = 128 * 1024 * 1024;

std::uint32_t fromLittleEndian(const std::uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void toLittleEndian(std::uint32_t value, std::uint8_t* b) {
  b[0] = static_cast<std::uint8_t>(value);
  b[1] = static_cast<std::uint8_t>(value >> 8);
  b[2] = static_cast<std::uint8_t>(value >> 16);
  b[3] = static_cast<std::uint8_t>(value >> 24);
}

// One read of width bytes into a zeroed value: bytes that do not come leave
// the high end of the value zero. Streams with a byte buffer give their
// bytes inline, exactly as their read would, one sbumpc each up to the
// first that fails.
inline std::uint32_t readValue(int handle, int width) {
  Stream* s = streamArg(handle);
  if (std::streambuf* buffer = s->byteBuffer()) [[likely]] {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      const auto c = buffer->sbumpc();
      if (c == std::streambuf::traits_type::eof()) break;
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << (8 * i);
    }
    return value;
  }
  std::uint8_t bytes[4] = {};
  s->read(bytes, width);
  return fromLittleEndian(bytes);
}

// The same for writes: one sputc a byte, least significant first, up to the
// first that fails.
inline void writeValue(int handle, std::uint32_t value, int width) {
  Stream* s = streamArg(handle);
  if (std::streambuf* buffer = s->byteBuffer()) [[likely]] {
    for (int i = 0; i < width; ++i) {
      if (buffer->sputc(static_cast<char>(value >> (8 * i))) == std::streambuf::traits_type::eof()) break;
    }
    return;
  }
  std::uint8_t bytes[4];
  toLittleEndian(value, bytes);
  s->write(bytes, width);
}

int Eof(int stream) { return streamArg(stream)->eof(); }

int ReadAvail(int stream) { return streamArg(stream)->avail(); }

int ReadByte(int stream) { return static_cast<int>(readValue(stream, 1)); }

int ReadShort(int stream) { return static_cast<int>(readValue(stream, 2)); }

int ReadInt(int stream) { return static_cast<int>(readValue(stream, 4)); }

float ReadFloat(int stream) { return std::bit_cast<float>(readValue(stream, 4)); }

tnStr* ReadString(int stream) {
  Stream* s = streamArg(stream);
  std::uint8_t prefix[4] = {};
  // A prefix cut short, or a negative length, describes no text: the result
  // is empty and nothing more is taken from the stream.
  if (s->read(prefix, 4) < 4) return newString();
  const auto length = static_cast<std::int32_t>(fromLittleEndian(prefix));
  if (length <= 0) return newString();

  // One read for the whole text, with one time-out on a connection; a length
  // claiming more than the stream holds costs only what really comes. A text
  // that really goes on past kMaxTextBytes is not held at all: the read
  // fails with an empty result, the way a peer or a file claiming 2 GiB must
  // fail in a 32-bit process, instead of ending the program when memory runs
  // out.
  std::string text;
  const int got = s->readAppend(text, std::min(length, kMaxTextBytes));
  if (length > kMaxTextBytes && got == kMaxTextBytes) return newString();
  // Strings of this layout end at their first zero byte; the bytes after it
  // have been consumed all the same.
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  tnStr* result = newString();
  result->text = std::move(text);
  return result;
}

tnStr* ReadLine(int stream) {
  Stream* s = streamArg(stream);
  tnStr* result = newString();
  char c;
  // Only a line feed ends a line; carriage returns are dropped wherever they
  // stand, so CR LF and LF endings read alike.
  // A line longer than kMaxTextBytes comes in pieces of that size, one per
  // call: nothing is lost and memory stays bounded whatever the source.
  std::string& text = result->text;
  while (text.size() < static_cast<std::size_t>(kMaxTextBytes) && s->read(&c, 1) == 1 && c != '\n') {
    if (c != '\r') text.push_back(c);
  }
  return result;
}

void WriteByte(int stream, int value) { writeValue(stream, static_cast<std::uint32_t>(value), 1); }

void WriteShort(int stream, int value) { writeValue(stream, static_cast<std::uint32_t>(value), 2); }

void WriteInt(int stream, int value) { writeValue(stream, static_cast<std::uint32_t>(value), 4); }

void WriteFloat(int stream, float value) { writeValue(stream, std::bit_cast<std::uint32_t>(value), 4); }

void WriteString(int stream, tnStr* string) {
  const std::string text = takeString(string);
  Stream* s = streamArg(stream);
  std::uint8_t prefix[4];
  toLittleEndian(static_cast<std::uint32_t>(text.size()), prefix);
  s->write(prefix, 4);
  s->write(text.data(), static_cast<int>(text.size()));
}

void WriteLine(int stream, tnStr* string) {
  const std::string text = takeString(string);
  Stream* s = streamArg(stream);
  s->write(text.data(), static_cast<int>(text.size()));
  s->write("\r\n", 2);
}

void CopyStream(int srcStream, int destStream, int bufferSize) {
  Stream* from = streamArg(srcStream);
  Stream* to = streamArg(destStream);
  if (debugFlag && (bufferSize < 1 || bufferSize > kMaxCopyBuffer)) raiseError("Illegal buffer size");
  bufferSize = std::clamp(bufferSize, 1, kMaxCopyBuffer);
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
  // The destination is asked too: one that has ended or failed (a file open
  // for writing only always reports the end) stops the copy before a read.
  while (from->eof() == 0 && to->eof() == 0) {
    const int n = std::clamp(from->read(buffer.get(), bufferSize), 0, bufferSize);
    to->write(buffer.get(), n);
    if (n < bufferSize) break;
  }
}

const SymbolEntry kSymbols[] = {
    TN_ENTRY("%Eof%stream", Eof),
    TN_ENTRY("%ReadAvail%stream", ReadAvail),
    TN_ENTRY("%ReadByte%stream", ReadByte),
    TN_ENTRY("%ReadShort%stream", ReadShort),
    TN_ENTRY("%ReadInt%stream", ReadInt),
    TN_ENTRY("#ReadFloat%stream", ReadFloat),
    TN_ENTRY("$ReadString%stream", ReadString),
    TN_ENTRY("$ReadLine%stream", ReadLine),
    TN_ENTRY("WriteByte%stream%byte", WriteByte),
    TN_ENTRY("WriteShort%stream%short", WriteShort),
    TN_ENTRY("WriteInt%stream%int", WriteInt),
    TN_ENTRY("WriteFloat%stream#float", WriteFloat),
    TN_ENTRY("WriteString%stream$string", WriteString),
    TN_ENTRY("WriteLine%stream$string", WriteLine),
    TN_ENTRY("CopyStream%src_stream%dest_stream%buffer_size=16384", CopyStream),
};

}  // namespace
}  // namespace tarn

bool stream_create() { return true; }

void stream_destroy() {}

std::span<const tarn::SymbolEntry> stream_symbols() { return tarn::kSymbols; }
