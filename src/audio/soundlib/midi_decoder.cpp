// Standard MIDI files through fluidsynth and the installed General MIDI
// soundfont. Each song has its own synthesiser, so songs can play side by side;
// fluidsynth shares the soundfont's sample data between them. The player is
// driven by the samples we render (no audio driver, no timer thread of its own),
// so a song advances exactly as fast as it is mixed.
//
// The player is only ever given a song that midi_file.h has read and written
// out plainly, and is never asked to loop: with a song that lasts no time, or
// one it fails to read, its own looping goes round inside a single render
// call for ever. A song of no length is silence that ends at once; the loop
// from the end back to the beginning is ours, at the song's length in ticks,
// and a song the player could not read ends instead of looping.
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>

#include "audio/soundlib/decoder.h"
#include "audio/soundlib/midi_file.h"

namespace tarn::soundlib {

namespace {

constexpr std::size_t kMaxMidiBytes = std::size_t{16} << 20;
// Frames rendered between looks at the player: fluidsynth's own block, so the
// end of a song is seen within 1.5 ms and the loop stays in time.
constexpr int kPlayerBlock = 64;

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

const char* soundFontPath() {
  for (const char* path : kSoundFonts) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return nullptr;
}

class MidiDecoder final : public Decoder {
 public:
  MidiDecoder(MidiSong song, int rateHz)
      : smf_(std::move(song.smf)),
        lengthTicks_(static_cast<int>(std::min<std::uint64_t>(song.lengthTicks, INT_MAX))),
        rateHz_(rateHz) {}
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
    int done = 0;
    while (done < frames && player_) {
      if (runStarted_) {
        // The player reads the song in its first block. One it could not
        // read has no ticks: it would stay silent for ever, or, looped,
        // go round without a sound. The song ends there.
        if (!runChecked_ && fluid_player_get_total_ticks(player_) <= 0) {
          dropPlayer();
          break;
        }
        runChecked_ = true;
        // The player reports its end only seconds after the last event,
        // once the notes have rung out; the song's end is its length in
        // ticks. Then it goes on from the beginning, as the player's own
        // looping did, with the synthesiser reset between runs.
        if (fluid_player_get_current_tick(player_) >= lengthTicks_ ||
            fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
          dropPlayer();
          fluid_synth_system_reset(synth_);
          if (!makePlayer()) break;
        }
      }
      const int n = std::min(kPlayerBlock, frames - done);
      float* at = out + static_cast<std::ptrdiff_t>(done) * 2;
      if (fluid_synth_write_float(synth_, n, at, 0, 2, at, 1, 2) != FLUID_OK) {
        dropPlayer();
        break;
      }
      done += n;
      runStarted_ = true;
    }
    return done;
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
    fluid_player_set_loop(player_, 1);
    runStarted_ = false;
    runChecked_ = false;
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
  int lengthTicks_;
  int rateHz_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  bool runStarted_ = false;
  bool runChecked_ = false;
};

// A song that lasts no time: silence that ends at once, and again after
// every restart.
class SilentSong final : public Decoder {
 public:
  explicit SilentSong(int rateHz) : rateHz_(rateHz) {}
  int channels() const override { return 2; }
  int rateHz() const override { return rateHz_; }
  int read(float*, int) override { return 0; }
  bool rewind() override { return true; }

 private:
  int rateHz_;
};

}  // namespace

std::unique_ptr<Decoder> openMidiFile(const std::string& path, int rateHz) {
  std::vector<unsigned char> bytes;
  if (!readWholeFile(path, kMaxMidiBytes, bytes)) return nullptr;
  std::optional<MidiSong> song = readMidiSong(bytes);
  if (!song) return nullptr;
  if (song->lengthTicks == 0) return std::make_unique<SilentSong>(rateHz);
  const char* soundFont = soundFontPath();
  if (!soundFont) return nullptr;
  silenceFluidsynth();
  auto decoder = std::make_unique<MidiDecoder>(std::move(*song), rateHz);
  if (!decoder->start(soundFont)) return nullptr;
  return decoder;
}

}  // namespace tarn::soundlib
