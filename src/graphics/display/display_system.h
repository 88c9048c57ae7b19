// The display seam: what the graphics device needs from a display library.
// Displays and their modes, the pixel layouts of windowed and full-screen
// modes, and a presenter that shows finished frames in the runtime window.
// Surfaces themselves are ours (surface.h); a backend only presents them.
// The SDL backend lives in platform/sdl; the memory backend beside this file
// serves headless runs and tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/display/pixel_layout.h"
#include "graphics/display/rect.h"
#include "graphics/display/surface.h"

namespace tarn::display {

struct Mode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  bool operator==(const Mode&) const = default;
};

struct DisplayInfo {
  std::string description;
  int desktopWidth = 0;
  int desktopHeight = 0;
  int refreshHz = 60;
  // The display's own resolutions (bits per pixel left 0): the list of modes
  // that programs see adds the classic ones and the depths (modeList).
  std::vector<Mode> resolutions;
};

// What a full-screen mode can do; the depth choice scores these.
struct Capabilities {
  bool blit = true;
  bool colorFill = true;
  bool sourceColorKey = true;
  bool wideSurfaces = true;
};

// How a frame meets the window's client area.
enum class Fit {
  oneToOne,   // a fixed window: the source at the top left, pixel for pixel
  stretch,    // a scaled window: the source stretched over the client area
  letterbox,  // full screen: scaled over the screen with its aspect kept
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows source of frame in the window. With vsync the frame replaces the
  // previous one at a vertical blank. Called on the program's thread.
  virtual bool present(const Surface& frame, const Rect& source, Fit fit, bool vsync) = 0;
  // Returns at the start of the next vertical blank of the display.
  virtual void waitVerticalBlank() = 0;
  // The scan line the display is drawing; -1 while in the vertical blank.
  virtual int scanLine() = 0;
};

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  // The displays: the primary alone, or every display when all is set.
  virtual std::vector<DisplayInfo> displays(bool all) = 0;
  // The layout of the windowed modes' surfaces.
  virtual PixelLayout windowLayout() = 0;
  // A full-screen mode of the display: gives the layout for that depth, or
  // false when the display cannot have it. Frames are scaled to the screen,
  // so no real mode change happens.
  virtual bool setMode(int display, int width, int height, int bitsPerPixel, PixelLayout& layout) = 0;
  virtual void restoreMode() = 0;
  virtual Capabilities capabilities() = 0;
  // A presenter for the runtime window on the given display; null when none
  // can be made.
  virtual std::unique_ptr<Presenter> openPresenter(int display, bool fullScreen) = 0;
  // The budget of surface memory reported as video memory.
  virtual std::uint32_t totalVideoMemory() { return kVideoMemoryBytes; }

  static constexpr std::uint32_t kVideoMemoryBytes = 256u << 20;
};

// The modes programs see for a display: its own resolutions plus the classic
// ones that fit on it, each at 16, 24 and 32 bits, ordered by width, height
// and depth.
std::vector<Mode> modeList(const DisplayInfo& display);

// The display system for a run: the SDL one when the host has a native
// window, else the memory one. A factory set for tests takes precedence.
using DisplaySystemFactory = std::function<std::unique_ptr<DisplaySystem>(void* nativeWindow)>;
std::unique_ptr<DisplaySystem> makeDisplaySystem(void* nativeWindow);
void setDisplaySystemFactory(DisplaySystemFactory factory);

}  // namespace tarn::display
