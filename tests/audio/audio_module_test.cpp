// The audio module's commands through its registration table, as compiled
// programs call them, over a device whose library mixes offline: sound
// defaults pushed lazily, channel objects recycled, the music cache, the CD
// channel, handle checks, and the device's life with the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio_module.h"
#include "audio/audio_test_support.h"
#include "basic/str.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "host/host.h"
#include "support/recording_debugger.h"

namespace tarn {
namespace {

using tarn::testing::Stereo;
using tarn::testing::TempDir;

// Finds the entry whose name equals the whole signature text and turns its value into a pointer to
// F, narrowed through 32 bits on the way. When no name matches, it records a test failure and
// returns null.
template <typename F>
F* command(const char* signature) {
  for (const SymbolEntry& entry : audio_symbols()) {
    if (std::strcmp(entry.name, signature) == 0) {
      return reinterpret_cast<F*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(entry.value)));
    }
  }
  ADD_FAILURE() << "no command " << signature;
  return nullptr;
}

// The leading % in a command's name marks the commands whose wrappers here return int; inside the
// name, % marks an int parameter, # a float and $ a string. The tnStr made by newString is handed
// over to the command, and LoadSoundGivesAHandleOrZero expects no string to stay active
// afterwards.
int LoadSound(const std::string& name) { return command<int(tnStr*)>("%LoadSound$filename")(newString(name)); }
void FreeSound(int s) { command<void(int)>("FreeSound%sound")(s); }
void LoopSound(int s) { command<void(int)>("LoopSound%sound")(s); }
void SoundPitch(int s, int hz) { command<void(int, int)>("SoundPitch%sound%pitch")(s, hz); }
void SoundVolume(int s, float v) { command<void(int, float)>("SoundVolume%sound#volume")(s, v); }
void SoundPan(int s, float p) { command<void(int, float)>("SoundPan%sound#pan")(s, p); }
int PlaySound(int s) { return command<int(int)>("%PlaySound%sound")(s); }
int PlayMusic(const std::string& name) { return command<int(tnStr*)>("%PlayMusic$midifile")(newString(name)); }
int PlayCDTrack(int track, int mode) { return command<int(int, int)>("%PlayCDTrack%track%mode=1")(track, mode); }
void StopChannel(int c) { command<void(int)>("StopChannel%channel")(c); }
void PauseChannel(int c) { command<void(int)>("PauseChannel%channel")(c); }
void ResumeChannel(int c) { command<void(int)>("ResumeChannel%channel")(c); }
void ChannelPitch(int c, int hz) { command<void(int, int)>("ChannelPitch%channel%pitch")(c, hz); }
void ChannelVolume(int c, float v) { command<void(int, float)>("ChannelVolume%channel#volume")(c, v); }
void ChannelPan(int c, float p) { command<void(int, float)>("ChannelPan%channel#pan")(c, p); }
int ChannelPlaying(int c) { return command<int(int)>("%ChannelPlaying%channel")(c); }

// Asserts both the count and the order of the entries; the wrappers above look commands up by name
// only.
TEST(AudioRegistration, TheCommandsInTheirOrder) {
  const char* expected[] = {
      "%LoadSound$filename",      "FreeSound%sound",           "LoopSound%sound",
      "SoundPitch%sound%pitch",   "SoundVolume%sound#volume",  "SoundPan%sound#pan",
      "%PlaySound%sound",         "%PlayMusic$midifile",       "%PlayCDTrack%track%mode=1",
      "StopChannel%channel",      "PauseChannel%channel",      "ResumeChannel%channel",
      "ChannelPitch%channel%pitch", "ChannelVolume%channel#volume", "ChannelPan%channel#pan",
      "%ChannelPlaying%channel",
  };
  const auto symbols = audio_symbols();
  ASSERT_EQ(symbols.size(), std::size(expected));
  for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_STREQ(symbols[i].name, expected[i]);
}

// One input to truncateToInt and the int it should yield.
struct TruncateCase {
  double exact;
  int want;
};

