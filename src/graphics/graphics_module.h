// The graphics module's own state and the helpers its commands share: the
// selected driver and mode list, the current buffer and font, the module's
// colour and clear colour (pushed into a buffer when it becomes current),
// and the flags and scratch state that images and the text console keep.
// Commands of the image, transform, collision and console parts use these
// the same way the drawing commands do.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class Buffer;
class DisplayDevice;
class Font;
class Host;

struct GfxMode {
  int width = 0;
  int height = 0;
  int depth = 0;
  int flags = 0;
};

struct GraphicsState {
  int selectedDriver = 0;  // 0-based
  bool graphicsSet = false;
  Buffer* buffer = nullptr;
  Font* font = nullptr;
  int color = -1;          // 24-bit RGB in a signed word; -1 is white
  int clsColor = 0;
  std::vector<GfxMode> modes;
  // Images and transforms.
  bool autoMidHandle = false;
  bool tformFilter = true;
  // The text console.
  Buffer* consoleScratch = nullptr;
  int cursorX = 0;
  int cursorY = 0;
};

// The state itself, for the inline accessor: every draw reads the current
// buffer from it.
extern GraphicsState gGraphicsState;
inline GraphicsState& graphicsState() { return gGraphicsState; }
Host& graphicsHost();
// The open device; there is one from module creation to module destruction
// (a failed Graphics ends the program).
DisplayDevice& graphicsDevice();

// A handle as programs hold it: the object's address as a 32-bit integer.
inline int handleOf(const void* object) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(object)); }
inline void* objectOf(int handle) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<unsigned>(handle)));
}

// SetBuffer once the handle is known to be live: the buffer becomes current,
// the console cursor goes to (0,0), the buffer's origin to (0,0) and its
// viewport to its whole area, and the module's colours and font go into it.
void selectBuffer(Buffer* buffer);

// The buffer a checked command's handle names: 0 is the current buffer. A
// handle that is not live raises "Buffer does not exist" in debug mode and
// gives null otherwise (the command then does nothing).
Buffer* checkedBuffer(int handle);
// The same without the debug error, for the commands that are not checked.
Buffer* uncheckedBuffer(int handle);

// What a mode change frees besides the device's own objects: every image and
// the console's scratch buffer.
void releaseModeObjects();

// Runs the event pump; ends the program quietly when it says so.
void pumpOrEnd();

// The start-up window: 400 x 300 in a fixed window.
constexpr int kStartWidth = 400;
constexpr int kStartHeight = 300;

// Opens a mode through the host with the selected driver; false when no
// device could be made.
bool openMode(int width, int height, int depth, int flags);
// The drawing state after a mode opens: white on black, the default font,
// the front buffer current.
void resetDrawingState(bool graphicsSet);
// Fills the host's driver list: the primary display only until all is asked
// for, then every display (once).
void listDrivers(bool all);

}  // namespace tarn
