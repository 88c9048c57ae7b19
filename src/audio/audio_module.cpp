// The audio module: sounds, channels, music and CD audio. Handles given to
// programs are object addresses; every handle a command receives is checked
// against the device's own sets before it is used, so a freed, foreign or
// made-up handle is refused (with "Sound does not exist" in debug mode for
// sounds) instead of being followed.
#include "audio/audio_module.h"

#include <cstdint>

#include "basic/str.h"
#include "core/load_report.h"
#include "core/error.h"
#include "core/module_entries.h"
#include "host/host.h"
#include "platform/sdl/sdl_audio.h"
#include "storage/paths.h"

namespace tarn {

namespace {

SoundDevice* gDevice = nullptr;
std::function<std::unique_ptr<soundlib::AudioOutput>()> gMakeOutput;

template <typename T>
T* fromHandle(int handle) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}
int toHandle(const void* object) {
  return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)));
}

// The sound a handle names, or null (an error in debug mode).
Sound* soundOf(int handle) {
  Sound* sound = fromHandle<Sound>(handle);
  if (gDevice && gDevice->hasSound(sound)) return sound;
  if (debugFlag) raiseMissing("Sound does not exist", handle);
  return nullptr;
}

Channel* channelOf(int handle) {
  Channel* channel = fromHandle<Channel>(handle);
  return handle != 0 && gDevice && gDevice->hasChannel(channel) ? channel : nullptr;
}

int LoadSound(tnStr* filename) {
  const std::string name = takeString(filename);
  if (!gDevice) return 0;
  const int sound = toHandle(gDevice->loadSound(nativePath(name)));
  if (!sound) reportFailedLoad("LoadSound", name, "a sound");
  return sound;
}

void FreeSound(int sound) {
  if (gDevice) gDevice->freeSound(fromHandle<Sound>(sound));
}

void LoopSound(int sound) {
  if (Sound* s = soundOf(sound)) gDevice->library().setSampleLoopMode(s->sample, soundlib::LoopMode::normal);
}

void SoundPitch(int sound, int pitch) {
  if (Sound* s = soundOf(sound)) {
    s->frequency = pitch;
    s->inSync = false;
  }
}

void SoundVolume(int sound, float volume) {
  if (Sound* s = soundOf(sound)) {
    s->volume = scaledVolume(volume);
    s->inSync = false;
  }
}

void SoundPan(int sound, float pan) {
  if (Sound* s = soundOf(sound)) {
    s->pan = scaledPan(pan);
    s->inSync = false;
  }
}

int PlaySound(int sound) {
  Sound* s = soundOf(sound);
  return s ? toHandle(gDevice->playSound(*s)) : 0;
}

int PlayMusic(tnStr* midifile) {
  const std::string name = takeString(midifile);
  if (!gDevice) return 0;
  const int channel = toHandle(gDevice->playMusic(name, nativePath(name)));
  if (!channel) reportFailedLoad("PlayMusic", name, "music");
  return channel;
}

int PlayCDTrack(int track, int mode) { return gDevice ? toHandle(gDevice->playCdTrack(track, mode)) : 0; }

void StopChannel(int channel) {
  if (Channel* c = channelOf(channel)) c->stop();
}

void PauseChannel(int channel) {
  if (Channel* c = channelOf(channel)) c->setPaused(true);
}

void ResumeChannel(int channel) {
  if (Channel* c = channelOf(channel)) c->setPaused(false);
}

void ChannelPitch(int channel, int pitch) {
  if (Channel* c = channelOf(channel)) c->setPitch(pitch);
}

void ChannelVolume(int channel, float volume) {
  if (Channel* c = channelOf(channel)) c->setVolume(volume);
}

void ChannelPan(int channel, float pan) {
  if (Channel* c = channelOf(channel)) c->setPan(pan);
}

int ChannelPlaying(int channel) {
  Channel* c = channelOf(channel);
  return c && c->isPlaying() ? 1 : 0;
}

const SymbolEntry kSymbols[] = {
    TN_ENTRY("%LoadSound$filename", LoadSound),
    TN_ENTRY("FreeSound%sound", FreeSound),
    TN_ENTRY("LoopSound%sound", LoopSound),
    TN_ENTRY("SoundPitch%sound%pitch", SoundPitch),
    TN_ENTRY("SoundVolume%sound#volume", SoundVolume),
    TN_ENTRY("SoundPan%sound#pan", SoundPan),
    TN_ENTRY("%PlaySound%sound", PlaySound),
    TN_ENTRY("%PlayMusic$midifile", PlayMusic),
    TN_ENTRY("%PlayCDTrack%track%mode=1", PlayCDTrack),
    TN_ENTRY("StopChannel%channel", StopChannel),
    TN_ENTRY("PauseChannel%channel", PauseChannel),
    TN_ENTRY("ResumeChannel%channel", ResumeChannel),
    TN_ENTRY("ChannelPitch%channel%pitch", ChannelPitch),
    TN_ENTRY("ChannelVolume%channel#volume", ChannelVolume),
    TN_ENTRY("ChannelPan%channel#pan", ChannelPan),
    TN_ENTRY("%ChannelPlaying%channel", ChannelPlaying),
};

std::unique_ptr<soundlib::AudioOutput> makeOutput() { return gMakeOutput ? gMakeOutput() : makeSdlAudioOutput(); }

}  // namespace

SoundDevice* audioDevice() { return gDevice; }

void setAudioOutputMaker(std::function<std::unique_ptr<soundlib::AudioOutput>()> maker) {
  gMakeOutput = std::move(maker);
}

}  // namespace tarn

// The device comes from the host's audio slot; without a host, or with the
// slot already taken, the module runs without one and its commands give 0.
bool audio_create() {
  using namespace tarn;
  gDevice = nullptr;
  if (Host* host = currentHost()) {
    AudioDevice* device = host->openAudio(
        [] { return std::make_unique<SoundDevice>(std::make_unique<soundlib::SoundLibrary>(makeOutput())); });
    gDevice = static_cast<SoundDevice*>(device);
  }
  return true;
}

void audio_destroy() {
  using namespace tarn;
  if (gDevice) {
    if (Host* host = currentHost()) host->closeAudio(gDevice);
  }
  gDevice = nullptr;
}

std::span<const tarn::SymbolEntry> audio_symbols() { return tarn::kSymbols; }
