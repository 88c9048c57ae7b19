// Songs that last no time, MIDI files read event by event, and the feeder's
// end: a song of no length is silence that ends at once (and never keeps the
// feeder thread), SMPTE timing and tracks without an end play for their
// length, damaged event data is refused, and a decoder that never returns
// does not hold up the end of the run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "audio/audio_test_support.h"
#include "audio/soundlib/feed.h"
#include "audio/soundlib/midi_file.h"
#include "audio/soundlib/sound_library.h"

namespace tarn::soundlib {
namespace {

using tarn::testing::Stereo;
using tarn::testing::TempDir;
using tarn::testing::render;

std::string be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(std::uint32_t v) { return be16(static_cast<int>(v >> 16)) + be16(static_cast<int>(v & 0xFFFF)); }
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}
std::string header(int format, int tracks, int division) {
  return "MThd" + be32(6) + be16(format) + be16(tracks) + be16(division);
}
std::string track(const std::string& events) { return "MTrk" + be32(static_cast<std::uint32_t>(events.size())) + events; }
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
// A standard MIDI file in the data chunk of a RIFF RMID file.
std::string rmid(const std::string& smf) {
  const std::string body = "RMID" + std::string("data") + le32(static_cast<std::uint32_t>(smf.size())) + smf;
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}
std::vector<unsigned char> asVector(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});
// A program change and a note that begin and end at tick 0.
const std::string kNoteAtOnce = bytes({0x00, 0xC0, 0x50, 0x00, 0x90, 0x45, 0x7F, 0x00, 0x80, 0x45, 0x40});
// 25 frames a second, 40 ticks a frame: 1000 ticks a second.
constexpr int kSmpte25 = 0xE728;

struct TimelessSong {
  const char* name;
  std::string file;
};

const TimelessSong kTimelessSongs[] = {
    {"end_only", header(0, 1, 96) + track(kEnd)},
    {"empty_track", header(0, 1, 96) + track("")},
    {"no_end_of_track", header(0, 1, 96) + track(kNoteAtOnce)},
    {"notes_then_end", header(0, 1, 96) + track(kNoteAtOnce + kEnd)},
    {"smpte_end_only", header(0, 1, kSmpte25) + track(kEnd)},
    {"smpte_no_end", header(0, 1, kSmpte25) + track(kNoteAtOnce)},
    {"two_tracks", header(1, 2, 480) + track(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + kEnd) + track("")},
    {"riff_rmid", rmid(header(0, 1, 96) + track(kEnd))},
};

class TimelessSongs : public ::testing::TestWithParam<TimelessSong> {};

TEST_P(TimelessSongs, AreSilenceThatEndsAtOnce) {
  TempDir dir;
  tarn::testing::writeBytes(dir.file("song.mid"), GetParam().file);
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Song* song = library.loadSong(dir.file("song.mid"));
  ASSERT_NE(song, nullptr);
  for (int round = 0; round < 2; ++round) {
    library.playSong(song);
    const Stereo out = render(library, 4096);
    EXPECT_TRUE(out.silent(0, 4096)) << "round " << round;
    EXPECT_FALSE(library.songPlaying(song)) << "round " << round;
  }
  // Music after it still plays: the feeder was not kept by the song.
  ASSERT_TRUE(tarn::testing::writeWav(dir.file("s.wav"), kMixRateHz, 1, std::vector<std::int16_t>(1000, 3000)));
  Stream* stream = library.openStream(dir.file("s.wav"));
  const int channel = library.playStream(stream);
  const Stereo after = render(library, 2000);
  EXPECT_EQ(after.at(999, 0), 3000);
  EXPECT_TRUE(after.silent(1000, 2000));
  EXPECT_FALSE(library.channelPlaying(channel));
}

INSTANTIATE_TEST_SUITE_P(Midi, TimelessSongs, ::testing::ValuesIn(kTimelessSongs),
                         [](const auto& info) { return std::string(info.param.name); });

