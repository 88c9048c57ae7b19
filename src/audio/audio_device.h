// The audio device of a run and the objects programs hold handles to: loaded
// sounds and the channels that playback hands out. The device sits on the
// sound library (soundlib/), which does the mixing and decoding; this layer
// keeps the program-facing rules: sound defaults pushed lazily, sample
// channel objects recycled, music cached by file name, one CD channel.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/soundlib/sound_library.h"
#include "host/devices.h"

namespace tarn {

// Converts an exactly computed scaled argument toward zero, as the volume and
// pan conversions need: 0.5 * 255 gives 127, (0 + 1) * 127.5 gives 127.
// Values beyond the integer range saturate and NaN gives 0, so no argument
// can make the conversion undefined.
int truncateToInt(double exact);
inline int scaledVolume(float volume) { return truncateToInt(static_cast<double>(volume) * 255.0); }
inline int scaledPan(float pan) { return truncateToInt((static_cast<double>(pan) + 1.0) * 127.5); }

class SoundDevice;

// A sample loaded whole, with the defaults its next playback starts with.
struct Sound {
  SoundDevice* device;
  bool inSync;  // the library's sample defaults equal the four below
  int frequency;
  int volume;
  int pan;
  int priority;
  soundlib::Sample* sample;
};

// What a program's channel handle drives: a played sound, a music stream, a
// song or the CD.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void stop() = 0;
  virtual void setPaused(bool paused) = 0;
  virtual void setPitch(int hz) = 0;
  virtual void setVolume(float volume) = 0;
  virtual void setPan(float pan) = 0;
  virtual bool isPlaying() = 0;
  // Music only: plays again from the beginning.
  virtual void restart() {}
};

class SampleChannel final : public Channel {
 public:
  explicit SampleChannel(soundlib::SoundLibrary& library) : library_(library) {}
  void stop() override { library_.stopChannel(number); }
  void setPaused(bool paused) override { library_.setChannelPaused(number, paused); }
  void setPitch(int hz) override { library_.setChannelFrequency(number, hz); }
  void setVolume(float volume) override { library_.setChannelVolume(number, scaledVolume(volume)); }
  void setPan(float pan) override { library_.setChannelPan(number, scaledPan(pan)); }
  bool isPlaying() override { return library_.channelPlaying(number); }

  int number = -1;  // the library channel of the latest sound handed to it

 private:
  soundlib::SoundLibrary& library_;
};

class StreamChannel final : public Channel {
 public:
  StreamChannel(soundlib::SoundLibrary& library, soundlib::Stream* stream) : library_(library), stream_(stream) {}
  ~StreamChannel() override { library_.closeStream(stream_); }
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;

  void stop() override {
    library_.stopStream(stream_);
    number = -1;
  }
  void setPaused(bool paused) override { library_.setStreamPaused(stream_, paused); }
  void setPitch(int hz) override { library_.setChannelFrequency(number, hz); }
  void setVolume(float volume) override { library_.setChannelVolume(number, scaledVolume(volume)); }
  void setPan(float pan) override { library_.setChannelPan(number, scaledPan(pan)); }
  bool isPlaying() override { return library_.channelPlaying(number); }
  void restart() override {
    stop();
    number = library_.playStream(stream_);
  }

  int number = -1;

 private:
  soundlib::SoundLibrary& library_;
  soundlib::Stream* stream_;
};

class SongChannel final : public Channel {
 public:
  SongChannel(soundlib::SoundLibrary& library, soundlib::Song* song) : library_(library), song_(song) {}
  ~SongChannel() override { library_.freeSong(song_); }
  SongChannel(const SongChannel&) = delete;
  SongChannel& operator=(const SongChannel&) = delete;

  void stop() override { library_.stopSong(song_); }
  void setPaused(bool paused) override { library_.setSongPaused(song_, paused); }
  void setPitch(int) override {}
  void setVolume(float volume) override { library_.setSongMasterVolume(song_, scaledVolume(volume)); }
  void setPan(float) override {}
  bool isPlaying() override { return library_.songPlaying(song_); }
  void restart() override { library_.playSong(song_); }

  soundlib::Song* song() const { return song_; }

 private:
  soundlib::SoundLibrary& library_;
  soundlib::Song* song_;
};

class CdChannel final : public Channel {
 public:
  explicit CdChannel(soundlib::SoundLibrary& library) : library_(library) {}
  void stop() override { library_.stopCd(); }
  void setPaused(bool paused) override { library_.setCdPaused(paused); }
  void setPitch(int) override {}
  void setVolume(float volume) override { library_.setCdVolume(scaledVolume(volume)); }
  void setPan(float) override {}
  // A disc keeps spinning whether or not a track sounds.
  bool isPlaying() override { return true; }

 private:
  soundlib::SoundLibrary& library_;
};

// The one AudioDevice of a run. It owns every Sound and every Channel.
class SoundDevice final : public AudioDevice {
 public:
  explicit SoundDevice(std::unique_ptr<soundlib::SoundLibrary> library);
  // Deletes the channels from the last made to the first, frees the sounds
  // left, and closes the library last.
  ~SoundDevice() override;
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Sounds, music and CD audio go on playing while the program is paused.
  void pause() override {}
  void resume() override {}

  soundlib::SoundLibrary& library() { return *library_; }

  // Null when the file is not a sound.
  Sound* loadSound(const std::string& path);
  bool hasSound(Sound* sound) const { return sounds_.count(sound) != 0; }
  // Sounds not in the set are ignored.
  void freeSound(Sound* sound);
  Channel* playSound(Sound& sound);
  // name is the program's text: the cache key and the stream-or-song test
  // use it as given; path is the file it names.
  Channel* playMusic(const std::string& name, const std::string& path);
  Channel* playCdTrack(int track, int mode);
  bool hasChannel(const Channel* channel) const { return channelSet_.count(channel) != 0; }
  CdChannel* cdChannel() const { return cdChannel_; }
  std::size_t sampleChannelCount() const { return sampleChannels_.size(); }

 private:
  Channel* adopt(std::unique_ptr<Channel> channel);

  std::unique_ptr<soundlib::SoundLibrary> library_;
  std::set<Sound*> sounds_;
  std::vector<SampleChannel*> sampleChannels_;
  std::vector<std::unique_ptr<Channel>> allChannels_;
  std::set<const Channel*> channelSet_;
  std::map<std::string, Channel*> musicCache_;
  CdChannel* cdChannel_ = nullptr;
};

// Whether PlayMusic streams the file (true) or loads it as a song: it
// streams names that contain ".raw", ".wav", ".mp2", ".mp3", ".wma" or ".asf",
// exactly so, in any position.
bool isStreamName(const std::string& name);

}  // namespace tarn
