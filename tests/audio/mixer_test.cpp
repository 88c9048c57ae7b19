// The mixer run offline into buffers: pitch, levels and the pan law, looping,
// stopping, pausing, and what channel numbers still reach once their voice
// has gone to another sound.
#include <gtest/gtest.h>

#include "audio/soundlib/sound_library.h"
#include "audio/audio_test_support.h"

namespace tarn::soundlib {
namespace {

using tarn::testing::Stereo;
using tarn::testing::TempDir;
using tarn::testing::render;

class MixerTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void; a failed write or load is reported and null is returned, so the caller's later
  // checks fail as well.
  Sample* load(const std::string& name, int rateHz, int channels, const std::vector<std::int16_t>& frames) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(tarn::testing::writeWav(path, rateHz, channels, frames));
    Sample* sample = library_.loadSample(path);
    EXPECT_NE(sample, nullptr);
    return sample;
  }
  // A constant level: every output frame shows the gains directly.
  Sample* constant(int value, int frames = 4410) {
    // The sample is written at kMixRateHz, so it plays without resampling and each output frame is
    // value times the channel's gains. Every call reuses the name constant.wav, so it rewrites the
    // same file.
    return load("constant.wav", kMixRateHz, 1, std::vector<std::int16_t>(frames, static_cast<std::int16_t>(value)));
  }

  TempDir dir_;
  // Members are destroyed in reverse order of declaration, so the library goes before the
  // temporary folder holding the files it loaded.
  SoundLibrary library_{nullptr, SoundLibrary::Options{}};
};

TEST_F(MixerTest, TwiceTheFrequencyGivesTwiceTheZeroCrossings) {
  Sample* tone = load("tone.wav", 22050, 1, tarn::testing::sine(22050, 441.0, 22050));
  const int normal = library_.playSample(tone);
  ASSERT_GE(normal, 0);
  const Stereo atRate = render(library_, 8820);
  // The tone lasts 22050 frames at 22050 Hz, longer than the 8820 rendered, so it is stopped here;
  // otherwise its voice would still be mixed into the second run.
  library_.stopChannel(normal);
  const int fast = library_.playSample(tone);
  // Playing the 22050 Hz file at 44100 Hz steps two source frames per output frame, doubling the
  // pitch.
  library_.setChannelFrequency(fast, 44100);
  const Stereo atTwice = render(library_, 8820);

  // 441 Hz for 0.2 s crosses zero about 176 times; twice the rate, 352.
  const int slow = atRate.zeroCrossings(0, 0, 8820);
  EXPECT_NEAR(slow, 176, 2);
  // The fast run is checked against twice the measured slow count rather than a fixed 352, so the
  // two runs are judged by the same measure.
  EXPECT_NEAR(atTwice.zeroCrossings(0, 0, 8820), 2 * slow, 2);
  // A mono sample at the default centre pan reaches both sides with equal gain, so the right side
  // crosses zero just as often.
  EXPECT_EQ(atTwice.zeroCrossings(1, 0, 8820), atTwice.zeroCrossings(0, 0, 8820));
}

struct LevelCase {
  int volume;
  int pan;
  // Gains are fractions of full scale: 1.0 passes the sample value unchanged.
  double left;   // expected gain of each side
  double right;
};

class MixerLevels : public MixerTest, public ::testing::WithParamInterface<LevelCase> {};

// Volume v/255; pan by the balance law, 127 and 128 both full on both sides.
TEST_P(MixerLevels, VolumeAndPanGiveTheChannelLevels) {
  const LevelCase c = GetParam();
  // With 16000 as input, a gain g shows up as 16000 × g at every settled frame; the tolerance of 1
  // allows for rounding.
  const int channel = library_.playSample(constant(16000));
  library_.setChannelVolume(channel, c.volume);
  library_.setChannelPan(channel, c.pan);
  // The first block glides from the old gains to the new ones.
  const Stereo out = render(library_, 2048);
  EXPECT_NEAR(out.at(1000, 0), 16000 * c.left, 1.0);
  EXPECT_NEAR(out.at(1000, 1), 16000 * c.right, 1.0);
  // The peak over frames 512 to 2047 equals frame 512's own, so the level is already flat by frame
  // 512 and the glide has ended within that first stretch.
  EXPECT_EQ(out.peak(0, 512, 2048), out.peak(0, 512, 513));
}

