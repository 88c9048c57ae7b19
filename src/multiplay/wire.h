// The session protocol's packets. Every machine of a session talks to the host
// over one TCP connection in frames; sessions are found with UDP datagrams.
// Nothing read from the network is trusted: Reader fails on any read past the
// end, and a packet is only used when it was read to its last byte.
//
// TCP frame (little-endian):   u32 length of what follows, u8 version, u8 kind, body
// UDP datagram:                "TNMP", u8 version, u8 kind, body
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarn::multiplay {

// 2: guaranteed messages numbered per receiver. A machine of another
// version drops every frame, so it cannot join rather than lose messages.
inline constexpr std::uint8_t kWireVersion = 2;
// A program message can carry a long string; anything larger than this is
// refused when sent and treated as a broken stream when received.
inline constexpr std::uint32_t kMaxFrameBytes = 4u * 1024u * 1024u;
// The longest session name: its answer to a question must fit one datagram.
// Player names have any length a frame can carry.
inline constexpr std::uint32_t kMaxNameBytes = 1024;
inline constexpr std::uint32_t kMaxListEntries = 65535;
inline constexpr std::size_t kMaxDatagramBytes = 1400;
inline constexpr char kDatagramMagic[4] = {'T', 'N', 'M', 'P'};

enum class Kind : std::uint8_t {
  // Session traffic (TCP).
  Join = 1,       // joiner -> host: session name, joiner's listening port
  Rejoin = 2,     // machine -> new host after a host change: its machine id
  Welcome = 3,    // host -> machine: its id, every machine and every player
  Machines = 4,   // host -> all: the machines in joining order
  PlayerAdd = 5,  // id, name
  PlayerDel = 6,  // id
  // u8 flags, then the payload with the nine-byte header. Flags: 1
  // guaranteed; 4 (machine -> host) guaranteed, then u32 count and that many
  // (u32 machine, u32 number): the origin's number of it for each machine it
  // is for, counted per (origin, machine); 3 (host -> machine) guaranteed,
  // then the origin's u32 number of it for that machine; 2 unguaranteed,
  // then its u32 number.
  Message = 7,
  Ping = 8,       // keep-alive
  Bye = 9,        // machine -> host: leaving; host -> machine: you were dropped
  Roster = 10,    // host -> machine, ahead of Welcome: players that did not fit it
  // Receiver -> (host ->) origin: u32 origin machine, u32 receiving machine,
  // u32 number: every guaranteed message of the origin up to that number
  // has reached the receiver (its numbers for that receiver, as in Message).
  Delivered = 11,
  // Host -> all: u32 machine that connected again: send it again what it
  // has not acknowledged.
  Rejoined = 12,
  // Receiver -> (host ->) origin: u32 origin machine, u32 receiving machine,
  // u32 number: the receiver has held later messages for a while without
  // the one after that number: send again what it has not acknowledged.
  Missing = 13,
  // Discovery (UDP).
  Enum = 20,     // anyone -> host: which sessions are here?
  Session = 21,  // host -> asker: guid, TCP port, name
  // Liveness (UDP, between a machine and its host): guid, sender's machine id.
  Alive = 22,
  // An unguaranteed program message (UDP, between a machine and its host):
  // guid, sender's machine id, u32 number (one more than the sender's last
  // to this machine, so one that comes late behind a newer one is dropped),
  // payload with the nine-byte header.
  Unreliable = 23,
};

class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void raw(std::string_view v) { bytes_.append(v); }
  void str(std::string_view v) {
    u32(static_cast<std::uint32_t>(v.size()));
    raw(v);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  std::string_view raw(std::size_t n) {
    if (!need(n)) return {};
    std::string_view v = bytes_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  std::string str(std::uint32_t maxBytes) {
    const std::uint32_t n = u32();
    if (n > maxBytes) {
      failed_ = true;
      return {};
    }
    return std::string(raw(n));
  }
  std::string_view rest() { return raw(bytes_.size() - pos_); }
  // A count of entries that must each take at least minBytes: a count the
  // packet cannot hold fails at once, before anything is reserved for it.
  std::uint32_t count(std::size_t minBytes) {
    const std::uint32_t n = u32();
    if (n > kMaxListEntries || (minBytes && n > (bytes_.size() - pos_) / minBytes)) failed_ = true;
    return failed_ ? 0 : n;
  }
  bool failed() const { return failed_; }
  // True when every byte was read and nothing was missing.
  bool complete() const { return !failed_ && pos_ == bytes_.size(); }

 private:
  bool need(std::size_t n) {
    if (failed_ || bytes_.size() - pos_ < n) {
      failed_ = true;
      return false;
    }
    return true;
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// A whole TCP frame around a body.
inline std::string frame(Kind kind, std::string_view body) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(body.size() + 2));
  w.u8(kWireVersion);
  w.u8(static_cast<std::uint8_t>(kind));
  w.raw(body);
  return w.bytes();
}

inline std::string datagram(Kind kind, std::string_view body) {
  Writer w;
  w.raw(std::string_view(kDatagramMagic, 4));
  w.u8(kWireVersion);
  w.u8(static_cast<std::uint8_t>(kind));
  w.raw(body);
  return w.bytes();
}

// Result of cutting the next frame off a TCP input buffer.
enum class Cut { Incomplete, Frame, Broken };

// Takes the whole frame at offset in buffer and moves offset past it, so that
// a reader takes many frames from one buffer and drops their bytes once, not
// once per frame (which costs quadratic time on a stream of small frames).
// Broken means the stream cannot be trusted any more (a length that is too
// small, or larger than maxLength): framing is lost, so the connection must
// go.
inline Cut cutFrame(std::string_view buffer, std::size_t& offset, std::string& frameOut,
                    std::uint32_t maxLength = kMaxFrameBytes) {
  if (offset > buffer.size() || buffer.size() - offset < 4) return Cut::Incomplete;
  Reader r(buffer.substr(offset, 4));
  const std::uint32_t length = r.u32();
  if (length < 2 || length > maxLength) return Cut::Broken;
  if (buffer.size() - offset - 4 < length) return Cut::Incomplete;
  frameOut.assign(buffer.substr(offset + 4, length));
  offset += 4 + std::size_t{length};
  return Cut::Frame;
}

// Takes the first whole frame off the front of buffer.
inline Cut cutFrame(std::string& buffer, std::string& frameOut) {
  std::size_t offset = 0;
  const Cut cut = cutFrame(buffer, offset, frameOut);
  buffer.erase(0, offset);
  return cut;
}

// Checks a frame's version and kind; on success kind and body are set.
inline bool openFrame(std::string_view frameBytes, Kind& kind, std::string_view& body) {
  if (frameBytes.size() < 2 || static_cast<std::uint8_t>(frameBytes[0]) != kWireVersion) return false;
  const auto k = static_cast<std::uint8_t>(frameBytes[1]);
  if (k < static_cast<std::uint8_t>(Kind::Join) || k > static_cast<std::uint8_t>(Kind::Missing)) return false;
  kind = static_cast<Kind>(k);
  body = frameBytes.substr(2);
  return true;
}

inline bool openDatagram(std::string_view bytes, Kind& kind, std::string_view& body) {
  if (bytes.size() < 6 || bytes.size() > kMaxDatagramBytes || std::memcmp(bytes.data(), kDatagramMagic, 4) != 0 ||
      static_cast<std::uint8_t>(bytes[4]) != kWireVersion)
    return false;
  const auto k = static_cast<std::uint8_t>(bytes[5]);
  if (k != static_cast<std::uint8_t>(Kind::Enum) && k != static_cast<std::uint8_t>(Kind::Session) &&
      k != static_cast<std::uint8_t>(Kind::Alive) && k != static_cast<std::uint8_t>(Kind::Unreliable))
    return false;
  kind = static_cast<Kind>(k);
  body = bytes.substr(6);
  return true;
}

}  // namespace tarn::multiplay
