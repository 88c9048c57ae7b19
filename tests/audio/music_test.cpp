// Streams, songs and CD tracks through the library, mixed offline: a stream
// plays its file's frames exactly and ends cleanly; songs loop at their
// length; CD tracks stop, repeat without a gap or go on to the next track.
#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_test_support.h"
#include "audio/soundlib/cd_tracks.h"
#include "audio/soundlib/sound_library.h"
#include "host/system.h"

namespace tarn::soundlib {
namespace {

using tarn::testing::Stereo;
using tarn::testing::TempDir;
using tarn::testing::render;

std::vector<std::int16_t> ramp(int frames, int start = 1) {
  std::vector<std::int16_t> out;
  // Values run from start up to 29999 and wrap at 30000: frame 29999 of ramp(100000) is 0, frame
  // 30000 is 1. Each value is still an exact 16-bit sample.
  for (int i = 0; i < frames; ++i) out.push_back(static_cast<std::int16_t>((start + i) % 30000));
  return out;
}

TEST(Streams, AStreamPlaysTheFileFrameForFrameAndEndsCleanly) {
  TempDir dir;
  // Longer than a feed's ring, so the feeder refills it while it plays.
  const std::vector<std::int16_t> frames = ramp(100000);
  ASSERT_TRUE(tarn::testing::writeWav(dir.file("long.wav"), kMixRateHz, 1, frames));
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Stream* stream = library.openStream(dir.file("long.wav"));
  ASSERT_NE(stream, nullptr);
  const int channel = library.playStream(stream);
  // The render is 10000 frames longer than the file, so the end of the stream and the silence
  // after it both fall inside the render.
  const Stereo out = render(library, 110000);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(out.at(i, 0), frames[i]) << "frame " << i;
    // A mono stream at the mixing rate with default volume and centre pan puts the file's exact
    // value on both sides.
    ASSERT_EQ(out.at(i, 1), frames[i]) << "frame " << i;
  }
  EXPECT_TRUE(out.silent(100000, 110000));
  EXPECT_FALSE(library.channelPlaying(channel));
}

TEST(Streams, PlayingAgainStartsFromTheBeginningOnANewChannel) {
  TempDir dir;
  const std::vector<std::int16_t> frames = ramp(50000);
  ASSERT_TRUE(tarn::testing::writeWav(dir.file("s.wav"), kMixRateHz, 1, frames));
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Stream* stream = library.openStream(dir.file("s.wav"));
  const int first = library.playStream(stream);
  render(library, 40000);
  // The first run has 10000 of its 50000 frames left when the stream is played again; its channel
  // stops, and a new channel starts from frame 0.
  const int second = library.playStream(stream);
  EXPECT_NE(first, second);
  EXPECT_FALSE(library.channelPlaying(first));
  const Stereo out = render(library, 1000);
  EXPECT_EQ(out.at(0, 0), frames[0]);
  EXPECT_EQ(out.at(999, 0), frames[999]);
}

TEST(Streams, StopPauseAndChannelSettings) {
  TempDir dir;
  ASSERT_TRUE(tarn::testing::writeWav(dir.file("s.wav"), 22050, 1, std::vector<std::int16_t>(22050, 10000)));
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Stream* stream = library.openStream(dir.file("s.wav"));
  const int channel = library.playStream(stream);
  // A stream's channel reports its file's rate, 22050, not the mixing rate.
  EXPECT_EQ(library.channelInfo(channel)->frequencyHz, 22050);
  library.setChannelVolume(channel, 51);
  library.setChannelPan(channel, 255);
  const Stereo level = render(library, 2000);
  EXPECT_EQ(level.at(1500, 0), 0);
  // Pan 255 sends all of it to the right at 51/255 volume: 10000 × 51 / 255 = 2000, with left at
  // 0. Frame 1500 lies past the opening glide.
  EXPECT_NEAR(level.at(1500, 1), 10000 * 51 / 255, 1);
  library.setStreamPaused(stream, true);
  EXPECT_TRUE(render(library, 500).silent(0, 500));
  // A paused stream's channel still counts as playing, as a paused sample's does.
  EXPECT_TRUE(library.channelPlaying(channel));
  library.setStreamPaused(stream, false);
  EXPECT_FALSE(render(library, 500).silent(0, 500));
  library.stopStream(stream);
  EXPECT_FALSE(library.channelPlaying(channel));
  EXPECT_TRUE(render(library, 500).silent(0, 500));
  library.closeStream(stream);
  // Once the stream is closed, playing it again is refused with −1.
  EXPECT_EQ(library.playStream(stream), -1);
}

TEST(Streams, SamplesNeverTakeAStreamsVoice) {
  TempDir dir;
  ASSERT_TRUE(tarn::testing::writeWav(dir.file("s.wav"), kMixRateHz, 1, std::vector<std::int16_t>(44100, 1)));
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  const int music = library.playStream(library.openStream(dir.file("s.wav")));
  Sample* effect = library.loadSample(dir.file("s.wav"));
  library.setSampleDefaults(effect, 0, 0, 0, 255);
  // Twice kVoiceCount plays at the highest priority, 255, would take every voice that samples can
  // take, yet the stream's channel keeps its voice.
  for (int i = 0; i < 2 * kVoiceCount; ++i) library.playSample(effect);
  EXPECT_TRUE(library.channelPlaying(music));
}

// Songs from the generator: 0.96 s of tone, 0.96 s of silence, then again.
class Songs : public ::testing::TestWithParam<const char*> {
 protected:
  // The generator writes song.mod, song.s3m and song.mid into the folder; the test is dropped if
  // it fails.
  void SetUp() override { ASSERT_TRUE(tarn::testing::makeSongs(dir_.path())); }
  TempDir dir_;
};

TEST_P(Songs, LoadPlayForTheirLengthAndLoop) {
  const bool midi = std::string(GetParam()) == "song.mid";
  // The MIDI note lasts 0.5 s of a 1 s loop, plus the instrument's release.
  const double cycle = midi ? 1.0 : 1.92;
  const double toneEnd = midi ? 0.5 : 0.96;
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Song* song = library.loadSong(dir_.file(GetParam()));
  ASSERT_NE(song, nullptr);
  EXPECT_FALSE(library.songPlaying(song));
  library.playSong(song);
  EXPECT_TRUE(library.songPlaying(song));
  // Two cycles plus 0.2 s, so the start of the second cycle falls well inside the render.
  const Stereo out = render(library, static_cast<int>(kMixRateHz * (cycle * 2 + 0.2)));

  // The threshold for sound (300) is higher than the one for quiet (30), so a tone's fading tail
  // is not taken for a new start.
  const int start = out.firstLoud(0, 300.0);
  EXPECT_NEAR(start, 0, 0.03 * kMixRateHz);
  const int end = out.firstQuiet(start, 30.0);
  if (midi) {
    // The instrument's release and the synthesiser's reverb ring on for a
    // while after the note, but not into the next cycle.
    EXPECT_GT(end, 0.45 * kMixRateHz);
    EXPECT_LT(end, 0.97 * kMixRateHz);
  } else {
    EXPECT_NEAR(end, toneEnd * kMixRateHz, 0.03 * kMixRateHz);
  }
  const int again = out.firstLoud(end, 300.0);
  // The song comes round again one cycle after it began: it loops at its length instead of ending.
  EXPECT_NEAR(again, cycle * kMixRateHz, 0.03 * kMixRateHz);
  EXPECT_TRUE(library.songPlaying(song));

  // Master volume scales the song; 0 silences it.
  library.setSongMasterVolume(song, 0);
  EXPECT_EQ(library.songMasterVolume(song), 0);
  library.playSong(song);
  // The first 256 frames after the restart are thrown away; the check then starts on the quarter
  // second after them.
  render(library, 256);
  EXPECT_TRUE(render(library, kMixRateHz / 4).silent(0, kMixRateHz / 4));
  library.setSongMasterVolume(song, 999);
  // Song master volume runs from 0 to 256, so 999 is clamped to 256, not 255 as for a channel.
  EXPECT_EQ(library.songMasterVolume(song), 256);

  library.stopSong(song);
  EXPECT_FALSE(library.songPlaying(song));
  EXPECT_TRUE(render(library, 1000).silent(0, 1000));
  library.freeSong(song);
  // The freed pointer reads as not playing.
  EXPECT_FALSE(library.songPlaying(song));
}

TEST_P(Songs, PlayRestartsFromTheBeginningAndPauseHolds) {
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Song* song = library.loadSong(dir_.file(GetParam()));
  ASSERT_NE(song, nullptr);
  library.playSong(song);
  const Stereo first = render(library, 8000);
  // 20000 frames are skipped, taking the first run well on before it is restarted.
  render(library, 20000);
  library.playSong(song);
  const Stereo again = render(library, 8000);
  // The synthesiser's effects may carry a trace of the first run, so the
  // restart is compared by level, frame block by block.
  for (int at = 0; at + 1000 <= 8000; at += 1000) {
    // Each block of 1000 frames must match in RMS within 10 % plus 5, which still allows for
    // effect tails left over from the first run.
    EXPECT_NEAR(again.rms(0, at, at + 1000), first.rms(0, at, at + 1000), first.rms(0, at, at + 1000) * 0.1 + 5)
        << "block at " << at;
  }
  library.setSongPaused(song, true);
  EXPECT_TRUE(render(library, 2000).silent(0, 2000));
  // A paused song still counts as playing, as a paused channel does.
  EXPECT_TRUE(library.songPlaying(song));
  library.setSongPaused(song, false);
  EXPECT_FALSE(render(library, 2000).silent(0, 2000));
}

INSTANTIATE_TEST_SUITE_P(Generated, Songs, ::testing::Values("song.mod", "song.s3m", "song.mid"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

TEST(SongFiles, OnlyMidiAndTheFourTrackerFormatsAreSongs) {
  TempDir dir;
  ASSERT_TRUE(tarn::testing::makeSongs(dir.path()));
  // The upper-case .WAV extension makes no difference: a WAV file is still not a song.
  ASSERT_TRUE(tarn::testing::writeWav(dir.file("theme.WAV"), 22050, 1, tarn::testing::sine(22050, 440, 22050)));
  ASSERT_TRUE(tarn::testing::run("sox -n " + dir.file("theme.ogg") + " synth 0.5 sine 440"));
  // A MIDI file whose track is cut short.
  const std::string midi = tarn::testing::readBytes(dir.file("song.mid"));
  // Dropping the last 6 bytes cuts the track's data short of the length its header gives.
  tarn::testing::writeBytes(dir.file("cut.mid"), midi.substr(0, midi.size() - 6));
  // 14 bytes is exactly the MThd chunk, 8 bytes of name and size plus 6 of data, with no track
  // after it.
  tarn::testing::writeBytes(dir.file("header.mid"), midi.substr(0, 14));
  const std::string mod = tarn::testing::readBytes(dir.file("song.mod"));
  tarn::testing::writeBytes(dir.file("cut.mod"), mod.substr(0, 600));
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  for (const char* name : {"theme.WAV", "theme.ogg", "cut.mid", "header.mid", "cut.mod"}) {
    EXPECT_EQ(library.loadSong(dir.file(name)), nullptr) << name;
  }
}

// CD tracks: track02 a constant 4000, track03 a constant -6000, track04 at
// another rate; in a "cdaudio" folder.
class CdTracks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("cdaudio"));
    // Track 2 has 10000 frames of 4000 at the mixing rate, so it lasts 10000 output frames.
    ASSERT_TRUE(tarn::testing::writeWav(dir_.file("cdaudio/track02.wav"), kMixRateHz, 1,
                                        std::vector<std::int16_t>(10000, 4000)));
    // The stereo track gives 10000 interleaved values, which are 5000 frames.
    ASSERT_TRUE(tarn::testing::writeWav(dir_.file("cdaudio/Track03.WAV"), kMixRateHz, 2,
                                        std::vector<std::int16_t>(2 * 5000, -6000)));
    ASSERT_TRUE(tarn::testing::writeWav(dir_.file("cdaudio/track04.wav"), 22050, 1,
                                        std::vector<std::int16_t>(2000, 2000)));
  }
  // The inner braces build the folder list: the cdaudio folder first, then the folder above it.
  SoundLibrary::Options options() const { return {{dir_.file("cdaudio"), dir_.path()}}; }

