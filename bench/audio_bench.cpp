// CPU cost of mixing: one second of 32 voices as a fraction of real time
// (the counter "cpu_%_of_realtime"), for our mixer offline, with differing
// pitches and without pitch, and for SDL_mixer mixing the same 32 samples
// (without pitch: it has none) on its own audio thread. SDL_mixer is loaded
// at run time when it is installed (libsdl2-mixer), so the comparison needs
// no link-time dependency; without it that benchmark reports an error.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "audio/soundlib/sound_library.h"

namespace {

using tarn::soundlib::kMixRateHz;
using tarn::soundlib::kVoiceCount;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One second of a tone per voice, each at its own frequency, interleaved.
std::vector<std::int16_t> tone(int voice, int channels) {
  std::vector<std::int16_t> frames;
  const double hz = 110.0 * (1.0 + voice * 0.25);
  for (int i = 0; i < kMixRateHz; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(2000.0 * std::sin(2.0 * M_PI * hz * i / kMixRateHz)));
    for (int c = 0; c < channels; ++c) frames.push_back(v);
  }
  return frames;
}

struct Samples {
  explicit Samples(int channels) {
    folder = std::filesystem::temp_directory_path() / ("tarn-audio-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (int v = 0; v < kVoiceCount; ++v) {
      const std::string path = (folder / ("voice" + std::to_string(v) + ".wav")).string();
      SF_INFO info{};
      info.samplerate = kMixRateHz;
      info.channels = channels;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
      const std::vector<std::int16_t> frames = tone(v, channels);
      sf_writef_short(file, frames.data(), kMixRateHz);
      sf_close(file);
      paths.push_back(path);
    }
  }
  ~Samples() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  std::filesystem::path folder;
  std::vector<std::string> paths;
};

void mixOneSecond(benchmark::State& state, int channels, bool pitched) {
  Samples samples(channels);
  tarn::soundlib::SoundLibrary library(nullptr, tarn::soundlib::SoundLibrary::Options{});
  for (int v = 0; v < kVoiceCount; ++v) {
    tarn::soundlib::Sample* sample = library.loadSample(samples.paths[v]);
    library.setSampleLoopMode(sample, tarn::soundlib::LoopMode::normal);
    const int channel = library.playSample(sample);
    library.setChannelVolume(channel, 200);
    library.setChannelPan(channel, v * 255 / (kVoiceCount - 1));
    // Rates from 0.5 to 2 times the sample's, none of them whole steps.
    if (pitched) library.setChannelFrequency(channel, kMixRateHz / 2 + v * 2999 + 7);
  }
  std::vector<std::int16_t> out(static_cast<std::size_t>(kMixRateHz) * 2);
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    library.render(out.data(), kMixRateHz);
    const double used = threadCpuSeconds() - start;
    cpu += used;
    state.SetIterationTime(used);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["cpu_%_of_realtime"] = benchmark::Counter(100.0 * cpu, benchmark::Counter::kAvgIterations);
}

void BM_Tarn32PitchedMonoVoices(benchmark::State& state) { mixOneSecond(state, 1, true); }
void BM_Tarn32PitchedStereoVoices(benchmark::State& state) { mixOneSecond(state, 2, true); }
void BM_Tarn32StereoVoicesWithoutPitch(benchmark::State& state) { mixOneSecond(state, 2, false); }

// ---- SDL_mixer, reached through dlopen ----

struct MixChunk;
struct SdlMixer {
  int (*sdlInitSubSystem)(std::uint32_t);
  void (*sdlQuitSubSystem)(std::uint32_t);
  int (*openAudio)(int, std::uint16_t, int, int);
  void (*closeAudio)();
  int (*allocateChannels)(int);
  MixChunk* (*quickLoadRaw)(std::uint8_t*, std::uint32_t);
  void (*freeChunk)(MixChunk*);
  int (*playChannelTimed)(int, MixChunk*, int, int);
  int (*haltChannel)(int);
  void (*setPostMix)(void (*)(void*, std::uint8_t*, int), void*);

