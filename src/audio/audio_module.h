// The audio module's own state, for tests and tools that drive it: the
// device of the current run and the choice of output its library mixes to.
#pragma once

#include <functional>
#include <memory>

#include "audio/audio_device.h"

namespace tarn {

// The device audio_create obtained from the host, or null.
SoundDevice* audioDevice();

// Makes the output for the next device's library; by default SDL audio. A
// maker that gives null makes the library mix offline, only when asked to
// (tests drive it with render). An empty function restores the default.
void setAudioOutputMaker(std::function<std::unique_ptr<soundlib::AudioOutput>()> maker);

}  // namespace tarn
