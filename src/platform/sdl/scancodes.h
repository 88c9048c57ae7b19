// The system's key numbers for SDL's scancodes.
#pragma once

#include <SDL.h>

namespace tarn {

// The PC keyboard's set 1 scan code, with 128 added for extended keys; 0 for
// keys the system has no number for.
int systemScanCode(SDL_Scancode scancode);

// The SDL scancode of a key number, SDL_SCANCODE_UNKNOWN for none.
SDL_Scancode sdlScancode(int code);

}  // namespace tarn