// Worked row: volume 255, pan 64 leaves the left side full and scales the right by 64/127, so
// 16000 comes out as about 8063 on the right. Pan 191 mirrors it, since 255 − 191 = 64.
INSTANTIATE_TEST_SUITE_P(
    Table, MixerLevels,
    ::testing::Values(LevelCase{127, 0, 127.0 / 255, 0.0},               // 0.5, hard left
                      LevelCase{127, 127, 127.0 / 255, 127.0 / 255},     // 0.5, centre as a program sets it
                      LevelCase{127, 255, 0.0, 127.0 / 255},             // 0.5, hard right
                      LevelCase{255, 128, 1.0, 1.0},                     // library default: unity
                      LevelCase{255, 64, 1.0, 64.0 / 127},
                      LevelCase{255, 191, 64.0 / 127, 1.0},
                      LevelCase{0, 128, 0.0, 0.0},
                      LevelCase{999, -5, 1.0, 0.0}));                    // clamped to 255 and 0

TEST_F(MixerTest, AStereoSampleKeepsItsSides) {
  std::vector<std::int16_t> frames;
  // Frames are interleaved left then right: 1000 left, −3000 right.
  for (int i = 0; i < 4410; ++i) {
    frames.push_back(1000);
    frames.push_back(-3000);
  }
  const int channel = library_.playSample(load("stereo.wav", kMixRateHz, 2, frames));
  ASSERT_GE(channel, 0);
  const Stereo out = render(library_, 1000);
  // Exact values show that a stereo source at default volume and pan keeps each side apart, with
  // no mixing between them.
  EXPECT_EQ(out.at(500, 0), 1000);
  EXPECT_EQ(out.at(500, 1), -3000);
}

TEST_F(MixerTest, ALoopingSampleLoopsSeamlessly) {
  // Two cycles of a 100-frame sine: looping it must give an unbroken sine.
  Sample* cycle = load("cycle.wav", kMixRateHz, 1, tarn::testing::sine(kMixRateHz, 441.0, 200));
  library_.setSampleLoopMode(cycle, LoopMode::normal);
  const int channel = library_.playSample(cycle);
  const Stereo out = render(library_, 4000);
  const std::vector<std::int16_t> expected = tarn::testing::sine(kMixRateHz, 441.0, 4000);
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(out.at(i, 0), expected[i]) << "frame " << i;
  }
  // After 4000 frames, far past the 200-frame sample, the looping voice is still playing.
  EXPECT_TRUE(library_.channelPlaying(channel));
}

TEST_F(MixerTest, ALoopingSampleLoopsSeamlesslyAtAnotherPitch) {
  // At 1.5 times the rate the loop point falls between source frames; the
  // interpolator must read across it from the sample's start.
  Sample* cycle = load("cycle.wav", kMixRateHz, 1, tarn::testing::sine(kMixRateHz, 441.0, 100));
  library_.setSampleLoopMode(cycle, LoopMode::normal);
  const int channel = library_.playSample(cycle);
  // At 1.5 source frames per output frame, output frame 67 reads source position 100.5. That is
  // past the last frame, 99, so it wraps to 0.5, between the sample's frames 0 and 1.
  library_.setChannelFrequency(channel, kMixRateHz * 3 / 2);
  const Stereo out = render(library_, 4000);
  for (int i = 0; i < 4000; ++i) {
    const double want = 16000.0 * std::sin(2.0 * M_PI * 441.0 * 1.5 * i / kMixRateHz);
    // The loop sounds at 441 × 1.5 = 661.5 Hz; the margin of 40 allows for interpolation error on
    // a peak of 16000.
    ASSERT_NEAR(out.at(i, 0), want, 40.0) << "frame " << i;
  }
}

