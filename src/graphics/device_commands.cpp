// Commands of drivers, modes and the device: listing drivers and modes,
// opening and closing modes, showing frames, and the current buffer.
#include <string>

#include "basic/str.h"
#include "core/load_report.h"
#include "core/error.h"
#include "graphics/bmp_file.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_module.h"
#include "graphics/transform.h"
#include "host/host.h"
#include "storage/paths.h"

namespace tarn::gfx {

namespace {

// Programs number drivers from 1 into this list, while graphicsState().selectedDriver holds the
// 0-based index.
std::vector<GfxDriver>& drivers() { return graphicsHost().gfxDrivers().drivers; }

// A 1-based driver number; checked in debug mode (which first lists every
// display). Outside debug mode a bad number gives null.
const GfxDriver* driverArgument(int driver) {
  if (debugFlag) {
    listDrivers(true);
    // With two drivers, numbers 0 and 3 raise here in debug mode; outside it the same check below
    // turns them into null.
    if (driver < 1 || driver > static_cast<int>(drivers().size())) raiseError("Illegal graphics driver index");
  }
  if (driver < 1 || driver > static_cast<int>(drivers().size())) return nullptr;
  return &drivers()[driver - 1];
}

const GfxDriver* selectedDriver() {
  const int index = graphicsState().selectedDriver;
  // Any stored index outside the list, negative ones included, reads as no driver, and callers
  // then report zero modes.
  if (index < 0 || index >= static_cast<int>(drivers().size())) return nullptr;
  return &drivers()[index];
}

// Indexes the snapshot that CountGfxModes builds, not the driver's list, so mode queries see
// nothing until CountGfxModes runs after each SetGfxDriver.
const GfxMode* modeArgument(int mode) {
  const auto& modes = graphicsState().modes;
  const bool inRange = mode >= 1 && mode <= static_cast<int>(modes.size());
  if (!inRange && debugFlag) raiseError("Illegal graphics mode index");
  return inRange ? &modes[mode - 1] : nullptr;
}

}  // namespace

int CountGfxDrivers() {
  listDrivers(true);
  return static_cast<int>(drivers().size());
}

tnStr* GfxDriverName(int driver) {
  const GfxDriver* d = driverArgument(driver);
  return newString(d ? d->description : std::string());
}

void SetGfxDriver(int driver) {
  // Called only for its debug-mode check; the pointer is discarded and the number is stored
  // whether or not it names a driver.
  driverArgument(driver);
  // Dropping the snapshot makes programs call CountGfxModes again before asking for widths,
  // heights or depths of the new driver.
  graphicsState().modes.clear();
  graphicsState().selectedDriver = driver - 1;
}

int CountGfxModes() {
  auto& modes = graphicsState().modes;
  // Rebuilt from scratch on each call, so the count and mode numbers follow the currently selected
  // driver.
  modes.clear();
  if (const GfxDriver* d = selectedDriver()) {
    for (const auto& m : d->modes) modes.push_back({m.width, m.height, m.depth, 0});
  }
  return static_cast<int>(modes.size());
}

// Searches the driver's own list, so it works without CountGfxModes having been called; no driver
// gives 0.
int GfxModeExists(int width, int height, int depth) {
  const GfxDriver* d = selectedDriver();
  if (!d) return 0;
  for (const auto& m : d->modes) {
    if (m.width == width && m.height == height && m.depth == depth) return 1;
  }
  return 0;
}

int GfxModeWidth(int mode) {
  const GfxMode* m = modeArgument(mode);
  // Outside debug mode an unknown mode number reads as 0 here and in the height and depth queries.
  return m ? m->width : 0;
}

int GfxModeHeight(int mode) {
  const GfxMode* m = modeArgument(mode);
  return m ? m->height : 0;
}

int GfxModeDepth(int mode) {
  const GfxMode* m = modeArgument(mode);
  return m ? m->depth : 0;
}

int AvailVidMem() { return static_cast<int>(graphicsDevice().availVidMem()); }

int TotalVidMem() { return static_cast<int>(graphicsDevice().totalVidMem()); }

void Graphics(int width, int height, int depth, int mode) {
  int flags;
  // Mode 0 opens a window in debug mode and full screen otherwise; 1 is full screen, 2 windowed, 3
  // windowed and scaled; anything else raises.
  switch (mode) {
    case 0: flags = debugFlag ? DisplayDevice::kWindowed : 0; break;
    case 1: flags = 0; break;
    case 2: flags = DisplayDevice::kWindowed; break;
    case 3: flags = DisplayDevice::kWindowed | DisplayDevice::kScaled; break;
    default: raiseError("Illegal Graphics mode");
  }
  // Objects of the old mode are released and its graphics closed before the new mode opens, and
  // buffer and font are cleared so nothing keeps pointing into closed graphics.
  releaseModeObjects();
  Host& host = graphicsHost();
  host.closeGraphics(host.graphics());
  graphicsState().buffer = nullptr;
  graphicsState().font = nullptr;
  const bool opened = openMode(width, height, depth, flags);
  // Runs whether or not the open succeeded, before the failure is raised.
  pumpOrEnd();
  if (!opened) raiseError("Unable to set graphics mode");
  resetDrawingState(true);
}

void EndGraphics() {
  releaseModeObjects();
  // Mode objects are released even when no graphics mode was set; only then does it return early.
  if (!graphicsState().graphicsSet) return;
  Host& host = graphicsHost();
  host.closeGraphics(host.graphics());
  graphicsState().buffer = nullptr;
  graphicsState().font = nullptr;
  // Returns to the starting window size with depth 0 and a windowed flag, then resets drawing
  // state with false instead of true.
  const bool opened = openMode(kStartWidth, kStartHeight, 0, DisplayDevice::kWindowed);
  pumpOrEnd();
  if (!opened) raiseError("Unable to set graphics mode");
  resetDrawingState(false);
}

int FrontBuffer() { return handleOf(graphicsDevice().front()); }

int BackBuffer() { return handleOf(graphicsDevice().back()); }

int ScanLine() { return graphicsDevice().scanLine(); }

// The argument is ignored; exactly one wait is made.
void VWait(int) {
  graphicsDevice().vwait();
  pumpOrEnd();
}

void Flip(int vwait) {
  // Any nonzero argument presents with vsync.
  graphicsHost().presentFrame(vwait != 0);
  pumpOrEnd();
}

int GraphicsWidth() { return graphicsDevice().front()->width(); }

int GraphicsHeight() { return graphicsDevice().front()->height(); }

int GraphicsDepth() { return graphicsDevice().depth(); }

void SetBuffer(int buffer) {
  // An unknown handle raises only in debug mode; otherwise the current buffer stays as it was.
  Buffer* b = graphicsDevice().verifyBuffer(objectOf(buffer));
  if (!b) {
    if (debugFlag) raiseMissing("Buffer does not exist", buffer);
    return;
  }
  selectBuffer(b);
}

int GraphicsBuffer() { return handleOf(graphicsState().buffer); }

int LoadBuffer(int buffer, tnStr* bmpfile) {
  const std::string file = takeString(bmpfile);
  Buffer* target = graphicsDevice().verifyBuffer(objectOf(buffer));
  if (!target) {
    if (debugFlag) raiseMissing("Buffer does not exist", buffer);
    return 0;
  }
  DisplayDevice& device = graphicsDevice();
  Buffer* picture = device.loadBuffer(file, 0);
  if (!picture) {
    reportFailedLoad("LoadBuffer", file, "an image");
    return 0;
  }
  // Stretched to the target by the image resampler, filtered as TFormFilter
  // says, then copied opaquely from the target's (0,0).
  const Matrix stretch{static_cast<float>(target->width()) / static_cast<float>(picture->width()), 0.0f, 0.0f,
                       static_cast<float>(target->height()) / static_cast<float>(picture->height())};
  Buffer* scaled = resample(device, *picture, stretch, 0, 0, graphicsState().tformFilter);
  // The loaded picture is freed before the result is checked, so a failed resample leaks nothing
  // and returns 0.
  device.freeBuffer(picture);
  if (!scaled) return 0;
  const int originX = target->originX(), originY = target->originY();
  // The origin is zeroed for the blit and restored after, so the image lands on the buffer's pixel
  // (0,0) whatever origin the program set.
  target->setOrigin(0, 0);
  target->blit(0, 0, *scaled, 0, 0, scaled->width(), scaled->height(), true);
  target->setOrigin(originX, originY);
  device.freeBuffer(scaled);
  return 1;
}

int SaveBuffer(int buffer, tnStr* bmpfile) {
  const std::string file = takeString(bmpfile);
  Buffer* b = graphicsDevice().verifyBuffer(objectOf(buffer));
  if (!b) {
    if (debugFlag) raiseMissing("Buffer does not exist", buffer);
    return 0;
  }
  // The program's path is mapped to a native one before writing; the result is 1 on success and 0
  // otherwise.
  return saveBmp(*b, nativePath(file)) ? 1 : 0;
}

}  // namespace tarn::gfx
