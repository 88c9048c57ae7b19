// The sound library's output over SDL audio. This header stays free of SDL's
// own, so the audio module can ask for the output without seeing SDL.
#pragma once

#include <memory>

#include "audio/soundlib/audio_output.h"

namespace tarn {

// SDL's default output device, chosen by SDL_AUDIODRIVER as usual: "dummy"
// discards in real time, "disk" writes the raw frames to SDL_DISKAUDIOFILE.
std::unique_ptr<soundlib::AudioOutput> makeSdlAudioOutput();

}  // namespace tarn
