// The input platform over SDL: the keyboard and mouse read directly while
// the display is full screen, the joysticks through SDL's joystick API, and
// the keyboard layout. This header stays free of SDL's own, so the input
// module can ask for the platform without seeing SDL.
#pragma once

#include <memory>

#include "input/input_platform.h"

namespace tarn {

// Null when SDL's event queue is not running (a run on another host
// backend): there are no SDL devices to read then.
std::unique_ptr<input::InputPlatform> makeSdlInputPlatform();

}  // namespace tarn