  TempDir dir_;
};

TEST_F(CdTracks, TrackFilesAreFoundByNumberIgnoringCase) {
  const std::vector<std::string> folders = {dir_.file("cdaudio"), dir_.path()};
  EXPECT_EQ(findCdTrack(folders, 2), dir_.file("cdaudio/track02.wav"));
  EXPECT_EQ(findCdTrack(folders, 3), dir_.file("cdaudio/Track03.WAV"));
  // Track 5 has no file, and 0 and 100 are not found either.
  EXPECT_EQ(findCdTrack(folders, 5), "");
  EXPECT_EQ(findCdTrack(folders, 0), "");
  EXPECT_EQ(findCdTrack(folders, 100), "");
  // A track beside the program is found when the cdaudio folder lacks it;
  // OGG is preferred over WAV in one folder.
  ASSERT_TRUE(tarn::testing::writeWav(dir_.file("track07.wav"), kMixRateHz, 1, std::vector<std::int16_t>(10, 1)));
  EXPECT_EQ(findCdTrack(folders, 7), dir_.file("track07.wav"));
  ASSERT_TRUE(tarn::testing::run("sox -n " + dir_.file("track07.ogg") + " synth 0.1 sine 440"));
  EXPECT_EQ(findCdTrack(folders, 7), dir_.file("track07.ogg"));
  const std::vector<std::string> defaults = defaultCdFolders();
  ASSERT_GE(defaults.size(), 2u);
  // With no program folder set, only the two relative folders are listed.
  EXPECT_EQ(defaults[0], "./cdaudio");
  EXPECT_EQ(defaults[1], ".");
  // Then the game's own folder, the one SystemProperty("appdir") gives.
  setProgramFolder(dir_.path());
  // Once a program folder is set, its cdaudio folder and the folder itself follow the relative
  // ones, in that order.
  EXPECT_EQ(defaultCdFolders(), (std::vector<std::string>{"./cdaudio", ".", dir_.file("cdaudio"), dir_.path()}));
  EXPECT_EQ(systemPropertyText("appdir"), dir_.path() + "/");
  // The program folder is set back to empty so that later tests see the defaults.
  setProgramFolder("");
}

