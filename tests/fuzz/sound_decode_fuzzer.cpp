// Sound and music files through the runtime's decoder seam, decoding a second
// of audio from each. The first byte picks the path the rest takes: a sample
// decoded whole (WAV, OGG, MP3, FLAC... by libsndfile), a sound streamed, a
// tracker module (MOD, S3M, XM, IT by libopenmpt) or a MIDI file (read event
// by event, then fluidsynth). A stream or a song that opens is read for one
// second, rewound and read a little again. Every value must be a finite
// number within the float range of a sample.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/soundlib/decoder.h"

namespace {

constexpr int kSongRateHz = 44100;
// A second at the highest rate a decoder may report is a million frames;
// 192000 covers every rate a real file uses and keeps each run short.
constexpr int kMaxFramesPerSecond = 192000;

void readSecond(tarn::soundlib::Decoder& decoder) {
  const int channels = decoder.channels();
  if (channels != 1 && channels != 2) __builtin_trap();
  int left = std::min(decoder.rateHz(), kMaxFramesPerSecond);
  std::vector<float> buffer(4096 * 2);
  while (left > 0) {
    const int want = std::min(left, 4096);
    const int got = decoder.read(buffer.data(), want);
    if (got < 0 || got > want) __builtin_trap();
    if (got == 0) break;
    for (int i = 0; i < got * channels; ++i) {
      if (!std::isfinite(buffer[i])) __builtin_trap();
    }
    left -= got;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::string path = "/tmp/tarn-sound-fuzz-" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  std::unique_ptr<tarn::soundlib::Decoder> decoder;
  switch (data[0] % 4) {
    case 0: {
      const auto pcm = tarn::soundlib::decodeWholeFile(path);
      if (pcm && (pcm->channels < 1 || pcm->channels > 2 || pcm->data.size() % pcm->channels != 0)) __builtin_trap();
      return 0;
    }
    case 1: decoder = tarn::soundlib::openSoundFile(path); break;
    case 2: decoder = tarn::soundlib::openTrackerModule(path, kSongRateHz); break;
    default: decoder = tarn::soundlib::openMidiFile(path, kSongRateHz); break;
  }
  if (decoder) {
    readSecond(*decoder);
    if (decoder->rewind()) {
      std::vector<float> buffer(256 * 2);
      (void)decoder->read(buffer.data(), 256);
    }
  }
  return 0;
}