// Volume maps 0..1 to 0..255 and pan maps -1..1 to 0..255, both truncated toward zero. For
// example, 0.5 * 255 = 127.5 gives 127, and pan 0 gives 127.5, which gives 127.
TEST(AudioConversions, TruncationTowardZeroOfTheExactValue) {
  EXPECT_EQ(scaledVolume(1.0f), 255);
  EXPECT_EQ(scaledVolume(0.5f), 127);
  EXPECT_EQ(scaledVolume(0.0f), 0);
  EXPECT_EQ(scaledVolume(-0.5f), -127);
  EXPECT_EQ(scaledPan(-1.0f), 0);
  EXPECT_EQ(scaledPan(0.0f), 127);
  EXPECT_EQ(scaledPan(1.0f), 255);
  // 0.1f is slightly above 0.1: 25.5000003... truncates to 25.
  EXPECT_EQ(scaledVolume(0.1f), 25);
  // NaN becomes 0, magnitudes beyond int saturate at its limits, and -0.9 truncates toward zero to
  // 0, not to -1.
  const TruncateCase cases[] = {
      {std::nan(""), 0},
      {1e30, std::numeric_limits<int>::max()},
      {-1e30, std::numeric_limits<int>::min()},
      {-0.9, 0},
      {2147483646.9, 2147483646},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateToInt(c.exact), c.want) << c.exact;
  EXPECT_EQ(scaledVolume(std::numeric_limits<float>::infinity()), std::numeric_limits<int>::max());
}

class AudioModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    selectHostPlatform("null");
    host_ = Host::make(nullptr, "", &debugger_, 0);
    ASSERT_NE(host_, nullptr);
    resetStrings();
    // An empty AudioOutput makes the device's library offline, so sound only advances when a test
    // calls render.
    setAudioOutputMaker([] { return std::unique_ptr<soundlib::AudioOutput>(); });
    ASSERT_TRUE(audio_create());
    device_ = audioDevice();
    ASSERT_NE(device_, nullptr);
    ASSERT_TRUE(device_->library().offline());
    // A 0.1 s tone at 22050 Hz and a 1 s one at 44100 Hz.
    ASSERT_TRUE(tarn::testing::writeWav("short.wav", 22050, 1, tarn::testing::sine(22050, 441, 2205)));
    // 2205 frames at 22050 Hz make 0.1 s; 44100 frames at 44100 Hz make 1 s.
    ASSERT_TRUE(tarn::testing::writeWav("long.wav", 44100, 1, tarn::testing::sine(44100, 441, 44100)));
  }
  // The audio device is destroyed before the host, and the working directory is restored last so
  // the TempDir can remove its folder.
  void TearDown() override {
    audio_destroy();
    setAudioOutputMaker({});
    Host::destroy(host_);
    selectHostPlatform("");
    freeAllStrings();
    debugFlag = 0;
    std::filesystem::current_path(previousDir_);
  }
  soundlib::SoundLibrary& library() { return device_->library(); }
  Stereo render(int frames) { return tarn::testing::render(library(), frames); }
  // Reads the handle as a SampleChannel, so it is only meaningful for channels returned by
  // PlaySound. Its number indexes library().channelInfo.
  int numberOf(int channel) { return reinterpret_cast<SampleChannel*>(static_cast<std::uintptr_t>(channel))->number; }

  TempDir dir_;
  std::filesystem::path previousDir_;
  tarn::testing::RecordingDebugger debugger_;
  Host* host_ = nullptr;
  SoundDevice* device_ = nullptr;
};

// A fresh sound starts in sync with the library, with the file's own rate, volume 255, pan 128 and
// priority 128. A missing file or an empty name gives 0.
TEST_F(AudioModuleTest, LoadSoundGivesAHandleOrZero) {
  const int sound = LoadSound("short.wav");
  EXPECT_NE(sound, 0);
  const Sound* s = reinterpret_cast<const Sound*>(static_cast<std::uintptr_t>(sound));
  EXPECT_TRUE(s->inSync);
  EXPECT_EQ(s->frequency, 22050);
  EXPECT_EQ(s->volume, 255);
  EXPECT_EQ(s->pan, 128);
  EXPECT_EQ(s->priority, 128);
  EXPECT_EQ(LoadSound("missing.wav"), 0);
  EXPECT_EQ(LoadSound(""), 0);
  EXPECT_EQ(activeStrings, 0);
}