  bool load() {
    void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!mixer) return false;
    bool ok = true;
    auto get = [&](auto& fn, void* from, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(from, name));
      ok = ok && fn != nullptr;
    };
    get(sdlInitSubSystem, RTLD_DEFAULT, "SDL_InitSubSystem");
    get(sdlQuitSubSystem, RTLD_DEFAULT, "SDL_QuitSubSystem");
    get(openAudio, mixer, "Mix_OpenAudio");
    get(closeAudio, mixer, "Mix_CloseAudio");
    get(allocateChannels, mixer, "Mix_AllocateChannels");
    get(quickLoadRaw, mixer, "Mix_QuickLoad_RAW");
    get(freeChunk, mixer, "Mix_FreeChunk");
    get(playChannelTimed, mixer, "Mix_PlayChannelTimed");
    get(haltChannel, mixer, "Mix_HaltChannel");
    get(setPostMix, mixer, "Mix_SetPostMix");
    return ok;
  }
};

// Counts mixed frames and the audio thread's CPU time, from SDL_mixer's
// post-mix hook, which runs on that thread right after each mix.
struct MixClock {
  std::atomic<long long> frames{0};
  std::atomic<double> cpu{0.0};
  static void postMix(void* self, std::uint8_t*, int bytes) {
    auto* clock = static_cast<MixClock*>(self);
    clock->cpu.store(threadCpuSeconds());
    clock->frames.fetch_add(bytes / 4);
  }
};

void BM_SdlMixer32StereoChannels(benchmark::State& state) {
  SdlMixer mix{};
  if (!mix.load()) {
    state.SkipWithError("SDL_mixer is not installed (libsdl2-mixer)");
    return;
  }
  // The disk driver into /dev/null with no delay: the audio thread mixes as
  // fast as it can, so its CPU time per second of sound is the mixing cost.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  constexpr std::uint32_t kSdlInitAudio = 0x10;
  constexpr std::uint16_t kAudioS16Sys = 0x8010;
  if (mix.sdlInitSubSystem(kSdlInitAudio) != 0 || mix.openAudio(kMixRateHz, kAudioS16Sys, 2, 1024) != 0) {
    state.SkipWithError("SDL_mixer could not open the disk audio driver");
    return;
  }
  mix.allocateChannels(kVoiceCount);
  std::vector<std::vector<std::int16_t>> data;
  std::vector<MixChunk*> chunks;
  for (int v = 0; v < kVoiceCount; ++v) {
    data.push_back(tone(v, 2));
    chunks.push_back(mix.quickLoadRaw(reinterpret_cast<std::uint8_t*>(data.back().data()),
                                      static_cast<std::uint32_t>(data.back().size() * 2)));
    mix.playChannelTimed(-1, chunks.back(), -1, -1);
  }
  MixClock clock;
  mix.setPostMix(&MixClock::postMix, &clock);
  double cpu = 0.0;
  for (auto _ : state) {
    while (clock.frames.load() == 0) std::this_thread::yield();
    const long long startFrames = clock.frames.load();
    const double startCpu = clock.cpu.load();
    while (clock.frames.load() - startFrames < kMixRateHz) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = static_cast<double>(clock.frames.load() - startFrames) / kMixRateHz;
    const double used = (clock.cpu.load() - startCpu) / seconds;
    cpu += used;
    state.SetIterationTime(used);
  }
  state.counters["cpu_%_of_realtime"] = benchmark::Counter(100.0 * cpu, benchmark::Counter::kAvgIterations);
  mix.setPostMix(nullptr, nullptr);
  mix.haltChannel(-1);
  mix.closeAudio();
  for (MixChunk* chunk : chunks) mix.freeChunk(chunk);
  mix.sdlQuitSubSystem(kSdlInitAudio);
}

}  // namespace

BENCHMARK(BM_Tarn32PitchedMonoVoices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tarn32PitchedStereoVoices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tarn32StereoVoicesWithoutPitch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlMixer32StereoChannels)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