TEST_F(CdTracks, StopAfterTheTrack) {
  SoundLibrary library(nullptr, options());
  library.setCdPlayMode(CdPlayMode::stopAfterTrack);
  library.playCdTrack(2);
  EXPECT_TRUE(library.cdInfo().playing);
  EXPECT_EQ(library.cdInfo().file, dir_.file("cdaudio/track02.wav"));
  const Stereo out = render(library, 12000);
  EXPECT_EQ(out.at(0, 0), 4000);
  EXPECT_EQ(out.at(9999, 1), 4000);
  // The track ends after its 10000 frames; the 2000 frames after them are silent and the CD is
  // marked as stopped.
  EXPECT_TRUE(out.silent(10000, 12000));
  EXPECT_FALSE(library.cdInfo().playing);
}

TEST_F(CdTracks, RepeatTheTrackWithoutAGap) {
  SoundLibrary library(nullptr, options());
  library.setCdPlayMode(CdPlayMode::repeatTrack);
  library.playCdTrack(2);
  const Stereo out = render(library, 35000);
  // 35000 frames cover three whole passes of the 10000-frame track plus half of a fourth; every
  // frame must still be 4000, so no gap appears where it starts over.
  for (int i = 0; i < 35000; ++i) ASSERT_EQ(out.at(i, 0), 4000) << "frame " << i;
  EXPECT_TRUE(library.cdInfo().playing);
}