// A note from tick 0 to half the song's length, in a song that lasts length
// ticks (the end-of-track event, or the note's end when there is none).
void expectToneThenLoop(const std::string& file, double noteSeconds, double cycleSeconds) {
  TempDir dir;
  tarn::testing::writeBytes(dir.file("song.mid"), file);
  SoundLibrary library(nullptr, SoundLibrary::Options{});
  Song* song = library.loadSong(dir.file("song.mid"));
  ASSERT_NE(song, nullptr);
  library.playSong(song);
  const Stereo out = render(library, static_cast<int>(kMixRateHz * (cycleSeconds * 2 + 0.2)));
  const int start = out.firstLoud(0, 300.0);
  EXPECT_NEAR(start, 0, 0.03 * kMixRateHz);
  const int end = out.firstQuiet(start, 30.0);
  EXPECT_GT(end, (noteSeconds - 0.05) * kMixRateHz);
  const int again = out.firstLoud(end, 300.0);
  EXPECT_NEAR(again, cycleSeconds * kMixRateHz, 0.03 * kMixRateHz);
  EXPECT_TRUE(library.songPlaying(song));
}

std::string note(int delta, int on, int key) {
  std::string out;
  for (int shift = 21; shift > 0; shift -= 7) {
    if (delta >> shift) out.push_back(static_cast<char>(0x80 | ((delta >> shift) & 0x7F)));
  }
  out.push_back(static_cast<char>(delta & 0x7F));
  return out + bytes({on ? 0x90 : 0x80, key, on ? 0x7F : 0x40});
}

TEST(MidiTiming, SmpteTimingPlaysInSeconds) {
  // 1000 ticks a second: the note lasts 0.5 s, the track ends at 1 s. Tempo
  // events mean nothing under SMPTE timing and change nothing.
  const std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00, 0x00, 0xC0, 0x50}) + note(0, 1, 69) +
                             note(500, 0, 69) + bytes({0x83, 0x74, 0xFF, 0x2F, 0x00});
  expectToneThenLoop(header(0, 1, kSmpte25) + track(events), 0.5, 1.0);
}

TEST(MidiTiming, ATrackWithoutItsEndLastsUntilItsLastEvent) {
  // 96 ticks a quarter note at the default 120 beats a minute: 192 ticks a
  // second. The note ends at 96 ticks, 0.5 s, and so does the song.
  const std::string events = bytes({0x00, 0xC0, 0x50}) + note(0, 1, 69) + note(96, 0, 69);
  const auto song = readMidiSong(asVector(header(0, 1, 96) + track(events)));
  ASSERT_TRUE(song.has_value());
  EXPECT_EQ(song->lengthTicks, 96u);
  expectToneThenLoop(header(0, 1, 96) + track(events + bytes({0x60, 0x90, 0x45, 0x00})), 0.45, 1.0);
}

struct LengthCase {
  const char* name;
  std::string file;
  std::uint64_t ticks;  // or ~0 for a file that is refused
};

constexpr std::uint64_t kRefused = ~std::uint64_t{0};

