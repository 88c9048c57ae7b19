// The audio device: sounds, channel recycling, the music cache and the CD.
#include "audio/audio_device.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace tarn {

int truncateToInt(double exact) {
  if (std::isnan(exact)) return 0;
  // int's maximum converts to double exactly, so any value at or past it saturates before the
  // cast.
  if (exact >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (exact <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(exact);
}

bool isStreamName(const std::string& name) {
  static constexpr std::array<std::string_view, 6> kStreamTexts = {".raw", ".wav", ".mp2", ".mp3", ".wma", ".asf"};
  for (std::string_view text : kStreamTexts) {
    if (name.find(text) != std::string::npos) return true;
  }
  return false;
}

// The CD channel is adopted first, so it sits first in allChannels_ and is destroyed last.
SoundDevice::SoundDevice(std::unique_ptr<soundlib::SoundLibrary> library) : library_(std::move(library)) {
  auto cd = std::make_unique<CdChannel>(*library_);
  cdChannel_ = cd.get();
  adopt(std::move(cd));
}

SoundDevice::~SoundDevice() {
  while (!allChannels_.empty()) allChannels_.pop_back();
  channelSet_.clear();
  sampleChannels_.clear();
  musicCache_.clear();
  // Its object was just destroyed with the other channels.
  cdChannel_ = nullptr;
  while (!sounds_.empty()) freeSound(*sounds_.begin());
  // Channel and Sound teardown calls into the library, so it is closed only after them.
  library_.reset();
}

// allChannels_ owns the object; channelSet_ keeps the raw pointer so hasChannel can check handles.
Channel* SoundDevice::adopt(std::unique_ptr<Channel> channel) {
  Channel* raw = channel.get();
  allChannels_.push_back(std::move(channel));
  channelSet_.insert(raw);
  return raw;
}

Sound* SoundDevice::loadSound(const std::string& path) {
  soundlib::Sample* sample = library_->loadSample(path);
  if (!sample) return nullptr;
  const soundlib::SampleDefaults d = library_->sampleDefaults(sample);
  // The new Sound starts in sync, since its values were just read from the library.
  auto* sound = new Sound{this, true, d.frequencyHz, d.volume, d.pan, d.priority, sample};
  sounds_.insert(sound);
  return sound;
}

void SoundDevice::freeSound(Sound* sound) {
  const auto it = sounds_.find(sound);
  if (it == sounds_.end()) return;
  sounds_.erase(it);
  library_->freeSample(sound->sample);
  delete sound;
}

// Pushes changed defaults only when a setter cleared inSync. It reuses the first sample channel
// that has gone quiet, or makes one, so there are only as many as ever played at once.
Channel* SoundDevice::playSound(Sound& sound) {
  if (!sound.inSync) {
    library_->setSampleDefaults(sound.sample, sound.frequency, sound.volume, sound.pan, sound.priority);
    sound.inSync = true;
  }
  const int number = library_->playSample(sound.sample);
  if (number < 0) return nullptr;
  SampleChannel* channel = nullptr;
  for (SampleChannel* candidate : sampleChannels_) {
    if (!candidate->isPlaying()) {
      channel = candidate;
      break;
    }
  }
  if (!channel) {
    auto made = std::make_unique<SampleChannel>(*library_);
    channel = made.get();
    sampleChannels_.push_back(channel);
    adopt(std::move(made));
  }
  channel->number = number;
  return channel;
}

// Music is cached by name: a second request restarts the same channel. A failed load is not
// cached, so it is retried next time.
Channel* SoundDevice::playMusic(const std::string& name, const std::string& path) {
  if (const auto cached = musicCache_.find(name); cached != musicCache_.end()) {
    cached->second->restart();
    return cached->second;
  }
  Channel* channel = nullptr;
  if (!isStreamName(name)) {
    soundlib::Song* song = library_->loadSong(path);
    if (!song) return nullptr;
    channel = adopt(std::make_unique<SongChannel>(*library_, song));
    library_->playSong(song);
  } else {
    soundlib::Stream* stream = library_->openStream(path);
    if (!stream) return nullptr;
    auto made = std::make_unique<StreamChannel>(*library_, stream);
    made->number = library_->playStream(stream);
    channel = adopt(std::move(made));
  }
  musicCache_.emplace(name, channel);
  return channel;
}

Channel* SoundDevice::playCdTrack(int track, int mode) {
  library_->stopCd();
  // Mode 2 repeats the track, 3 plays on through the disc, and any other mode stops after the
  // track.
  soundlib::CdPlayMode libraryMode = soundlib::CdPlayMode::stopAfterTrack;
  if (mode == 2) libraryMode = soundlib::CdPlayMode::repeatTrack;
  if (mode == 3) libraryMode = soundlib::CdPlayMode::continueDisc;
  library_->setCdPlayMode(libraryMode);
  library_->playCdTrack(track);
  return cdChannel_;
}

}  // namespace tarn