// The lookup matches backslash separators and any letter case against the real file; a name with
// no file under any case still gives 0.
TEST_F(AudioModuleTest, FileNamesMayUseBackslashesAndAnyCase) {
  std::filesystem::create_directories("Sounds/Effects");
  std::filesystem::copy_file("short.wav", "Sounds/Effects/Boom.wav");
  EXPECT_NE(LoadSound("sounds\\effects\\BOOM.WAV"), 0);
  EXPECT_NE(LoadSound("Sounds/Effects/Boom.wav"), 0);
  EXPECT_EQ(LoadSound("sounds\\effects\\bang.wav"), 0);
}

// Rendering 8820 frames is 0.2 s at 44100 Hz, longer than the 0.1 s sound, so both channels end.
// Later plays then reuse the same two objects in the same order, and no third one is made.
TEST_F(AudioModuleTest, SampleChannelsAreRecycledOnceTheirSoundsEnd) {
  const int sound = LoadSound("short.wav");
  const int first = PlaySound(sound);
  const int second = PlaySound(sound);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(ChannelPlaying(first), 1);
  render(44100 / 5);
  EXPECT_EQ(ChannelPlaying(first), 0);
  EXPECT_EQ(ChannelPlaying(second), 0);
  EXPECT_EQ(PlaySound(sound), first);
  EXPECT_EQ(PlaySound(sound), second);
  EXPECT_EQ(device_->sampleChannelCount(), 2u);
}

TEST_F(AudioModuleTest, AStaleHandleControlsTheNewSoundOnItsObject) {
  const int sound = LoadSound("short.wav");
  const int first = PlaySound(sound);
  StopChannel(first);
  const int again = PlaySound(sound);
  EXPECT_EQ(again, first);
  ChannelVolume(first, 0.5f);
  EXPECT_EQ(library().channelInfo(numberOf(again))->volume, 127);
}

// Setting a sound's defaults only marks it out of sync; the values are pushed at the next
// PlaySound. Pan 0.5 becomes 1.5 * 127.5 = 191.25, which gives 191.
TEST_F(AudioModuleTest, SoundDefaultsReachTheLibraryAtTheNextPlay) {
  const int sound = LoadSound("long.wav");
  const int before = PlaySound(sound);
  SoundVolume(sound, 0.5f);
  SoundPitch(sound, 11025);
  SoundPan(sound, 0.5f);
  EXPECT_FALSE(reinterpret_cast<Sound*>(static_cast<std::uintptr_t>(sound))->inSync);
  // Channels already playing keep their settings.
  EXPECT_EQ(library().channelInfo(numberOf(before))->volume, 255);
  const int after = PlaySound(sound);
  const auto info = library().channelInfo(numberOf(after));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->volume, 127);
  EXPECT_EQ(info->frequencyHz, 11025);
  EXPECT_EQ(info->pan, 191);
  EXPECT_TRUE(reinterpret_cast<Sound*>(static_cast<std::uintptr_t>(sound))->inSync);
}

// One call that sets a default, and the volume, rate and pan expected at the play after it.
struct DefaultCase {
  const char* what;
  void (*set)(int sound);
  int volume;
  int frequencyHz;
  int pan;
};

