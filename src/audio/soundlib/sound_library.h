// The sound library: everything the audio device plays goes through here.
// A software mixer at 44100 Hz in stereo with 32 voices, decoded samples,
// streams decoded while they play, songs (tracker modules and MIDI) and CD
// audio played from track files. The operations and their value ranges are
// the ones the audio device needs, no more:
//
// - volume 0-255, pan 0 (left) to 255 (right) with 128 the centre, priority
//   0-255, frequency in hertz; out-of-range values are clamped;
// - channel numbers are non-negative; -1 is failure. A number names one
//   playback: once its voice has ended, been stopped or been given to another
//   sound, calls on the number do nothing and channelPlaying is false;
// - pan law: balance. The far side fades linearly; 127 and 128 both leave
//   both sides at full level, so a centred sound at volume 255 plays at unity
//   gain whether it was centred as 127 or 128;
// - the mix is summed in floats and saturated to 16 bits (no automatic gain).
//
// Threads: the program's thread calls the operations; the output device's
// thread calls render; the feeder thread decodes streams, songs and CD tracks
// ahead into rings (feed.h). One mutex guards the voices, held for one block
// of mixing at a time. Without an output the library mixes only when render
// is called: tests and benchmarks run it offline into memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/soundlib/audio_output.h"
#include "audio/soundlib/feed.h"
#include "audio/soundlib/resampler.h"

namespace tarn::soundlib {

constexpr int kMixRateHz = 44100;
constexpr int kVoiceCount = 32;
// Voices play between these rates, 1/441 of the mixing rate up to sixteen times it.
constexpr int kMinFrequencyHz = 100;
constexpr int kMaxFrequencyHz = kMixRateHz * 16;
constexpr int kMaxVolume = 255;
constexpr int kMaxPan = 255;
constexpr int kCentrePan = 128;
constexpr int kMaxPriority = 255;
constexpr int kDefaultPriority = 128;
constexpr int kMaxSongVolume = 256;

enum class LoopMode { off = 1, normal = 2 };
enum class CdPlayMode { continueDisc = 0, stopAfterTrack = 1, repeatTrack = 2 };

struct SampleDefaults {
  int frequencyHz;
  int volume;
  int pan;
  int priority;
};

// What a channel number currently plays with; for the audio device's tests
// and the benchmark.
struct ChannelInfo {
  bool paused;
  int frequencyHz;
  int volume;
  int pan;
  int priority;
};

struct CdInfo {
  bool playing;       // a track file is playing (or paused)
  bool paused;
  int volume;
  CdPlayMode mode;
  std::string file;   // the file play started with, empty for silence
};

class Sample;
class Stream;
class Song;
struct Voice;

class SoundLibrary {
 public:
  struct Options {
    // Where CD track files are looked for, in order (see cd_tracks.h).
    std::vector<std::string> cdFolders;
  };

  // Starts output at once. Without an output (null) nothing plays until the
  // caller calls render: the offline mode. An output that fails to start is
  // replaced by the clocked null output.
  explicit SoundLibrary(std::unique_ptr<AudioOutput> output);
  SoundLibrary(std::unique_ptr<AudioOutput> output, Options options);
  // Closes: stops the output, then frees every sample, stream and song.
  ~SoundLibrary();
  SoundLibrary(const SoundLibrary&) = delete;
  SoundLibrary& operator=(const SoundLibrary&) = delete;

  // Mixes count frames of interleaved 16-bit stereo. Offline, it waits for
  // streams that have not been decoded that far yet, so the result does not
  // depend on thread timing.
  void render(std::int16_t* frames, int count);
  bool offline() const { return offline_; }

  // Samples: decoded whole, not looping; defaults: the file's rate, volume
  // 255, pan 128, priority 128. Null when the file is not audio.
  Sample* loadSample(const std::string& path);
  SampleDefaults sampleDefaults(const Sample* sample) const;
  // A value of 0 or less leaves that default as it is.
  void setSampleDefaults(Sample* sample, int frequencyHz, int volume, int pan, int priority);
  // Applies to playbacks started afterwards.
  void setSampleLoopMode(Sample* sample, LoopMode mode);
  // Stops every voice playing the sample first.
  void freeSample(Sample* sample);
  // On a free voice or, when all are busy, on the voice of the lowest
  // priority and the oldest start, if that priority is not above the
  // sample's. -1 when no voice can be had.
  int playSample(Sample* sample);

  void stopChannel(int channel);
  void setChannelPaused(int channel, bool paused);
  void setChannelFrequency(int channel, int hz);
  void setChannelVolume(int channel, int volume);
  void setChannelPan(int channel, int pan);
  // True from the start until the sound ends or is stopped, paused or not.
  bool channelPlaying(int channel) const;
  std::optional<ChannelInfo> channelInfo(int channel) const;

  // Streams: decoded from the file while they play, once through. A stream
  // plays on a voice like a sample, above every sample's priority.
  Stream* openStream(const std::string& path);
  // Plays from the beginning (stopping the stream's current voice first).
  int playStream(Stream* stream);
  void stopStream(Stream* stream);
  void setStreamPaused(Stream* stream, bool paused);
  void closeStream(Stream* stream);

  // Songs: MIDI files and tracker modules (MOD, S3M, XM, IT), looping. They
  // do not take one of the 32 voices.
  Song* loadSong(const std::string& path);
  void playSong(Song* song);  // from the beginning
  void stopSong(Song* song);
  void setSongPaused(Song* song, bool paused);
  void setSongMasterVolume(Song* song, int volume);  // 0-256
  int songMasterVolume(const Song* song) const;
  bool songPlaying(const Song* song) const;
  void freeSong(Song* song);

  // CD audio from track files. Playing a track that has no file is silence.
  void playCdTrack(int track);
  void setCdPlayMode(CdPlayMode mode);
  void stopCd();
  void setCdPaused(bool paused);
  void setCdVolume(int volume);
  CdInfo cdInfo() const;

 private:
  struct CdState;

  Voice* voiceOf(int channel) const;
  int allocateVoice(int priority);
  void startVoice(Voice& voice, int channels, int frequencyHz);
  void stopVoice(Voice& voice);
  void mixBlock(float* mix, int count);
  void mixVoice(Voice& voice, float* mix, int count);
  void stopCdLocked();

  const bool offline_;
  Options options_;
  std::unique_ptr<AudioOutput> output_;
  Feeder feeder_;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Voice>> voices_;
  std::uint64_t starts_ = 0;
  std::map<const Sample*, std::unique_ptr<Sample>> samples_;
  std::map<const Stream*, std::unique_ptr<Stream>> streams_;
  std::map<const Song*, std::unique_ptr<Song>> songs_;
  std::unique_ptr<CdState> cd_;
  std::vector<float> mix_;
};

}  // namespace tarn::soundlib
