// The mixer and the library's operations. See sound_library.h for the
// contract; this file is about how voices are kept and mixed.
#include "audio/soundlib/sound_library.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/soundlib/cd_tracks.h"

namespace tarn::soundlib {

namespace {

// Frames mixed under one hold of the mutex; also the longest gain ramp.
constexpr int kBlockFrames = 256;
// At the highest rate, 705600 Hz, a voice uses 16 source frames for each output frame; the
// resampler is built for that, and offline waits ask for enough source to fill a whole block at
// this step.
constexpr int kMaxStep = kMaxFrequencyHz / kMixRateHz;
// Streams outrank every sample, so effects never take the music's voice.
constexpr int kStreamPriority = kMaxPriority + 1;
// A channel number is the voice's index in the low bits and its playback
// count above them, so a number goes stale as soon as the voice is reused.
constexpr int kIndexBits = 5;
static_assert((1 << kIndexBits) >= kVoiceCount);
// Generations run from 1 to 2^26 - 1, so a generation shifted left by 5 bits, plus a 5-bit index,
// fits in 31 bits and a channel number is never negative.
constexpr std::uint32_t kMaxGeneration = (std::uint32_t{1} << (31 - kIndexBits)) - 1;
// Offline mixing waits this long at most for the feeder; it only runs out
// when a decoder hangs, and then the block is mixed without the stream.
constexpr auto kOfflineWait = std::chrono::seconds(5);

// Fixed-point step in Resampler's fraction bits: 44100 Hz gives exactly one whole (one source
// frame per output frame), 22050 Hz gives one half, and 88200 Hz gives two.
std::uint64_t stepFor(int frequencyHz) {
  return (static_cast<std::uint64_t>(frequencyHz) << Resampler::kFractionBits) / kMixRateHz;
}

// Balance law: the far side fades linearly, the near side stays whole.
float leftGain(int pan) { return pan <= kCentrePan ? 1.0f : static_cast<float>(kMaxPan - pan) / 127.0f; }
// Both 127 and 128 leave both sides at 1.0. Pan 64 gives a right gain of 64/127 ≈ 0.504 and a left
// gain of 1; pan 192 gives a left gain of 63/127 ≈ 0.496 and a right gain of 1.
float rightGain(int pan) { return pan >= kCentrePan - 1 ? 1.0f : static_cast<float>(pan) / 127.0f; }

std::int16_t toInt16(float v) {
  // Clamping before rounding keeps the value inside int16: a full-scale 1.0 becomes 32768, is
  // clamped to 32767, and then rounds to itself.
  const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace

// One playback slot. The 32 pooled voices, each Song's own voice and the CD voice all use this
// type, and mixVoice treats them all the same way.
struct Voice {
  enum class Kind { sample, stream, song, cd };

  // The resampler is sized for one block of output at the largest step, the most a single mixVoice
  // pass can ask of it.
  Voice() : resampler(kBlockFrames, kMaxStep) {}

  bool active = false;
  bool paused = false;
  Kind kind = Kind::sample;
  // Compared with the upper bits of a channel number in voiceOf; allocateVoice changes it each
  // time the voice is reused.
  std::uint32_t generation = 0;
  int priority = 0;
  // Taken from starts_ when the voice is allocated; among busy voices of equal priority, the
  // lowest value is taken first.
  std::uint64_t startOrder = 0;
  int frequencyHz = kMixRateHz;
  int volume = kMaxVolume;
  int pan = kCentrePan;
  // Songs use 1/256 and every other kind uses 1/255, so each kind's maximum volume mixes at a
  // level of 1.0.
  float volumeScale = 1.0f / kMaxVolume;
  // The gains last mixed with; changes ramp from them over one block.
  float gainLeft = 0.0f;
  float gainRight = 0.0f;
  // Cleared by startVoice, so the first block after a start jumps to its gains instead of ramping
  // from the previous playback's gains.
  bool rampFromCurrent = false;

  // Samples read from pcm starting at cursor; streams, songs and the CD read from feed. mixVoice
  // uses feed whenever it is set.
  std::shared_ptr<const Pcm> pcm;
  bool loop = false;
  std::size_t cursor = 0;
  std::shared_ptr<Feed> feed;
  // The Sample or Stream that started the voice; freeSample, closeStream and the stream controls
  // use it to find their voices.
  const void* owner = nullptr;
  Resampler resampler;
};

class Sample {
 public:
  std::shared_ptr<const Pcm> pcm;
  SampleDefaults defaults{};
  LoopMode loop = LoopMode::off;
};

class Stream {
 public:
  std::shared_ptr<Feed> feed;
  // The number from the last playStream, or -1; after the voice is reused, voiceOf turns this
  // stale number into null.
  int channel = -1;
  bool played = false;
};

class Song {
 public:
  std::shared_ptr<Feed> feed;
  // Kept outside the pool, so allocateVoice can never take it and its generation is never used.
  Voice voice;
  int masterVolume = kMaxSongVolume;
  bool played = false;
};

struct SoundLibrary::CdState {
  Voice voice;
  std::shared_ptr<Feed> feed;
  // Shared with the decoder that openCdTracks makes, and written by setCdPlayMode without the
  // mutex, so it is atomic.
  std::shared_ptr<std::atomic<int>> mode =
      std::make_shared<std::atomic<int>>(static_cast<int>(CdPlayMode::stopAfterTrack));
  int volume = kMaxVolume;
  bool paused = false;
  std::string file;
};

SoundLibrary::SoundLibrary(std::unique_ptr<AudioOutput> output)
    : SoundLibrary(std::move(output), Options{defaultCdFolders()}) {}

SoundLibrary::SoundLibrary(std::unique_ptr<AudioOutput> output, Options options)
    : offline_(output == nullptr),
      options_(std::move(options)),
      output_(std::move(output)),
      cd_(std::make_unique<CdState>()),
      mix_(static_cast<std::size_t>(kBlockFrames) * 2) {
  // All voices exist before the output starts, because the device thread may call render right
  // away.
  for (int i = 0; i < kVoiceCount; ++i) voices_.push_back(std::make_unique<Voice>());
  if (!output_) return;
  auto render = [this](std::int16_t* frames, int count) { this->render(frames, count); };
  if (!output_->start(kMixRateHz, render)) {
    // The replacement output clocks render as a device would, so voices still advance and end.
    output_ = makeClockedNullOutput();
    output_->start(kMixRateHz, render);
  }
}

SoundLibrary::~SoundLibrary() {
  // Stopping the output first ends the render calls, so no mixing runs while the voices and feeds
  // are torn down.
  if (output_) output_->stop();
  std::lock_guard lock(mutex_);
  for (auto& voice : voices_) stopVoice(*voice);
  stopCdLocked();
  for (auto& [handle, stream] : streams_) feeder_.remove(stream->feed.get());
  for (auto& [handle, song] : songs_) feeder_.remove(song->feed.get());
  streams_.clear();
  songs_.clear();
  samples_.clear();
}

// ---- mixing ---------------------------------------------------------------

void SoundLibrary::render(std::int16_t* frames, int count) {
  for (int done = 0; done < count;) {
    // Mixes in blocks of at most 256 frames so the mutex is held briefly: a request for 600 frames
    // mixes 256, 256 and 88.
    const int n = std::min(kBlockFrames, count - done);
    {
      std::lock_guard lock(mutex_);
      mixBlock(mix_.data(), n);
    }
    // The float-to-int16 conversion runs after the lock is released.
    for (int i = 0; i < 2 * n; ++i) frames[2 * done + i] = toInt16(mix_[i]);
    done += n;
  }
}

void SoundLibrary::mixBlock(float* mix, int count) {
  std::fill_n(mix, 2 * count, 0.0f);
  for (auto& voice : voices_) mixVoice(*voice, mix, count);
  for (auto& [handle, song] : songs_) mixVoice(song->voice, mix, count);
  mixVoice(cd_->voice, mix, count);
}

void SoundLibrary::mixVoice(Voice& voice, float* mix, int count) {
  if (!voice.active || voice.paused) return;
  // At volume 255 a sample's level is 255 × 1/255 = 1.0; at volume 128 it is about 0.502.
  const float level = static_cast<float>(voice.volume) * voice.volumeScale;
  const float targetLeft = level * leftGain(voice.pan);
  const float targetRight = level * rightGain(voice.pan);
  if (!voice.rampFromCurrent) {
    voice.gainLeft = targetLeft;
    voice.gainRight = targetRight;
    voice.rampFromCurrent = true;
  }

  // Fills out with interleaved source frames and returns how many it wrote. It sets ended when a
  // non-looping source runs out.
  auto pull = [&voice](float* out, int frames, bool& ended) -> int {
    if (voice.feed) return voice.feed->pull(out, frames, ended);
    const Pcm& pcm = *voice.pcm;
    const std::size_t total = pcm.frames();
    const int channels = pcm.channels;
    constexpr float kScale = 1.0f / 32768.0f;
    int done = 0;
    while (done < frames) {
      if (voice.cursor >= total) {
        if (!voice.loop) {
          ended = true;
          break;
        }
        voice.cursor = 0;
      }
      // For example, with total 1000 and cursor 900, a request for 256 frames copies 100 frames;
      // then the cursor wraps to 0 if the voice loops, or ended is set if it does not.
      const std::size_t run = std::min<std::size_t>(frames - done, total - voice.cursor);
      const std::int16_t* from = pcm.data.data() + voice.cursor * channels;
      float* to = out + static_cast<std::size_t>(done) * channels;
      // Scales int16 into floats in [-1, 1).
      for (std::size_t i = 0; i < run * channels; ++i) to[i] = static_cast<float>(from[i]) * kScale;
      voice.cursor += run;
      done += static_cast<int>(run);
    }
    return done;
  };

  int done = 0;
  bool waited = false;
  while (done < count) {
    // Asks for the frames still missing; the resampler pulls source through pull as it needs, and
    // may return fewer frames when the source is short.
    const int made = voice.resampler.prepare(count - done, pull);
    float* out = mix + 2 * done;
    if (made > 0) {
      // Exact comparison works because the gains are assigned the targets at the end of each ramp.
      if (voice.gainLeft == targetLeft && voice.gainRight == targetRight) {
        voice.resampler.produce(made, [out, targetLeft, targetRight](int i, float l, float r) {
          out[2 * i] += l * targetLeft;
          out[2 * i + 1] += r * targetRight;
        });
      } else {
        // A change of volume or pan glides over the block instead of
        // stepping, which would click.
        float gl = voice.gainLeft;
        float gr = voice.gainRight;
        // The ramp reaches the target on the last frame: going from 0 to 1 over 256 frames, each
        // frame adds 1/256.
        const float dl = (targetLeft - gl) / static_cast<float>(made);
        const float dr = (targetRight - gr) / static_cast<float>(made);
        voice.resampler.produce(made, [&](int i, float l, float r) {
          gl += dl;
          gr += dr;
          out[2 * i] += l * gl;
          out[2 * i + 1] += r * gr;
        });
        voice.gainLeft = targetLeft;
        voice.gainRight = targetRight;
      }
      done += made;
    }
    if (voice.resampler.finished()) {
      // The voice keeps its references; the program's thread drops them when
      // it reuses or frees, so no decoder is ever destroyed while mixing.
      voice.active = false;
      return;
    }
    if (done == count) return;
    // Starved: the feeder is behind. Live output plays on without the
    // voice (it resumes where it stopped); offline mixing waits for it, and
    // gives up on the block only when a wait brought nothing.
    if (made > 0) waited = false;
    if (!offline_ || !voice.feed || waited) return;
    voice.feed->waitForData(kBlockFrames * kMaxStep + 8, kOfflineWait);
    waited = true;
  }
}

// ---- voices -----------------------------------------------------------------

Voice* SoundLibrary::voiceOf(int channel) const {
  if (channel < 0) return nullptr;
  // Channel 37 is 1<<5 | 5: voice index 5, generation 1.
  const int index = channel & ((1 << kIndexBits) - 1);
  if (index >= kVoiceCount) return nullptr;
  Voice* voice = voices_[index].get();
  return voice->generation == static_cast<std::uint32_t>(channel) >> kIndexBits ? voice : nullptr;
}

int SoundLibrary::allocateVoice(int priority) {
  int chosen = -1;
  // A free voice is always preferred, the lowest index first.
  for (int i = 0; i < kVoiceCount && chosen < 0; ++i) {
    if (!voices_[i]->active) chosen = i;
  }
  if (chosen < 0) {
    for (int i = 0; i < kVoiceCount; ++i) {
      const Voice& v = *voices_[i];
      if (chosen < 0 || v.priority < voices_[chosen]->priority ||
          (v.priority == voices_[chosen]->priority && v.startOrder < voices_[chosen]->startOrder)) {
        chosen = i;
      }
    }
    // A voice of equal priority is taken. Streams (priority 256) therefore take any sample's
    // voice, but a sample gets -1 when every voice plays a stream.
    if (voices_[chosen]->priority > priority) return -1;
  }
  Voice& voice = *voices_[chosen];
  // Drops the old playback's references on this thread while the mutex is held, so the mixer never
  // sees them half-released.
  stopVoice(voice);
  // Wraps from kMaxGeneration back to 1, so the generation stays inside the bits a channel number
  // can hold.
  voice.generation = voice.generation % kMaxGeneration + 1;
  voice.startOrder = ++starts_;
  voice.priority = priority;
  return static_cast<int>((voice.generation << kIndexBits) | static_cast<std::uint32_t>(chosen));
}

void SoundLibrary::startVoice(Voice& voice, int channels, int frequencyHz) {
  voice.active = true;
  voice.paused = false;
  voice.rampFromCurrent = false;
  voice.frequencyHz = std::clamp(frequencyHz, kMinFrequencyHz, kMaxFrequencyHz);
  // Clears the resampler's state so nothing from the previous playback leaks into the new one.
  voice.resampler.reset(channels);
  voice.resampler.setStep(stepFor(voice.frequencyHz));
}

void SoundLibrary::stopVoice(Voice& voice) {
  voice.active = false;
  voice.pcm.reset();
  voice.feed.reset();
  voice.owner = nullptr;
}

// ---- samples ----------------------------------------------------------------

Sample* SoundLibrary::loadSample(const std::string& path) {
  // The slow decode runs before the mutex is taken, so mixing is not held up.
  std::unique_ptr<Pcm> pcm = decodeWholeFile(path);
  if (!pcm) return nullptr;
  auto sample = std::make_unique<Sample>();
  sample->defaults = {pcm->rateHz, kMaxVolume, kCentrePan, kDefaultPriority};
  sample->pcm = std::move(pcm);
  Sample* handle = sample.get();
  std::lock_guard lock(mutex_);
  samples_.emplace(handle, std::move(sample));
  return handle;
}

SampleDefaults SoundLibrary::sampleDefaults(const Sample* sample) const {
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(sample);
  return it == samples_.end() ? SampleDefaults{} : it->second->defaults;
}

void SoundLibrary::setSampleDefaults(Sample* sample, int frequencyHz, int volume, int pan, int priority) {
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(sample);
  if (it == samples_.end()) return;
  SampleDefaults& d = it->second->defaults;
  // Only positive values change a default, so volume 0 or pan 0 cannot be set through this call.
  if (frequencyHz > 0) d.frequencyHz = std::clamp(frequencyHz, kMinFrequencyHz, kMaxFrequencyHz);
  if (volume > 0) d.volume = std::min(volume, kMaxVolume);
  if (pan > 0) d.pan = std::min(pan, kMaxPan);
  if (priority > 0) d.priority = std::min(priority, kMaxPriority);
}

void SoundLibrary::setSampleLoopMode(Sample* sample, LoopMode mode) {
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(sample);
  if (it != samples_.end()) it->second->loop = mode;
}

void SoundLibrary::freeSample(Sample* sample) {
  // Declared before the lock, so it is destroyed after the lock is released: the Sample is freed
  // outside the mutex.
  std::unique_ptr<Sample> owned;
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(sample);
  if (it == samples_.end()) return;
  for (auto& voice : voices_) {
    if (voice->owner == sample) stopVoice(*voice);
  }
  owned = std::move(it->second);
  samples_.erase(it);
}

int SoundLibrary::playSample(Sample* sample) {
  std::lock_guard lock(mutex_);
  const auto it = samples_.find(sample);
  if (it == samples_.end()) return -1;
  const Sample& s = *it->second;
  const int channel = allocateVoice(s.defaults.priority);
  if (channel < 0) return -1;
  // Cannot be null: the number was just issued for this voice.
  Voice& voice = *voiceOf(channel);
  voice.kind = Voice::Kind::sample;
  voice.owner = sample;
  voice.pcm = s.pcm;
  // The loop mode is read here at play time, so a change reaches only later plays.
  voice.loop = s.loop == LoopMode::normal;
  voice.cursor = 0;
  voice.volume = s.defaults.volume;
  voice.pan = s.defaults.pan;
  voice.volumeScale = 1.0f / kMaxVolume;
  startVoice(voice, s.pcm->channels, s.defaults.frequencyHz);
  return channel;
}

// ---- channels ---------------------------------------------------------------

void SoundLibrary::stopChannel(int channel) {
  std::lock_guard lock(mutex_);
  Voice* voice = voiceOf(channel);
  // Clearing active is enough to make the number stale for every call, since each call checks
  // active; the references stay until the voice is reused.
  if (voice && voice->active) voice->active = false;
}

void SoundLibrary::setChannelPaused(int channel, bool paused) {
  std::lock_guard lock(mutex_);
  Voice* voice = voiceOf(channel);
  if (voice && voice->active) voice->paused = paused;
}

void SoundLibrary::setChannelFrequency(int channel, int hz) {
  std::lock_guard lock(mutex_);
  Voice* voice = voiceOf(channel);
  if (!voice || !voice->active) return;
  voice->frequencyHz = std::clamp(hz, kMinFrequencyHz, kMaxFrequencyHz);
  // Takes effect from the next block: the pitch changes mid-play without a restart.
  voice->resampler.setStep(stepFor(voice->frequencyHz));
}

void SoundLibrary::setChannelVolume(int channel, int volume) {
  std::lock_guard lock(mutex_);
  Voice* voice = voiceOf(channel);
  if (voice && voice->active) voice->volume = std::clamp(volume, 0, kMaxVolume);
}

void SoundLibrary::setChannelPan(int channel, int pan) {
  std::lock_guard lock(mutex_);
  Voice* voice = voiceOf(channel);
  if (voice && voice->active) voice->pan = std::clamp(pan, 0, kMaxPan);
}

bool SoundLibrary::channelPlaying(int channel) const {
  std::lock_guard lock(mutex_);
  const Voice* voice = voiceOf(channel);
  return voice && voice->active;
}

std::optional<ChannelInfo> SoundLibrary::channelInfo(int channel) const {
  std::lock_guard lock(mutex_);
  const Voice* voice = voiceOf(channel);
  if (!voice || !voice->active) return std::nullopt;
  return ChannelInfo{voice->paused, voice->frequencyHz, voice->volume, voice->pan, voice->priority};
}

// ---- streams ----------------------------------------------------------------

Stream* SoundLibrary::openStream(const std::string& path) {
  // Opening the file, like adding the feed to the feeder, happens outside the mutex.
  std::unique_ptr<Decoder> decoder = openSoundFile(path);
  if (!decoder) return nullptr;
  auto stream = std::make_unique<Stream>();
  stream->feed = std::make_shared<Feed>(std::move(decoder));
  feeder_.add(stream->feed);
  Stream* handle = stream.get();
  std::lock_guard lock(mutex_);
  streams_.emplace(handle, std::move(stream));
  return handle;
}

int SoundLibrary::playStream(Stream* stream) {
  std::lock_guard lock(mutex_);
  const auto it = streams_.find(stream);
  if (it == streams_.end()) return -1;
  Stream& s = *it->second;
  // voiceOf(-1) is null, and a number whose voice has been reused is null too, so only this
  // stream's own voice is stopped.
  if (Voice* old = voiceOf(s.channel)) stopVoice(*old);
  s.channel = -1;
  // The first play finds the ring already filled from the beginning.
  if (s.played) s.feed->restart();
  s.played = true;
  // If this fails, played is already true, so the next play restarts the feed.
  const int channel = allocateVoice(kStreamPriority);
  if (channel < 0) return -1;
  Voice& voice = *voiceOf(channel);
  voice.kind = Voice::Kind::stream;
  voice.owner = stream;
  voice.feed = s.feed;
  voice.volume = kMaxVolume;
  voice.pan = kCentrePan;
  voice.volumeScale = 1.0f / kMaxVolume;
  startVoice(voice, s.feed->channels(), s.feed->rateHz());
  s.channel = channel;
  return channel;
}

void SoundLibrary::stopStream(Stream* stream) {
  std::lock_guard lock(mutex_);
  const auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  // Only clears active; closeStream is what releases the voice and the feed.
  if (Voice* voice = voiceOf(it->second->channel); voice && voice->owner == stream) voice->active = false;
}

void SoundLibrary::setStreamPaused(Stream* stream, bool paused) {
  std::lock_guard lock(mutex_);
  const auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  if (Voice* voice = voiceOf(it->second->channel); voice && voice->active && voice->owner == stream) {
    voice->paused = paused;
  }
}

void SoundLibrary::closeStream(Stream* stream) {
  std::unique_ptr<Stream> owned;
  {
    std::lock_guard lock(mutex_);
    const auto it = streams_.find(stream);
    if (it == streams_.end()) return;
    for (auto& voice : voices_) {
      if (voice->owner == stream) stopVoice(*voice);
    }
    owned = std::move(it->second);
    streams_.erase(it);
  }
  // The feed leaves the feeder only after its voices are stopped and the mutex is released; owned
  // is destroyed at the end of this function.
  feeder_.remove(owned->feed.get());
}

// ---- songs ------------------------------------------------------------------

Song* SoundLibrary::loadSong(const std::string& path) {
  std::unique_ptr<Decoder> decoder = openMidiFile(path, kMixRateHz);
  // MIDI is tried first, then the tracker formats.
  if (!decoder) decoder = openTrackerModule(path, kMixRateHz);
  if (!decoder) return nullptr;
  auto song = std::make_unique<Song>();
  song->feed = std::make_shared<Feed>(std::move(decoder));
  song->voice.kind = Voice::Kind::song;
  song->voice.volumeScale = 1.0f / kMaxSongVolume;
  feeder_.add(song->feed);
  Song* handle = song.get();
  std::lock_guard lock(mutex_);
  songs_.emplace(handle, std::move(song));
  return handle;
}

void SoundLibrary::playSong(Song* song) {
  std::lock_guard lock(mutex_);
  const auto it = songs_.find(song);
  if (it == songs_.end()) return;
  Song& s = *it->second;
  if (s.played) s.feed->restart();
  s.played = true;
  s.voice.feed = s.feed;
  s.voice.volume = s.masterVolume;
  // The song's voice is restarted in place; no pooled voice is involved, so playSong cannot fail
  // for lack of voices.
  startVoice(s.voice, s.feed->channels(), s.feed->rateHz());
}

void SoundLibrary::stopSong(Song* song) {
  std::lock_guard lock(mutex_);
  const auto it = songs_.find(song);
  // The feed stays with the feeder, so playSong can restart it later.
  if (it != songs_.end()) it->second->voice.active = false;
}

void SoundLibrary::setSongPaused(Song* song, bool paused) {
  std::lock_guard lock(mutex_);
  const auto it = songs_.find(song);
  if (it != songs_.end() && it->second->voice.active) it->second->voice.paused = paused;
}

void SoundLibrary::setSongMasterVolume(Song* song, int volume) {
  std::lock_guard lock(mutex_);
  const auto it = songs_.find(song);
  if (it == songs_.end()) return;
  it->second->masterVolume = std::clamp(volume, 0, kMaxSongVolume);
  // Applies to a playing song at once; mixVoice ramps to the new level over one block.
  it->second->voice.volume = it->second->masterVolume;
}

int SoundLibrary::songMasterVolume(const Song* song) const {
  std::lock_guard lock(mutex_);
  const auto it = songs_.find(song);
  return it == songs_.end() ? 0 : it->second->masterVolume;
}

bool SoundLibrary::songPlaying(const Song* song) const {
  std::lock_guard lock(mutex_);
  const auto it = songs_.find(song);
  return it != songs_.end() && it->second->voice.active;
}

void SoundLibrary::freeSong(Song* song) {
  std::unique_ptr<Song> owned;
  {
    std::lock_guard lock(mutex_);
    const auto it = songs_.find(song);
    if (it == songs_.end()) return;
    owned = std::move(it->second);
    // Erasing under the lock takes the song out of mixBlock before its voice and feed are
    // destroyed outside the lock.
    songs_.erase(it);
  }
  feeder_.remove(owned->feed.get());
}

// ---- CD -----------------------------------------------------------------------

void SoundLibrary::playCdTrack(int track) {
  // Finding and opening the file happens before the mixer is held up.
  std::string file;
  // Finding and opening the track, and adding its feed to the feeder, happen before the mutex is
  // taken; the mode pointer lets the decoder follow setCdPlayMode later.
  std::unique_ptr<Decoder> decoder = openCdTracks(options_.cdFolders, track, cd_->mode, kMixRateHz, &file);
  std::shared_ptr<Feed> feed = decoder ? std::make_shared<Feed>(std::move(decoder)) : nullptr;
  if (feed) feeder_.add(feed);
  std::lock_guard lock(mutex_);
  // The previous track stops even when the new one failed to open, which gives the silence the
  // header promises.
  stopCdLocked();
  cd_->paused = false;
  if (!feed) return;
  cd_->feed = feed;
  cd_->file = file;
  Voice& voice = cd_->voice;
  voice.kind = Voice::Kind::cd;
  voice.feed = feed;
  voice.volume = cd_->volume;
  voice.volumeScale = 1.0f / kMaxVolume;
  startVoice(voice, feed->channels(), feed->rateHz());
}

// No lock is needed because the mode is atomic.
void SoundLibrary::setCdPlayMode(CdPlayMode mode) { cd_->mode->store(static_cast<int>(mode)); }

void SoundLibrary::stopCd() {
  std::lock_guard lock(mutex_);
  stopCdLocked();
}

// Callers must hold mutex_; this also removes the feed from the feeder.
void SoundLibrary::stopCdLocked() {
  stopVoice(cd_->voice);
  if (cd_->feed) feeder_.remove(cd_->feed.get());
  cd_->feed.reset();
  cd_->file.clear();
}

void SoundLibrary::setCdPaused(bool paused) {
  std::lock_guard lock(mutex_);
  cd_->paused = paused;
  // The paused flag is also kept in CdState so cdInfo can report it.
  cd_->voice.paused = paused;
}

void SoundLibrary::setCdVolume(int volume) {
  std::lock_guard lock(mutex_);
  cd_->volume = std::clamp(volume, 0, kMaxVolume);
  cd_->voice.volume = cd_->volume;
}

CdInfo SoundLibrary::cdInfo() const {
  std::lock_guard lock(mutex_);
  // The file is reported only while the voice is active, so a track that has ended reports an
  // empty name.
  return CdInfo{cd_->voice.active, cd_->paused, cd_->volume, static_cast<CdPlayMode>(cd_->mode->load()),
                cd_->voice.active ? cd_->file : std::string()};
}

}  // namespace tarn::soundlib
