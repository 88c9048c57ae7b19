// The seam between the mixer and a sound device: the device calls back for
// frames from a thread of its own. The SDL backend (platform/sdl/sdl_audio)
// is the real one; the clocked null output below stands in when no device
// opens, so that sounds still run their course in real time and programs
// that wait for a sound to end do not wait forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tarn::soundlib {

class AudioOutput {
 public:
  // Fills frames frames of interleaved 16-bit stereo.
  using Render = std::function<void(std::int16_t* frames, int count)>;

  virtual ~AudioOutput() = default;
  // Opens the device for 16-bit stereo at rateHz and starts calling render
  // from the device's thread. False when there is no device to open.
  virtual bool start(int rateHz, Render render) = 0;
  // Stops the calls; once it returns, render is not called again.
  virtual void stop() = 0;
};

// Renders in real time on a thread of its own and drops the result.
std::unique_ptr<AudioOutput> makeClockedNullOutput();

}  // namespace tarn::soundlib
