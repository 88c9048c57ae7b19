// Real files made by standard tools load and sound for their length: WAV in 8
// and 16 bits, mono and stereo, OGG and FLAC from sox, MP3 from libsndfile's
// encoder (Debian's sox cannot write MP3); songs from the generator script.
// Files that are missing, cut short or not audio are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "audio/audio_test_support.h"
#include "audio/soundlib/decoder.h"
#include "audio/soundlib/sound_library.h"

namespace tarn::soundlib {
namespace {

using tarn::testing::Stereo;
using tarn::testing::TempDir;
using tarn::testing::render;

struct FileCase {
  const char* name;
  const char* soxOptions;  // empty: written with libsndfile as MP3
  int rateHz;
  int channels;
  double frameTolerance;   // lossy codecs pad or trim a little
  bool sixteenBits;        // at most 16-bit values: a sample holds them exactly
};

// 0.5 s of a 440 Hz tone in each format.
const FileCase kFiles[] = {
    {"u8_mono.wav", "-r 22050 -c 1 -b 8 -e unsigned-integer", 22050, 1, 0, true},
    {"u8_stereo.wav", "-r 8000 -c 2 -b 8 -e unsigned-integer", 8000, 2, 0, true},
    {"s16_mono.wav", "-r 44100 -c 1 -b 16", 44100, 1, 0, true},
    {"s16_stereo.wav", "-r 11025 -c 2 -b 16", 11025, 2, 0, true},
    {"f32_mono.wav", "-r 32000 -c 1 -b 32 -e floating-point", 32000, 1, 0, false},
    {"tone.ogg", "-r 44100 -c 2", 44100, 2, 0.01, false},
    {"tone.flac", "-r 48000 -c 1 -b 16", 48000, 1, 0, true},
    {"tone.mp3", "", 44100, 1, 0.1, false},
};

class SoundFiles : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    const FileCase& c = GetParam();
    path_ = dir_.file(c.name);
    if (*c.soxOptions) {
      ASSERT_TRUE(tarn::testing::run(std::string("sox -n ") + c.soxOptions + " " + path_ + " synth 0.5 sine 440"));
    } else {
      ASSERT_TRUE(tarn::testing::writeSoundFile(path_, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, c.rateHz,
                                                c.channels, tarn::testing::sine(c.rateHz, 440.0, c.rateHz / 2)));
    }
  }

  TempDir dir_;
  std::string path_;
};

TEST_P(SoundFiles, DecodeWholeWithTheirRateChannelsAndLength) {
  const FileCase& c = GetParam();
  const std::unique_ptr<Pcm> pcm = decodeWholeFile(path_);
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(pcm->rateHz, c.rateHz);
  EXPECT_EQ(pcm->channels, c.channels);
  EXPECT_NEAR(static_cast<double>(pcm->frames()), c.rateHz * 0.5, c.rateHz * 0.5 * c.frameTolerance + 0.5);
}