// The library leaves a default alone for 0 or less.
TEST_F(AudioModuleTest, ZeroOrLessLeavesTheDefaultInForce) {
  // Every case first pushes volume 0.5 (127) and pan -0.5 (0.5 * 127.5 = 63.75, giving 63) with
  // one play. Its zero or negative value must then leave those in force, together with the file's
  // 44100 Hz. Pan -1 scales to 0, so it counts as zero too.
  const DefaultCase cases[] = {
      {"volume 0", [](int s) { SoundVolume(s, 0.0f); }, 127, 44100, 63},
      {"pitch 0", [](int s) { SoundPitch(s, 0); }, 127, 44100, 63},
      {"pitch -5", [](int s) { SoundPitch(s, -5); }, 127, 44100, 63},
      {"pan -1", [](int s) { SoundPan(s, -1.0f); }, 127, 44100, 63},
  };
  // Each case loads its own sound and frees it at the end, so no case sees another's defaults.
  for (const DefaultCase& c : cases) {
    const int sound = LoadSound("long.wav");
    SoundVolume(sound, 0.5f);
    SoundPan(sound, -0.5f);
    PlaySound(sound);
    c.set(sound);
    const auto info = library().channelInfo(numberOf(PlaySound(sound)));
    ASSERT_TRUE(info.has_value()) << c.what;
    EXPECT_EQ(info->volume, c.volume) << c.what;
    EXPECT_EQ(info->frequencyHz, c.frequencyHz) << c.what;
    EXPECT_EQ(info->pan, c.pan) << c.what;
    FreeSound(sound);
  }
}

// Channel commands act at once on the playing channel. Out-of-range values end at the scale's
// ends: volume 7.0 reads back as 255 and pan -3.0 as 0.
TEST_F(AudioModuleTest, ChannelCommandsReachTheLibraryTruncated) {
  const int channel = PlaySound(LoadSound("long.wav"));
  ChannelVolume(channel, 0.5f);
  ChannelPan(channel, 0.0f);
  ChannelPitch(channel, 30000);
  auto info = library().channelInfo(numberOf(channel));
  EXPECT_EQ(info->volume, 127);
  EXPECT_EQ(info->pan, 127);
  EXPECT_EQ(info->frequencyHz, 30000);
  ChannelVolume(channel, 7.0f);
  ChannelPan(channel, -3.0f);
  info = library().channelInfo(numberOf(channel));
  EXPECT_EQ(info->volume, 255);
  EXPECT_EQ(info->pan, 0);
  PauseChannel(channel);
  EXPECT_TRUE(library().channelInfo(numberOf(channel))->paused);
  // A paused channel still counts as playing.
  EXPECT_EQ(ChannelPlaying(channel), 1);
  ResumeChannel(channel);
  EXPECT_FALSE(library().channelInfo(numberOf(channel))->paused);
  StopChannel(channel);
  EXPECT_EQ(ChannelPlaying(channel), 0);
}

// FreeSound ignores 0 and an address that was never a sound. A real sound's free stops its
// channels, and a second free of the same handle is ignored, leaving only silence to render.
TEST_F(AudioModuleTest, FreeSoundIgnoresStrangersAndStopsItsChannels) {
  const int sound = LoadSound("long.wav");
  const int channel = PlaySound(sound);
  int local = 0;
  FreeSound(0);
  FreeSound(static_cast<int>(reinterpret_cast<std::uintptr_t>(&local)));
  EXPECT_EQ(ChannelPlaying(channel), 1);
  FreeSound(sound);
  EXPECT_EQ(ChannelPlaying(channel), 0);
  FreeSound(sound);
  EXPECT_TRUE(render(1000).silent(0, 1000));
}

// Each command ignores zero, small numbers, a sound handle and a stack address; the real channel
// keeps playing at volume 255 afterwards.
TEST_F(AudioModuleTest, ChannelCommandsIgnoreZeroAndHandlesThatAreNoChannels) {
  const int sound = LoadSound("long.wav");
  const int channel = PlaySound(sound);
  int local = 0;
  for (int bogus : {0, 1, 12345, sound, static_cast<int>(reinterpret_cast<std::uintptr_t>(&local))}) {
    StopChannel(bogus);
    PauseChannel(bogus);
    ResumeChannel(bogus);
    ChannelPitch(bogus, 1000);
    ChannelVolume(bogus, 0.1f);
    ChannelPan(bogus, 1.0f);
    EXPECT_EQ(ChannelPlaying(bogus), 0) << bogus;
  }
  EXPECT_EQ(ChannelPlaying(channel), 1);
  EXPECT_EQ(library().channelInfo(numberOf(channel))->volume, 255);
}

struct SoundCommandCase {
  const char* name;
  void (*call)(int sound);
};