const LengthCase kLengthCases[] = {
    {"end_only", header(0, 1, 96) + track(kEnd), 0},
    {"end_after_a_delta", header(0, 1, 96) + track(bytes({0x81, 0x00, 0xFF, 0x2F, 0x00})), 128},
    {"longest_track_counts", header(1, 2, 96) + track(bytes({0x10, 0xFF, 0x2F, 0x00})) +
                                 track(note(0, 1, 60) + note(300, 0, 60) + kEnd), 300},
    {"running_status", header(0, 1, 96) + track(note(0, 1, 60) + bytes({0x20, 0x3C, 0x00}) + kEnd), 32},
    {"running_status_across_meta",
     header(0, 1, 96) + track(note(0, 1, 60) + bytes({0x00, 0xFF, 0x01, 0x01, 'x', 0x08, 0x3C, 0x00}) + kEnd), 8},
    {"sysex", header(0, 1, 96) + track(bytes({0x05, 0xF0, 0x03, 0x7E, 0x7F, 0xF7}) + kEnd), 5},
    {"bytes_after_the_end_are_ignored", header(0, 1, 96) + track(kEnd + bytes({0x00, 0xF3})), 0},
    {"other_chunks_are_skipped", header(0, 1, 96) + "XTRA" + be32(2) + "zz" + track(bytes({0x07}) + kEnd.substr(1)), 7},
    {"data_byte_with_high_bit", header(0, 1, 96) + track(bytes({0x00, 0x90, 0xBC, 0x40}) + kEnd), kRefused},
    {"running_status_without_a_status", header(0, 1, 96) + track(bytes({0x00, 0x3C, 0x40}) + kEnd), kRefused},
    {"event_cut_short", header(0, 1, 96) + track(bytes({0x00, 0x90, 0x3C})), kRefused},
    {"meta_longer_than_its_track", header(0, 1, 96) + track(bytes({0x00, 0xFF, 0x01, 0x09, 'x'})), kRefused},
    {"delta_of_five_bytes", header(0, 1, 96) + track(bytes({0x81, 0x81, 0x81, 0x81, 0x00}) + kEnd.substr(1)),
     kRefused},
    {"system_common_message", header(0, 1, 96) + track(bytes({0x00, 0xF2, 0x00, 0x00}) + kEnd), kRefused},
    {"division_zero", header(0, 1, 0) + track(kEnd), kRefused},
    {"smpte_of_no_known_rate", header(0, 1, 0xE028) + track(kEnd), kRefused},
    {"smpte_of_no_ticks", header(0, 1, 0xE700) + track(kEnd), kRefused},
    {"fewer_tracks_than_announced", header(1, 2, 96) + track(kEnd), kRefused},
    {"track_longer_than_the_file", header(0, 1, 96) + "MTrk" + be32(8) + kEnd, kRefused},
    {"no_tracks", header(0, 0, 96), kRefused},
    {"not_midi", "RIFF....WAVEfmt ", kRefused},
};

class MidiLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MidiLengths, AreReadFromTheEvents) {
  const auto song = readMidiSong(asVector(GetParam().file));
  if (GetParam().ticks == kRefused) {
    EXPECT_FALSE(song.has_value());
    return;
  }
  ASSERT_TRUE(song.has_value());
  EXPECT_EQ(song->lengthTicks, GetParam().ticks);
  // What is written out reads back the same, in its plain form.
  const auto again = readMidiSong(song->smf);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->lengthTicks, song->lengthTicks);
  EXPECT_EQ(again->smf, song->smf);
}

INSTANTIATE_TEST_SUITE_P(Midi, MidiLengths, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MidiFile, IsWrittenOutWithEveryStatusAndOneEndPerTrack) {
  const auto song = readMidiSong(asVector(
      header(0, 1, 96) + track(note(0, 1, 60) + bytes({0x20, 0x3C, 0x00}))));
  ASSERT_TRUE(song.has_value());
  EXPECT_EQ(std::string(song->smf.begin(), song->smf.end()),
            header(0, 1, 96) + track(bytes({0x00, 0x90, 0x3C, 0x7F, 0x20, 0x90, 0x3C, 0x00}) + kEnd));
  // SMPTE: one second's ticks a quarter note, and a tempo of one second.
  const auto smpte = readMidiSong(asVector(header(0, 1, 0xE350) + track(kEnd)));
  ASSERT_TRUE(smpte.has_value());
  EXPECT_EQ(std::string(smpte->smf.begin(), smpte->smf.end()),
            header(0, 1, 30 * 80) + track(bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x46, 0x28}) + kEnd));
}

// A decoder whose read never returns until the test lets it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};

class StuckDecoder final : public Decoder {
 public:
  explicit StuckDecoder(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  int channels() const override { return 2; }
  int rateHz() const override { return kMixRateHz; }
  int read(float*, int) override {
    std::unique_lock lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [this] { return gate_->open; });
    return 0;
  }
  bool rewind() override { return true; }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(Feeder, EndsWithoutWaitingForADecoderThatNeverReturns) {
  auto gate = std::make_shared<Gate>();
  {
    Feeder feeder(std::chrono::milliseconds(50));
    feeder.add(std::make_shared<Feed>(std::make_unique<StuckDecoder>(gate)));
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->entered; });
  }
  // The feeder is gone while its thread is still in the decoder; let the
  // thread finish now.
  std::lock_guard lock(gate->mutex);
  gate->open = true;
  gate->changed.notify_all();
}

}  // namespace
}  // namespace tarn::soundlib
