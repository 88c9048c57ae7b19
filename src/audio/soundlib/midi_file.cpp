// Reading the events of a standard MIDI file and writing them out again.
#include "audio/soundlib/midi_file.h"

#include <algorithm>
#include <cstring>

namespace tarn::soundlib {

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
// A variable-length quantity: seven bits a byte, most significant first.
void putVarLength(std::vector<unsigned char>& out, std::uint32_t v) {
  unsigned char bytes[4];
  int n = 0;
  do {
    bytes[n++] = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
  } while (v != 0 && n < 4);
  while (n > 1) out.push_back(static_cast<unsigned char>(bytes[--n] | 0x80));
  out.push_back(bytes[0]);
}

class ByteReader {
 public:
  ByteReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool atEnd() const { return at_ >= size_; }
  bool peek(unsigned char& b) const {
    if (at_ >= size_) return false;
    b = data_[at_];
    return true;
  }
  bool byte(unsigned char& b) {
    if (!peek(b)) return false;
    ++at_;
    return true;
  }
  // At most four bytes, as the file format allows.
  bool varLength(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char b = 0;
      if (!byte(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool take(std::uint32_t n, const unsigned char*& p) {
    if (n > size_ - at_) return false;
    p = data_ + at_;
    at_ += n;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr unsigned char kMeta = 0xFF;
constexpr unsigned char kEndOfTrack = 0x2F;
constexpr unsigned char kTempo = 0x51;

// How the song's time is written out: ticks per quarter note, and under SMPTE
// timing the one tempo that makes those ticks last what the file's did.
struct Timing {
  std::uint32_t division = 0;
  std::uint32_t fixedTempo = 0;  // microseconds per quarter note; 0: the file's own tempo events
};

void putTempo(std::vector<unsigned char>& out, std::uint32_t delta, std::uint32_t tempo) {
  putVarLength(out, delta);
  out.insert(out.end(), {kMeta, kTempo, 3, static_cast<unsigned char>(tempo >> 16),
                         static_cast<unsigned char>(tempo >> 8), static_cast<unsigned char>(tempo)});
}

// Copies the events of one track's data into out, ending it with one
// end-of-track event; endTick is the tick it ends at. False when the data
// holds something that is not an event.
bool copyTrack(const unsigned char* data, std::size_t size, const Timing& timing, bool first,
               std::vector<unsigned char>& out, std::uint64_t& endTick) {
  ByteReader in(data, size);
  std::uint64_t tick = 0;
  // Running status: the last channel status. Some writers let it run on
  // across meta and system exclusive events, so those leave it alone.
  unsigned char running = 0;
  std::uint32_t endDelta = 0;
  if (first && timing.fixedTempo) putTempo(out, 0, timing.fixedTempo);
  while (!in.atEnd()) {
    std::uint32_t delta = 0;
    unsigned char status = 0;
    if (!in.varLength(delta) || !in.peek(status)) return false;
    tick += delta;
    if (status & 0x80) {
      in.byte(status);
    } else if (running) {
      status = running;
    } else {
      return false;
    }
    if (status < 0xF0) {
      running = status;
      const int length = (status & 0xE0) == 0xC0 ? 1 : 2;
      unsigned char event[3] = {status, 0, 0};
      for (int i = 1; i <= length; ++i) {
        if (!in.byte(event[i]) || (event[i] & 0x80)) return false;
      }
      putVarLength(out, delta);
      out.insert(out.end(), event, event + 1 + length);
    } else if (status == 0xF0 || status == 0xF7) {
      std::uint32_t length = 0;
      const unsigned char* body = nullptr;
      if (!in.varLength(length) || !in.take(length, body)) return false;
      putVarLength(out, delta);
      out.push_back(status);
      putVarLength(out, length);
      out.insert(out.end(), body, body + length);
    } else if (status == kMeta) {
      unsigned char type = 0;
      std::uint32_t length = 0;
      const unsigned char* body = nullptr;
      if (!in.byte(type) || !in.varLength(length) || !in.take(length, body)) return false;
      if (type == kEndOfTrack) {
        endDelta = delta;
        break;
      }
      if (type == kTempo && timing.fixedTempo) {
        // Tempo means nothing under SMPTE timing.
        putTempo(out, delta, timing.fixedTempo);
        continue;
      }
      putVarLength(out, delta);
      out.insert(out.end(), {kMeta, type});
      putVarLength(out, length);
      out.insert(out.end(), body, body + length);
    } else {
      return false;  // real-time and common messages have no place in a file
    }
  }
  // The end-of-track event, where the track had one, or right after the
  // last event of a track that simply ran out of data.
  putVarLength(out, endDelta);
  out.insert(out.end(), {kMeta, kEndOfTrack, 0});
  endTick = tick;
  return true;
}

std::optional<MidiSong> fromStandardFile(const unsigned char* p, std::size_t size) {
  if (size < 14 || std::memcmp(p, "MThd", 4) != 0) return std::nullopt;
  const std::size_t headerSize = bigEndian32(p + 4);
  const int tracks = (p[10] << 8) | p[11];
  if (headerSize < 6 || headerSize > size - 8 || tracks < 1) return std::nullopt;

  Timing timing;
  if (p[12] & 0x80) {
    // SMPTE: frames a second (as a negative number) and ticks a frame. A
    // quarter note becomes one second's worth of ticks (1.001 s at 29.97
    // frames a second, the drop-frame rate).
    const int fps = -static_cast<signed char>(p[12]);
    const int ticksPerFrame = p[13];
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0) return std::nullopt;
    timing.division = static_cast<std::uint32_t>((fps == 29 ? 30 : fps) * ticksPerFrame);
    timing.fixedTempo = fps == 29 ? 1'001'000 : 1'000'000;
  } else {
    timing.division = (std::uint32_t{p[12]} << 8) | p[13];
    if (timing.division == 0) return std::nullopt;
  }

  MidiSong song;
  std::vector<unsigned char>& out = song.smf;
  out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
  put16(out, tracks > 1 ? 1 : 0);
  put16(out, static_cast<std::uint32_t>(tracks));
  put16(out, timing.division);

  std::size_t at = 8 + headerSize;
  int found = 0;
  while (found < tracks && size - at >= 8) {
    const std::size_t length = bigEndian32(p + at + 4);
    if (length > size - at - 8) return std::nullopt;
    if (std::memcmp(p + at, "MTrk", 4) == 0) {
      const std::size_t lengthAt = out.size() + 4;
      out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
      std::uint64_t endTick = 0;
      if (!copyTrack(p + at + 8, length, timing, found == 0, out, endTick)) return std::nullopt;
      const std::uint32_t written = static_cast<std::uint32_t>(out.size() - lengthAt - 4);
      for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<unsigned char>(written >> (24 - 8 * i));
      song.lengthTicks = std::max(song.lengthTicks, endTick);
      ++found;
    }
    at += 8 + length;
  }
  if (found != tracks) return std::nullopt;
  return song;
}

}  // namespace

std::optional<MidiSong> readMidiSong(const std::vector<unsigned char>& bytes) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "MThd", 4) == 0) {
    return fromStandardFile(bytes.data(), bytes.size());
  }
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "RMID", 4) == 0) {
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
      const std::size_t size = littleEndian32(bytes.data() + at + 4);
      const std::size_t body = at + 8;
      if (size > bytes.size() - body) break;
      if (std::memcmp(bytes.data() + at, "data", 4) == 0) return fromStandardFile(bytes.data() + body, size);
      at = body + size + (size & 1);
    }
  }
  return std::nullopt;
}

}  // namespace tarn::soundlib