// The sound commands that check their handle; FreeSound is not among them.
const SoundCommandCase kCheckedCommands[] = {
    {"LoopSound", [](int s) { LoopSound(s); }},
    {"SoundPitch", [](int s) { SoundPitch(s, 100); }},
    {"SoundVolume", [](int s) { SoundVolume(s, 1.0f); }},
    {"SoundPan", [](int s) { SoundPan(s, 0.0f); }},
    {"PlaySound", [](int s) { PlaySound(s); }},
};

// With debugFlag set, each checked command throws on 0, an unknown number and a freed sound. That
// makes fifteen throws, yet the debugger is expected to hold the message exactly once. FreeSound
// still accepts the same handles without throwing.
TEST_F(AudioModuleTest, InDebugModeAForeignSoundIsAnError) {
  const int freed = LoadSound("short.wav");
  FreeSound(freed);
  debugFlag = 1;
  for (const SoundCommandCase& c : kCheckedCommands) {
    for (int handle : {0, 4, freed}) {
      try {
        c.call(handle);
        ADD_FAILURE() << c.name << " accepted " << handle;
      } catch (const tnEx& e) {
        ASSERT_NE(e.message, nullptr);
        EXPECT_STREQ(e.message, "Sound does not exist") << c.name;
      }
    }
  }
  EXPECT_EQ(debugger_.count("error: Sound does not exist"), 1u);
  FreeSound(freed);
  FreeSound(12);
}

// Without debug mode the same calls return quietly, PlaySound gives 0 for a freed sound, and the
// debugger records nothing.
TEST_F(AudioModuleTest, WithoutDebugModeAForeignSoundIsIgnored) {
  const int freed = LoadSound("short.wav");
  FreeSound(freed);
  for (const SoundCommandCase& c : kCheckedCommands) {
    for (int handle : {0, 4, freed}) c.call(handle);
  }
  EXPECT_EQ(PlaySound(freed), 0);
  EXPECT_TRUE(debugger_.events().empty());
}

// Playing the same name again returns the same channel and restarts it from the start, so two
// renders of 20000 frames match exactly. A stopped music channel is started again by the next
// PlayMusic of its name.
TEST_F(AudioModuleTest, PlayMusicStreamsAndRestartsTheSameChannel) {
  const int music = PlayMusic("long.wav");
  ASSERT_NE(music, 0);
  const Stereo first = render(20000);
  EXPECT_EQ(PlayMusic("long.wav"), music);
  const Stereo again = render(20000);
  EXPECT_EQ(again.frames, first.frames);
  EXPECT_EQ(ChannelPlaying(music), 1);
  // The cache key is the exact text: another spelling opens another stream.
  const int other = PlayMusic("./long.wav");
  EXPECT_NE(other, 0);
  EXPECT_NE(other, music);
  StopChannel(music);
  EXPECT_EQ(ChannelPlaying(music), 0);
  ChannelVolume(music, 0.5f);
  EXPECT_EQ(PlayMusic("long.wav"), music);
  EXPECT_EQ(ChannelPlaying(music), 1);
}

// isStreamName tests for lower-case extensions anywhere in the text. That is why x.wavy and
// tune.mp3.bak count as streams while a.WAV and a bare "wav" do not. Names that are not streams go
// to the song loader, which gives 0 for the WAV and Ogg files.
TEST_F(AudioModuleTest, MusicNamesDecideBetweenStreamAndSong) {
  ASSERT_TRUE(tarn::testing::makeSongs("."));
  std::filesystem::copy_file("long.wav", "theme.WAV");
  std::filesystem::copy_file("long.wav", "tune.mp3.bak");
  ASSERT_TRUE(tarn::testing::run("sox -n theme.ogg synth 0.5 sine 440"));
  // No listed text: the song loader, which reads no wave or Vorbis files.
  EXPECT_EQ(PlayMusic("theme.WAV"), 0);
  EXPECT_EQ(PlayMusic("theme.ogg"), 0);
  EXPECT_FALSE(isStreamName("theme.WAV"));
  // ".mp3" anywhere in the name makes a stream; libsndfile reads it by content.
  EXPECT_TRUE(isStreamName("tune.mp3.bak"));
  EXPECT_NE(PlayMusic("tune.mp3.bak"), 0);
  EXPECT_NE(PlayMusic("song.mod"), 0);
  EXPECT_NE(PlayMusic("song.mid"), 0);
  for (const char* text : {"a.raw", "a.wav", "a.mp2", "a.mp3", "a.wma", "a.asf", "x.wavy"}) {
    EXPECT_TRUE(isStreamName(text)) << text;
  }
  for (const char* text : {"a.WAV", "a.ogg", "a.mid", "wav", "a.flac"}) EXPECT_FALSE(isStreamName(text)) << text;
}