// Played as a sample and as a stream, each sounds for half a second at the
// mixing rate and then falls silent by itself.
TEST_P(SoundFiles, PlayForTheirLengthAsSampleAndAsStream) {
  const FileCase& c = GetParam();
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  const double tolerance = kMixRateHz * 0.5 * c.frameTolerance + 600;

  Sample* sample = library.loadSample(path_);
  ASSERT_NE(sample, nullptr);
  const int channel = library.playSample(sample);
  const Stereo played = render(library, kMixRateHz);
  EXPECT_EQ(played.firstLoud(0, 1000.0), 0);
  EXPECT_NEAR(played.firstQuiet(0, 10.0), kMixRateHz / 2, tolerance);
  EXPECT_FALSE(library.channelPlaying(channel));
  // 440 Hz for the first 0.4 s: about 352 zero crossings.
  EXPECT_NEAR(played.zeroCrossings(0, 0, kMixRateHz * 2 / 5), 352, 4);

  Stream* stream = library.openStream(path_);
  ASSERT_NE(stream, nullptr);
  const int streamChannel = library.playStream(stream);
  ASSERT_GE(streamChannel, 0);
  const Stereo streamed = render(library, kMixRateHz);
  EXPECT_EQ(streamed.firstLoud(0, 1000.0), 0);
  EXPECT_NEAR(streamed.firstQuiet(0, 10.0), kMixRateHz / 2, tolerance);
  EXPECT_FALSE(library.channelPlaying(streamChannel));
  // Files of 16 bits or less reach the mixer as the same values either way;
  // a sample rounds wider ones to 16 bits, a stream keeps them.
  if (c.sixteenBits) {
    EXPECT_EQ(streamed.frames, played.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundFiles, ::testing::ValuesIn(kFiles),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

struct BadCase {
  const char* name;
  std::string (*contents)(const std::string& goodWav);
};

const BadCase kBadFiles[] = {
    {"empty", [](const std::string&) { return std::string(); }},
    {"text", [](const std::string&) { return std::string("this is not a sound at all, only some words\n"); }},
    {"header_cut", [](const std::string& wav) { return wav.substr(0, 30); }},
    {"riff_without_wave", [](const std::string& wav) { return wav.substr(0, 8) + "JUNKJUNKJUNK" + wav.substr(20); }},
    {"random_bytes", [](const std::string&) {
       std::string bytes;
       for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
       return bytes;
     }},
};

class BadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, AreRefusedByEveryLoader) {
  TempDir dir;
  const std::string good = dir.file("good.wav");
  ASSERT_TRUE(tarn::testing::writeWav(good, 22050, 1, tarn::testing::sine(22050, 440.0, 2205)));
  const std::string bad = dir.file("bad.wav");
  tarn::testing::writeBytes(bad, GetParam().contents(tarn::testing::readBytes(good)));
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  EXPECT_EQ(library.loadSample(bad), nullptr);
  EXPECT_EQ(library.openStream(bad), nullptr);
  EXPECT_EQ(library.loadSong(bad), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Refused, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundFiles, MissingFilesAndFoldersAreRefused) {
  TempDir dir;
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  for (const std::string& path : {dir.file("nothing.wav"), dir.path(), std::string()}) {
    EXPECT_EQ(library.loadSample(path), nullptr) << path;
    EXPECT_EQ(library.openStream(path), nullptr) << path;
    EXPECT_EQ(library.loadSong(path), nullptr) << path;
  }
}

// A WAV cut inside its data keeps the frames that are there: a shorter sound
// rather than none, and never a read past the end.
TEST(SoundFiles, AWavCutInItsDataLoadsWhatIsThere) {
  TempDir dir;
  const std::string good = dir.file("good.wav");
  ASSERT_TRUE(tarn::testing::writeWav(good, 22050, 1, tarn::testing::sine(22050, 440.0, 2000)));
  const std::string bytes = tarn::testing::readBytes(good);
  const std::string cut = dir.file("cut.wav");
  tarn::testing::writeBytes(cut, bytes.substr(0, 44 + 1000 * 2 + 1));
  const std::unique_ptr<Pcm> pcm = decodeWholeFile(cut);
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(pcm->frames(), 1000u);
}

// What the process writes on its standard error while work runs.
template <typename Work>
std::string standardErrorOf(const TempDir& dir, Work work) {
  const std::string path = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
  work();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return tarn::testing::readBytes(path);
}

// Standard error carries the debugger's report lines: a damaged MP3 decodes
// as far as it can, as a sample and as a stream, without the MPEG decoder
// printing its notes about bad frames there.
TEST(SoundFiles, ADamagedMp3PrintsNothing) {
  TempDir dir;
  const std::string good = dir.file("good.mp3");
  ASSERT_TRUE(tarn::testing::writeSoundFile(good, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1,
                                            tarn::testing::sine(44100, 440.0, 44100)));
  std::string bytes = tarn::testing::readBytes(good);
  for (std::size_t i = bytes.size() / 10; i < bytes.size() / 2; i += 7) bytes[i] = '\xFF';
  const std::string bad = dir.file("bad.mp3");
  tarn::testing::writeBytes(bad, bytes);
  bool decoded = false;
  const std::string printed = standardErrorOf(dir, [&] {
    SoundLibrary library(nullptr, SoundLibrary::Options{});
    decoded = library.loadSample(bad) != nullptr;
    if (Stream* stream = library.openStream(bad)) {
      library.playStream(stream);
      render(library, kMixRateHz);
    }
  });
  EXPECT_TRUE(decoded);
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace tarn::soundlib
