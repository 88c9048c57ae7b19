// Decoders turn a file into float frames, one chunk at a time, for the feeder
// thread (streams, songs, CD tracks), and whole for samples. Every decoder
// gives one or two channels: files with more are folded down to stereo so
// that the mixer only ever meets mono and stereo sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn::soundlib {

// A sample decoded whole: interleaved 16-bit frames, one or two channels.
// Sixteen bits hold every sound effect a game plays and halve the memory of
// floats, which counts in a 32-bit process.
struct Pcm {
  int rateHz = 0;
  int channels = 0;
  std::vector<std::int16_t> data;

  std::size_t frames() const { return channels ? data.size() / static_cast<std::size_t>(channels) : 0; }
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual int channels() const = 0;  // 1 or 2
  virtual int rateHz() const = 0;
  // Writes up to frames interleaved frames; 0 means the end (or an error
  // that ends the data just as well).
  virtual int read(float* out, int frames) = 0;
  // Goes back to the beginning; false when the source cannot.
  virtual bool rewind() = 0;
};

// Upper bound of a sample decoded whole, in 16-bit values: 256 MB, 25
// minutes of stereo at 44100 Hz. A larger file is refused instead of
// exhausting a 32-bit address space; long music is for streams.
constexpr std::size_t kMaxSampleValues = std::size_t{1} << 27;

// WAV, MP3, OGG, FLAC and the other formats libsndfile recognises from the
// file's content. Null when the file is missing, not audio, or holds no frames.
std::unique_ptr<Pcm> decodeWholeFile(const std::string& path);
std::unique_ptr<Decoder> openSoundFile(const std::string& path);

// Songs: tracker modules (MOD, S3M, XM, IT) through libopenmpt and standard
// MIDI files through fluidsynth, rendered at rateHz in stereo and looping
// from their end to their beginning. Null when the file is neither.
std::unique_ptr<Decoder> openTrackerModule(const std::string& path, int rateHz);
std::unique_ptr<Decoder> openMidiFile(const std::string& path, int rateHz);

// Reads a whole file of at most maxBytes; false when it is missing, larger or
// unreadable.
bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>& bytes);

}  // namespace tarn::soundlib