// A name whose load failed is not remembered, so the file created afterwards loads on the next
// call.
TEST_F(AudioModuleTest, AFailedMusicLoadIsTriedAgainNextTime) {
  EXPECT_EQ(PlayMusic("later.wav"), 0);
  std::filesystem::copy_file("long.wav", "later.wav");
  EXPECT_NE(PlayMusic("later.wav"), 0);
}

// A song channel starts at master volume 256. ChannelVolume 0.5 sets it to 127, while pitch and
// pan leave it unchanged. Playing the same song again restarts it, as the matching renders show,
// and pausing silences it.
TEST_F(AudioModuleTest, SongChannelsTakeVolumeAsMasterVolumeAndIgnorePitchAndPan) {
  ASSERT_TRUE(tarn::testing::makeSongs("."));
  const int song = PlayMusic("song.mod");
  ASSERT_NE(song, 0);
  auto* channel = reinterpret_cast<SongChannel*>(static_cast<std::uintptr_t>(song));
  EXPECT_EQ(library().songMasterVolume(channel->song()), 256);
  ChannelVolume(song, 0.5f);
  EXPECT_EQ(library().songMasterVolume(channel->song()), 127);
  ChannelPitch(song, 8000);
  ChannelPan(song, -1.0f);
  EXPECT_EQ(library().songMasterVolume(channel->song()), 127);
  EXPECT_EQ(ChannelPlaying(song), 1);
  const Stereo first = render(4000);
  EXPECT_EQ(PlayMusic("song.mod"), song);
  const Stereo again = render(4000);
  EXPECT_EQ(again.frames, first.frames);
  PauseChannel(song);
  EXPECT_TRUE(render(1000).silent(0, 1000));
  ResumeChannel(song);
  StopChannel(song);
  EXPECT_EQ(ChannelPlaying(song), 0);
}

// Modes 1, 2 and 3 map to their own play modes, and any other number falls back to stopping after
// the track. Every call returns the device's single CD channel.
TEST_F(AudioModuleTest, PlayCdTrackMapsTheModeAndAlwaysGivesTheCdChannel) {
  struct ModeCase {
    int mode;
    soundlib::CdPlayMode want;
  };
  const ModeCase cases[] = {
      {1, soundlib::CdPlayMode::stopAfterTrack}, {2, soundlib::CdPlayMode::repeatTrack},
      {3, soundlib::CdPlayMode::continueDisc},   {7, soundlib::CdPlayMode::stopAfterTrack},
      {0, soundlib::CdPlayMode::stopAfterTrack}, {-2, soundlib::CdPlayMode::stopAfterTrack},
  };
  const int cd = static_cast<int>(reinterpret_cast<std::uintptr_t>(device_->cdChannel()));
  for (const ModeCase& c : cases) {
    EXPECT_EQ(PlayCDTrack(2, c.mode), cd);
    EXPECT_EQ(library().cdInfo().mode, c.want) << c.mode;
  }
  // No track files here: silence, and the CD still reports playing.
  EXPECT_FALSE(library().cdInfo().playing);
  EXPECT_EQ(ChannelPlaying(cd), 1);
  EXPECT_TRUE(render(1000).silent(0, 1000));
}

