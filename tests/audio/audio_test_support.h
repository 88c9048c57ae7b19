// Shared by the audio tests: temporary folders, input files made with real
// tools (sox, libsndfile, the song generator), offline mixing into buffers
// and the measures the tests compare with computed values.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/soundlib/sound_library.h"

namespace tarn::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-audio-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; true when it exits with 0.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Writes 16-bit PCM frames (interleaved) with libsndfile in the given major
// format; also how the tests make MP3 files, which Debian's sox cannot write.
inline bool writeSoundFile(const std::string& path, int format, int rateHz, int channels,
                           const std::vector<std::int16_t>& frames) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t count = static_cast<sf_count_t>(frames.size()) / channels;
  const bool ok = sf_writef_short(file, frames.data(), count) == count;
  sf_close(file);
  return ok;
}

inline bool writeWav(const std::string& path, int rateHz, int channels, const std::vector<std::int16_t>& frames) {
  return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rateHz, channels, frames);
}

// frames of a sine at hz, amplitude in 16-bit units.
inline std::vector<std::int16_t> sine(int rateHz, double hz, int frames, double amplitude = 16000.0) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rateHz)));
  }
  return out;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Interleaved stereo as the mixer makes it.
struct Stereo {
  std::vector<std::int16_t> frames;

  int size() const { return static_cast<int>(frames.size() / 2); }
  int at(int frame, int channel) const { return frames[2 * static_cast<std::size_t>(frame) + channel]; }

  // Sign changes of one channel over [from, to).
  int zeroCrossings(int channel, int from, int to) const {
    int count = 0;
    for (int i = from + 1; i < to; ++i) count += (at(i - 1, channel) < 0) != (at(i, channel) < 0);
    return count;
  }
  double rms(int channel, int from, int to) const {
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += static_cast<double>(at(i, channel)) * at(i, channel);
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
  }
  int peak(int channel, int from, int to) const {
    int best = 0;
    for (int i = from; i < to; ++i) best = std::max(best, std::abs(at(i, channel)));
    return best;
  }
  bool silent(int from, int to) const {
    for (int i = 2 * from; i < 2 * to; ++i) {
      if (frames[i] != 0) return false;
    }
    return true;
  }
  // The first frame at or after from whose window of 441 frames (10 ms) has
  // an RMS (both channels) above level, or -1.
  int firstLoud(int from, double level) const {
    for (int i = from; i + 441 <= size(); i += 441) {
      if (std::max(rms(0, i, i + 441), rms(1, i, i + 441)) > level) return i;
    }
    return -1;
  }
  int firstQuiet(int from, double level) const {
    for (int i = from; i + 441 <= size(); i += 441) {
      if (std::max(rms(0, i, i + 441), rms(1, i, i + 441)) <= level) return i;
    }
    return -1;
  }
};

inline Stereo render(soundlib::SoundLibrary& library, int frames) {
  Stereo out;
  out.frames.resize(static_cast<std::size_t>(frames) * 2);
  library.render(out.frames.data(), frames);
  return out;
}

inline std::string sourceFolder() { return std::string(TARN_TESTS_DIR) + "/audio"; }

// The songs of make_songs.py (song.mod, song.s3m, song.mid) in folder.
inline bool makeSongs(const std::string& folder) {
  return run("python3 " + sourceFolder() + "/make_songs.py " + folder);
}

}  // namespace tarn::testing