TEST_F(CdTracks, GoOnThroughTheFollowingTracks) {
  SoundLibrary library(nullptr, options());
  library.setCdPlayMode(CdPlayMode::continueDisc);
  library.playCdTrack(2);
  const Stereo out = render(library, 30000);
  EXPECT_EQ(out.at(9999, 0), 4000);
  // Track 2 fills frames 0 to 9999, and track 3's 5000 frames follow at once, running to frame
  // 14999.
  EXPECT_EQ(out.at(10000, 0), -6000);   // track 3 follows at once
  EXPECT_EQ(out.at(14999, 1), -6000);
  // Track 4 is at 22050 Hz: 2000 frames last 4000 at the mixing rate.
  EXPECT_NEAR(out.at(15000 + 2000, 0), 2000, 1);
  EXPECT_NEAR(out.at(15000 + 3900, 1), 2000, 1);
  // Track 4's 4000 output frames end at frame 19000; the 2 frames after that are allowed for the
  // resampler's tail before silence is required.
  EXPECT_TRUE(out.silent(15000 + 4002, 30000));
  EXPECT_FALSE(library.cdInfo().playing);
}

TEST_F(CdTracks, PauseVolumeStopAndMissingTracks) {
  SoundLibrary library(nullptr, options());
  library.setCdPlayMode(CdPlayMode::repeatTrack);
  library.playCdTrack(2);
  library.setCdVolume(51);
  // Volume 51 scales the 4000 to 4000 × 51 / 255 = 800.
  EXPECT_NEAR(render(library, 1000).at(900, 0), 4000 * 51 / 255, 1);
  library.setCdPaused(true);
  EXPECT_TRUE(render(library, 1000).silent(0, 1000));
  EXPECT_TRUE(library.cdInfo().paused);
  library.setCdPaused(false);
  EXPECT_FALSE(render(library, 1000).silent(0, 1000));
  library.stopCd();
  EXPECT_FALSE(library.cdInfo().playing);
  EXPECT_TRUE(render(library, 1000).silent(0, 1000));
  // Track 9 has no file, so nothing plays, no file is named, and the stopped track stays silent.
  library.playCdTrack(9);
  EXPECT_FALSE(library.cdInfo().playing);
  EXPECT_EQ(library.cdInfo().file, "");
  EXPECT_TRUE(render(library, 1000).silent(0, 1000));
}

}  // namespace
}  // namespace tarn::soundlib