TEST_F(MixerTest, ASampleThatDoesNotLoopPlaysItsLengthAndEnds) {
  const int channel = library_.playSample(constant(8000, 3000));
  const Stereo out = render(library_, 4000);
  EXPECT_EQ(out.at(0, 0), 8000);
  // Frame 2999 is the last of 3000 frames, and the right side carries the mono value too.
  EXPECT_EQ(out.at(2999, 1), 8000);
  EXPECT_TRUE(out.silent(3000, 4000));
  EXPECT_FALSE(library_.channelPlaying(channel));
}

TEST_F(MixerTest, AStoppedVoiceIsSilent) {
  Sample* s = constant(12000);
  const int channel = library_.playSample(s);
  // A short render first proves the voice was sounding before it is stopped.
  EXPECT_FALSE(render(library_, 100).silent(0, 100));
  library_.stopChannel(channel);
  EXPECT_FALSE(library_.channelPlaying(channel));
  EXPECT_TRUE(render(library_, 2000).silent(0, 2000));
}

TEST_F(MixerTest, APausedVoiceHoldsItsPlaceAndStillCountsAsPlaying) {
  std::vector<std::int16_t> ramp;
  // Each frame's value is its own index, so an output value tells which source frame played.
  for (int i = 0; i < 3000; ++i) ramp.push_back(static_cast<std::int16_t>(i));
  const int channel = library_.playSample(load("ramp.wav", kMixRateHz, 1, ramp));
  render(library_, 1000);
  library_.setChannelPaused(channel, true);
  EXPECT_TRUE(render(library_, 500).silent(0, 500));
  EXPECT_TRUE(library_.channelPlaying(channel));
  EXPECT_TRUE(library_.channelInfo(channel)->paused);
  library_.setChannelPaused(channel, false);
  const Stereo out = render(library_, 10);
  // Resuming plays frame 1000, right after the 1000 frames rendered before the pause, so the 500
  // paused frames did not move the position.
  EXPECT_EQ(out.at(0, 0), 1000);
  EXPECT_EQ(out.at(9, 0), 1009);
}

TEST_F(MixerTest, AStaleChannelNumberNoLongerReachesTheVoice) {
  Sample* s = constant(1000);
  std::vector<int> channels;
  for (int i = 0; i < kVoiceCount; ++i) channels.push_back(library_.playSample(s));
  for (int c : channels) ASSERT_GE(c, 0);
  // All 32 are busy: the oldest of the lowest priority gives up its voice.
  const int newest = library_.playSample(s);
  ASSERT_GE(newest, 0);
  EXPECT_NE(newest, channels[0]);
  EXPECT_FALSE(library_.channelPlaying(channels[0]));
  // The second channel still playing shows that only one voice was taken, the oldest.
  EXPECT_TRUE(library_.channelPlaying(channels[1]));

  // Every call on the stale number must leave the new voice alone; the checks below find it still
  // at the defaults: volume 255, pan 128, the mixing rate, not paused.
  library_.setChannelVolume(channels[0], 3);
  library_.setChannelPan(channels[0], 3);
  library_.setChannelFrequency(channels[0], 11025);
  library_.setChannelPaused(channels[0], true);
  library_.stopChannel(channels[0]);
  EXPECT_FALSE(library_.channelInfo(channels[0]).has_value());
  const auto info = library_.channelInfo(newest);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->volume, 255);
  EXPECT_EQ(info->pan, 128);
  EXPECT_EQ(info->frequencyHz, kMixRateHz);
  EXPECT_FALSE(info->paused);
  EXPECT_TRUE(library_.channelPlaying(newest));
}

