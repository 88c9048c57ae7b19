// The SDL display backend for the graphics layer's display seam. This header
// stays free of SDL's own; the window is the host platform's SDL_Window.
#pragma once

#include <memory>

#include "graphics/display/display_system.h"

namespace tarn::display {

// Null when SDL's video subsystem is not running.
std::unique_ptr<DisplaySystem> makeSdlDisplaySystem(void* sdlWindow);

}  // namespace tarn::display
