// Standard MIDI files through fluidsynth and the installed General MIDI
// soundfont. Each song has its own synthesiser, so songs can play side by side;
// fluidsynth shares the soundfont's sample data between them. The player is
// driven by the samples we render (no audio driver, no timer thread of its own),
// so a song advances exactly as fast as it is mixed.
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio/soundlib/decoder.h"

namespace tarn::soundlib {

namespace {

constexpr std::size_t kMaxMidiBytes = std::size_t{16} << 20;

// Debian's soundfont packages install here; default-GM.sf2 is the one the
// system's alternatives point at.
constexpr std::array<const char*, 3> kSoundFonts = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

// fluidsynth writes its complaints to standard error, which belongs to the
// debugger's reports; a song that cannot play simply stays silent.
void silenceFluidsynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, nullptr, nullptr);
    }
  });
}

// TARN_SOUNDFONT names a soundfont of the game's own: a bundle made by
// tarn-bind carries one, since a player's machine may have none installed.
const char* soundFontPath() {
  std::error_code error;
  if (const char* own = std::getenv("TARN_SOUNDFONT"); own && std::filesystem::is_regular_file(own, error)) {
    return own;
  }
  for (const char* path : kSoundFonts) {
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return nullptr;
}

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The standard MIDI file in bytes: the file itself, or the "data" chunk of a
// RIFF RMID file. Empty when it is neither.
std::vector<unsigned char> standardMidi(std::vector<unsigned char> bytes) {
  // A header and every track it announces, whole: a truncated file is refused
  // here rather than played in part.
  const auto isSmf = [](const unsigned char* p, std::size_t size) {
    if (size < 14 || std::memcmp(p, "MThd", 4) != 0) return false;
    const std::size_t headerSize = bigEndian32(p + 4);
    const int tracks = (p[10] << 8) | p[11];
    if (headerSize < 6 || headerSize > size - 8 || tracks < 1) return false;
    std::size_t at = 8 + headerSize;
    int found = 0;
    while (found < tracks && size - at >= 8) {
      const std::size_t length = bigEndian32(p + at + 4);
      if (length > size - at - 8) return false;
      if (std::memcmp(p + at, "MTrk", 4) == 0) ++found;
      at += 8 + length;
    }
    return found == tracks;
  };
  if (isSmf(bytes.data(), bytes.size())) return bytes;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "RMID", 4) == 0) {
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
      const std::size_t size = littleEndian32(bytes.data() + at + 4);
      const std::size_t body = at + 8;
      if (size > bytes.size() - body) break;
      if (std::memcmp(bytes.data() + at, "data", 4) == 0 && isSmf(bytes.data() + body, size)) {
        return std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
      }
      at = body + size + (size & 1);
    }
  }
  return {};
}

class MidiDecoder final : public Decoder {
 public:
  MidiDecoder(std::vector<unsigned char> smf, int rateHz) : smf_(std::move(smf)), rateHz_(rateHz) {}
  ~MidiDecoder() override {
    dropPlayer();
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }
  MidiDecoder(const MidiDecoder&) = delete;
  MidiDecoder& operator=(const MidiDecoder&) = delete;

  bool start(const char* soundFont) {
    settings_ = new_fluid_settings();
    if (!settings_) return false;
    fluid_settings_setnum(settings_, "synth.sample-rate", rateHz_);
    // Only the feeder thread touches the synthesiser.
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    // Locking the soundfont's samples in memory needs a privilege games do
    // not have; without it fluidsynth only complains.
    fluid_settings_setint(settings_, "synth.lock-memory", 0);
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    // fluidsynth's default gain of 0.2 leaves General MIDI music far below
    // the level of sampled sound effects.
    fluid_settings_setnum(settings_, "synth.gain", 0.5);
    synth_ = new_fluid_synth(settings_);
    if (!synth_ || fluid_synth_sfload(synth_, soundFont, 1) == FLUID_FAILED) return false;
    return makePlayer();
  }

  int channels() const override { return 2; }
  int rateHz() const override { return rateHz_; }

  int read(float* out, int frames) override {
    if (!player_ || fluid_player_get_status(player_) == FLUID_PLAYER_DONE) return 0;
    if (fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2) != FLUID_OK) return 0;
    return frames;
  }

  bool rewind() override {
    dropPlayer();
    fluid_synth_system_reset(synth_);
    // The reset stops the voices only at the next rendered block, and the
    // reverb and chorus keep ringing after them: render a second of that away
    // so a restarted song does not carry the old run's tail.
    float scratch[2 * 1024];
    for (int left = rateHz_; left > 0; left -= 1024) {
      fluid_synth_write_float(synth_, std::min(left, 1024), scratch, 0, 2, scratch, 1, 2);
    }
    return makePlayer();
  }

 private:
  bool makePlayer() {
    player_ = new_fluid_player(synth_);
    if (!player_) return false;
    if (fluid_player_add_mem(player_, smf_.data(), smf_.size()) != FLUID_OK) {
      dropPlayer();
      return false;
    }
    fluid_player_set_loop(player_, -1);
    if (fluid_player_play(player_) != FLUID_OK) {
      dropPlayer();
      return false;
    }
    return true;
  }
  void dropPlayer() {
    if (!player_) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
  }

  std::vector<unsigned char> smf_;
  int rateHz_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> openMidiFile(const std::string& path, int rateHz) {
  std::vector<unsigned char> bytes;
  if (!readWholeFile(path, kMaxMidiBytes, bytes)) return nullptr;
  std::vector<unsigned char> smf = standardMidi(std::move(bytes));
  if (smf.empty()) return nullptr;
  const char* soundFont = soundFontPath();
  if (!soundFont) return nullptr;
  silenceFluidsynth();
  auto decoder = std::make_unique<MidiDecoder>(std::move(smf), rateHz);
  if (!decoder->start(soundFont)) return nullptr;
  return decoder;
}

}  // namespace tarn::soundlib