TEST_F(MixerTest, AVoiceIsTakenOnlyFromAPriorityNotAboveTheNewSound) {
  Sample* important = constant(1000);
  // Zero frequency, volume and pan keep their defaults, as a test below shows; only the priority
  // changes, to 200.
  library_.setSampleDefaults(important, 0, 0, 0, 200);
  for (int i = 0; i < kVoiceCount; ++i) ASSERT_GE(library_.playSample(important), 0);
  Sample* minor = load("minor.wav", kMixRateHz, 1, std::vector<std::int16_t>(100, 5));
  library_.setSampleDefaults(minor, 0, 0, 0, 100);
  // Priority 100 is below every busy voice's 200, so nothing is taken and −1 comes back.
  EXPECT_EQ(library_.playSample(minor), -1);
  library_.setSampleDefaults(minor, 0, 0, 0, 250);
  // Priority 250 is above 200, so a voice is given up for it.
  EXPECT_GE(library_.playSample(minor), 0);
}

TEST_F(MixerTest, ChannelNumbersAreNeverNegativeAndForeignOnesDoNothing) {
  const int channel = library_.playSample(constant(1000));
  EXPECT_GE(channel, 0);
  // Each number is stopped before it is checked, so a number that did reach the live voice would
  // show up in the final check.
  for (int bogus : {-1, -12345, 7, 1 << 30, channel + 32}) {
    library_.stopChannel(bogus);
    EXPECT_FALSE(library_.channelPlaying(bogus)) << bogus;
  }
  EXPECT_TRUE(library_.channelPlaying(channel));
}

TEST_F(MixerTest, SampleDefaultsOfZeroOrLessLeaveTheDefault) {
  Sample* s = load("rate.wav", 22050, 1, std::vector<std::int16_t>(100, 1));
  EXPECT_EQ(library_.sampleDefaults(s).frequencyHz, 22050);
  EXPECT_EQ(library_.sampleDefaults(s).volume, 255);
  EXPECT_EQ(library_.sampleDefaults(s).pan, 128);
  EXPECT_EQ(library_.sampleDefaults(s).priority, 128);
  library_.setSampleDefaults(s, 11025, 100, 30, 7);
  // Zero and negative values change nothing, so the values set on the line before remain.
  library_.setSampleDefaults(s, 0, -1, 0, -50);
  const SampleDefaults d = library_.sampleDefaults(s);
  EXPECT_EQ(d.frequencyHz, 11025);
  EXPECT_EQ(d.volume, 100);
  EXPECT_EQ(d.pan, 30);
  EXPECT_EQ(d.priority, 7);
  // Values over range are clamped: 1 << 30 becomes kMaxFrequencyHz, and 300 becomes 255 for
  // volume, pan and priority.
  library_.setSampleDefaults(s, 1 << 30, 300, 300, 300);
  EXPECT_EQ(library_.sampleDefaults(s).frequencyHz, kMaxFrequencyHz);
  EXPECT_EQ(library_.sampleDefaults(s).volume, 255);
  // A newly played channel takes the clamped defaults, so pan and priority read 255.
  const auto info = library_.channelInfo(library_.playSample(s));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->volume, 255);
  EXPECT_EQ(info->pan, 255);
  EXPECT_EQ(info->priority, 255);
}

TEST_F(MixerTest, FreeingASampleStopsItsVoicesAndForgetsIt) {
  Sample* s = constant(1000);
  const int a = library_.playSample(s);
  const int b = library_.playSample(s);
  library_.freeSample(s);
  EXPECT_FALSE(library_.channelPlaying(a));
  EXPECT_FALSE(library_.channelPlaying(b));
  // After freeing, the library no longer knows the pointer, so playing it is refused with −1, and
  // a second free has no effect that shows up in the render.
  EXPECT_EQ(library_.playSample(s), -1);
  library_.freeSample(s);
  EXPECT_TRUE(render(library_, 500).silent(0, 500));
}

TEST_F(MixerTest, TheSumSaturatesInsteadOfWrapping) {
  Sample* loud = constant(30000);
  library_.playSample(loud);
  library_.playSample(loud);
  const Stereo out = render(library_, 100);
  // Two voices of 30000 add up to 60000, past the 16-bit maximum; the mixer holds the sum at
  // 32767, where wrapping would give 60000 − 65536 = −5536.
  EXPECT_EQ(out.at(50, 0), 32767);
  EXPECT_EQ(out.at(50, 1), 32767);
}

}  // namespace
}  // namespace tarn::soundlib