// Track 2 is 1000 frames of the constant 3000, played in repeat mode, so frame 2500 still lies
// inside a repeat. Volume 0.5 (127) gives 3000 * 127 / 255, about 1494, on the right side. Pitch
// and pan leave that level as it is.
TEST_F(AudioModuleTest, TheCdChannelPlaysTrackFiles) {
  std::filesystem::create_directories("cdaudio");
  ASSERT_TRUE(tarn::testing::writeWav("cdaudio/track02.wav", 44100, 1, std::vector<std::int16_t>(1000, 3000)));
  const int cd = PlayCDTrack(2, 2);
  EXPECT_TRUE(library().cdInfo().playing);
  ChannelVolume(cd, 0.5f);
  EXPECT_EQ(library().cdInfo().volume, 127);
  ChannelPitch(cd, 100);
  ChannelPan(cd, 1.0f);
  EXPECT_NEAR(render(3000).at(2500, 1), 3000 * 127 / 255, 1);
  PauseChannel(cd);
  EXPECT_TRUE(library().cdInfo().paused);
  ResumeChannel(cd);
  StopChannel(cd);
  EXPECT_FALSE(library().cdInfo().playing);
  EXPECT_EQ(ChannelPlaying(cd), 1);
  // A new track plays even after a pause.
  PauseChannel(cd);
  PlayCDTrack(2, 1);
  EXPECT_FALSE(library().cdInfo().paused);
  EXPECT_FALSE(render(500).silent(0, 500));
}

// Suspending the host pauses the program only; the channel keeps sounding and stays unpaused.
TEST_F(AudioModuleTest, SoundGoesOnWhileTheProgramIsPaused) {
  const int channel = PlaySound(LoadSound("long.wav"));
  host_->suspend();
  EXPECT_TRUE(Host::paused());
  EXPECT_FALSE(library().channelInfo(numberOf(channel))->paused);
  EXPECT_FALSE(render(100).silent(0, 100));
  host_->resume();
  EXPECT_EQ(ChannelPlaying(channel), 1);
}

// Destroying the device clears both audioDevice and the host's pointer, with sounds, music, a song
// and the CD still live. A new device then loads sounds, and TearDown destroys that one.
TEST_F(AudioModuleTest, ClosingTheDeviceFreesEverythingAndAnotherOpens) {
  ASSERT_TRUE(tarn::testing::makeSongs("."));
  LoadSound("long.wav");
  PlaySound(LoadSound("short.wav"));
  PlayMusic("long.wav");
  PlayMusic("song.mid");
  PlayCDTrack(2, 1);
  audio_destroy();
  EXPECT_EQ(audioDevice(), nullptr);
  EXPECT_EQ(host_->audio(), nullptr);
  ASSERT_TRUE(audio_create());
  device_ = audioDevice();
  ASSERT_NE(device_, nullptr);
  EXPECT_NE(LoadSound("short.wav"), 0);
}

// A second audio_create still reports success but leaves audioDevice null while the host keeps the
// first device. The commands then give 0.
TEST_F(AudioModuleTest, ASecondDeviceIsNotMadeWhileOneExists) {
  SoundDevice* first = device_;
  ASSERT_TRUE(audio_create());
  EXPECT_EQ(audioDevice(), nullptr);
  EXPECT_EQ(LoadSound("short.wav"), 0);
  EXPECT_EQ(PlayMusic("long.wav"), 0);
  EXPECT_EQ(PlayCDTrack(2, 1), 0);
  EXPECT_EQ(host_->audio(), first);
}

// With no Host made, audio_create makes no device; every command gives 0, and the strings passed
// in are still released.
TEST(AudioModuleWithoutHost, CommandsGiveZeroAndDoNothing) {
  resetStrings();
  ASSERT_TRUE(audio_create());
  EXPECT_EQ(audioDevice(), nullptr);
  EXPECT_EQ(LoadSound("anything.wav"), 0);
  EXPECT_EQ(PlaySound(0), 0);
  EXPECT_EQ(PlayMusic("anything.wav"), 0);
  EXPECT_EQ(PlayCDTrack(2, 1), 0);
  EXPECT_EQ(ChannelPlaying(5), 0);
  FreeSound(5);
  StopChannel(5);
  EXPECT_EQ(activeStrings, 0);
  audio_destroy();
  freeAllStrings();
}

}  // namespace
}  // namespace tarn
