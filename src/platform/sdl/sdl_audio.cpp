// SDL audio output: the device's callback thread asks the mixer for frames.
// The device is opened in exactly the mixer's format (16-bit stereo at its
// rate); SDL converts if the hardware wants something else.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

namespace tarn {

namespace {

// About 23 ms at 44100 Hz: short enough for effects to feel immediate, long
// enough not to underrun on a busy machine.
constexpr Uint16 kDeviceFrames = 1024;

class SdlAudioOutput final : public soundlib::AudioOutput {
 public:
  ~SdlAudioOutput() override { stop(); }

  bool start(int rateHz, Render render) override {
    stop();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    render_ = std::move(render);
    SDL_AudioSpec want{};
    want.freq = rateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &SdlAudioOutput::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void stop() override {
    if (device_ == 0) return;
    // Closing waits for a callback under way and ends the device's thread.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  static void SDLCALL fill(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    self->render_(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
  }

  SDL_AudioDeviceID device_ = 0;
  Render render_;
};

}  // namespace

std::unique_ptr<soundlib::AudioOutput> makeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

}  // namespace tarn
