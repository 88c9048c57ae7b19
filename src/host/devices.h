// The devices the host owns for a run, as far as the host itself uses them:
// it pauses and resumes them and feeds them window events. Each device's own
// module defines what else it does.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void pause() = 0;
  virtual void resume() = 0;
};

class InputDriver {
 public:
  virtual ~InputDriver() = default;
  // Full screen reads the devices directly ("acquired"); a window feeds them.
  virtual void acquire() = 0;
  virtual void unacquire() = 0;
  virtual void feedKeyPress(int code) = 0;
  virtual void feedKeyRelease(int code) = 0;
  virtual void feedMouseMove(int x, int y) = 0;
  virtual void feedButtonPress(int button) = 0;
  virtual void feedButtonRelease(int button) = 0;
  virtual void feedWheel(int delta) = 0;
};

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Around a full-screen pause.
  virtual void saveSurfaces() = 0;
  virtual void restoreSurfaces() = 0;
  // Draws the front buffer into the window (on every paint event).
  virtual void paintWindow() = 0;
  // Shows a finished frame (Flip), at a vertical blank when vwait is set.
  virtual void presentFrame(bool vwait) { (void)vwait; }
};

// One display driver as the graphics module lists it: a display of the
// display system (0 the primary), its description, and the modes it offers.
struct GfxDriverMode {
  int width = 0;
  int height = 0;
  int depth = 0;
};
struct GfxDriver {
  int display = 0;
  std::string description;
  std::vector<GfxDriverMode> modes;
};
// The host's list of drivers: the primary alone until the first full count.
struct GfxDriverList {
  std::vector<GfxDriver> drivers;
  bool complete = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
};

// What the display currently is; read by the host to choose between windowed
// and full-screen behaviour.
enum DisplayKind : int {
  kDisplayNone = 0,
  kDisplayScaledWindow = 1,
  kDisplayFixedWindow = 2,
  kDisplayFullScreen = 3,
};

}  // namespace tarn
