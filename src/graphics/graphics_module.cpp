// The graphics module: its state, creation and destruction, and its table of
// commands in registration order.
#include "graphics/graphics_module.h"

#include <cstdint>

#include "core/error.h"
#include "core/module_entries.h"
#include "graphics/buffer.h"
#include "graphics/commands.h"
#include "graphics/console.h"
#include "graphics/graphics_device.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"
#include "graphics/image_file.h"
#include "host/host.h"

namespace tarn {

// The module's only state. graphics_create and graphics_destroy both reset it to defaults.
// selectBuffer, the buffer-freed observer and resetDrawingState write into it between those two
// calls.
GraphicsState gGraphicsState;

// Dereferences currentHost without a null test, so it may be called only while a host exists.
// graphics_create checks this before anything here runs.
Host& graphicsHost() { return *currentHost(); }

// The cast holds because the host's graphics object is the one openMode built through
// DisplayDevice::open.
DisplayDevice& graphicsDevice() { return *static_cast<DisplayDevice*>(graphicsHost().graphics()); }

// The buffer is dereferenced without a test, so callers pass a live one. openMode's observer and
// freeImage both pass the device's front buffer.
void selectBuffer(Buffer* buffer) {
  gGraphicsState.buffer = buffer;
  gGraphicsState.cursorX = 0;
  gGraphicsState.cursorY = 0;
  buffer->setOrigin(0, 0);
  buffer->setViewport(0, 0, buffer->width(), buffer->height());
  // The signed colour is reinterpreted as 32 bits. The default -1 arrives as 0xFFFFFFFF, and a
  // clsColor of 0 stays 0.
  buffer->setColor(static_cast<std::uint32_t>(gGraphicsState.color));
  buffer->setClsColor(static_cast<std::uint32_t>(gGraphicsState.clsColor));
  buffer->setFont(gGraphicsState.font);
}

// Handle 0 goes straight to the current buffer, which may be null. Any other handle is turned back
// into an address and the device's verifyBuffer decides whether it is live.
Buffer* uncheckedBuffer(int handle) {
  if (handle == 0) return gGraphicsState.buffer;
  return graphicsDevice().verifyBuffer(objectOf(handle));
}

Buffer* checkedBuffer(int handle) {
  Buffer* buffer = uncheckedBuffer(handle);
  if (!buffer && debugFlag) raiseMissing("Buffer does not exist", handle);
  return buffer;
}

// Images go first, so a current buffer that is an image frame is handed to the front buffer before
// anything else is freed.
void releaseModeObjects() {
  freeAllImages();
  if (gGraphicsState.consoleScratch) {
    graphicsDevice().freeBuffer(gGraphicsState.consoleScratch);
    // Clearing the pointer keeps a later call, or graphics_destroy after a mode change, from
    // freeing the same scratch buffer twice.
    gGraphicsState.consoleScratch = nullptr;
  }
}

void pumpOrEnd() {
  if (!graphicsHost().pumpEvents()) endQuietly();
}

// For example, graphics_create calls this with false on an empty list. That fills it and leaves
// complete false, so a later call with true does not return early and rebuilds the list from every
// display.
void listDrivers(bool all) {
  GfxDriverList& list = graphicsHost().gfxDrivers();
  // Returns early when the request is already met: with all, once a full listing exists; without
  // all, once any listing exists.
  if (all ? list.complete : !list.drivers.empty()) return;
  auto system = display::makeDisplaySystem(graphicsHost().platform().nativeWindow());
  const auto displays = system->displays(all);
  // Rebuilding from scratch keeps a primary-only listing from being merged with the full one.
  list.drivers.clear();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    GfxDriver driver;
    // Drivers are numbered by position in the display list from 0, the same base as
    // selectedDriver.
    driver.display = static_cast<int>(i);
    driver.description = displays[i].description;
    for (const auto& m : display::modeList(displays[i])) driver.modes.push_back({m.width, m.height, m.bitsPerPixel});
    list.drivers.push_back(std::move(driver));
  }
  // A list built without all stays incomplete, so the early return above still lets a full listing
  // replace it.
  list.complete = all;
}

// Opens a mode and makes its front buffer current with the module's reset
// drawing state; false when no device could be made.
bool openMode(int width, int height, int depth, int flags) {
  Host& host = graphicsHost();
  // The host runs the lambda, so the driver selected at the moment of the call is the one used.
  auto* device = static_cast<DisplayDevice*>(host.openGraphics(
      [&] { return DisplayDevice::open(host, width, height, depth, gGraphicsState.selectedDriver, flags); }));
  if (!device) return false;
  // A buffer freed behind the module's back must not stay current.
  device->setBufferFreedObserver([](Buffer* freed) {
    // Selecting the front buffer also resets the cursor, origin, viewport, colours and font, as
    // any SetBuffer does.
    if (freed == gGraphicsState.buffer) selectBuffer(graphicsDevice().front());
  });
  return true;
}

void resetDrawingState(bool graphicsSet) {
  gGraphicsState.clsColor = 0;
  gGraphicsState.color = -1;
  gGraphicsState.graphicsSet = graphicsSet;
  // The font must be stored before selectBuffer, which copies gGraphicsState.font into the buffer
  // it makes current.
  gGraphicsState.font = graphicsDevice().defaultFont();
  selectBuffer(graphicsDevice().front());
}

namespace {

// Entries are registered in this order. Parameters with defaults carry them as =value; for
// example, Graphics takes depth and mode, both defaulting to 0. Each name string must match the
// signature of its function, as with LoadImage, which takes a string and returns an int handle.
const SymbolEntry kSymbols[] = {
    // Drivers, modes and the device.
    TN_ENTRY("%CountGfxDrivers", gfx::CountGfxDrivers),
    TN_ENTRY("$GfxDriverName%driver", gfx::GfxDriverName),
    TN_ENTRY("SetGfxDriver%driver", gfx::SetGfxDriver),
    TN_ENTRY("%CountGfxModes", gfx::CountGfxModes),
    TN_ENTRY("%GfxModeExists%width%height%depth", gfx::GfxModeExists),
    TN_ENTRY("%GfxModeWidth%mode", gfx::GfxModeWidth),
    TN_ENTRY("%GfxModeHeight%mode", gfx::GfxModeHeight),
    TN_ENTRY("%GfxModeDepth%mode", gfx::GfxModeDepth),
    TN_ENTRY("%AvailVidMem", gfx::AvailVidMem),
    TN_ENTRY("%TotalVidMem", gfx::TotalVidMem),
    TN_ENTRY("Graphics%width%height%depth=0%mode=0", gfx::Graphics),
    TN_ENTRY("EndGraphics", gfx::EndGraphics),
    TN_ENTRY("%FrontBuffer", gfx::FrontBuffer),
    TN_ENTRY("%BackBuffer", gfx::BackBuffer),
    TN_ENTRY("%ScanLine", gfx::ScanLine),
    TN_ENTRY("VWait%frames=1", gfx::VWait),
    TN_ENTRY("Flip%vwait=1", gfx::Flip),
    TN_ENTRY("%GraphicsWidth", gfx::GraphicsWidth),
    TN_ENTRY("%GraphicsHeight", gfx::GraphicsHeight),
    TN_ENTRY("%GraphicsDepth", gfx::GraphicsDepth),
    TN_ENTRY("SetBuffer%buffer", gfx::SetBuffer),
    TN_ENTRY("%GraphicsBuffer", gfx::GraphicsBuffer),
    TN_ENTRY("%LoadBuffer%buffer$bmpfile", gfx::LoadBuffer),
    TN_ENTRY("%SaveBuffer%buffer$bmpfile", gfx::SaveBuffer),
    // Buffers and pixels.
    TN_ENTRY("LockBuffer%buffer=0", gfx::LockBuffer),
    TN_ENTRY("UnlockBuffer%buffer=0", gfx::UnlockBuffer),
    TN_ENTRY("%ReadPixel%x%y%buffer=0", gfx::ReadPixel),
    TN_ENTRY("WritePixel%x%y%argb%buffer=0", gfx::WritePixel),
    TN_ENTRY("%ReadPixelFast%x%y%buffer=0", gfx::ReadPixelFast),
    TN_ENTRY("WritePixelFast%x%y%argb%buffer=0", gfx::WritePixelFast),
    TN_ENTRY("CopyPixel%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", gfx::CopyPixel),
    TN_ENTRY("CopyPixelFast%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0", gfx::CopyPixelFast),
    // Drawing state.
    TN_ENTRY("Origin%x%y", gfx::Origin),
    TN_ENTRY("Viewport%x%y%width%height", gfx::Viewport),
    TN_ENTRY("Color%red%green%blue", gfx::Color),
    TN_ENTRY("GetColor%x%y", gfx::GetColor),
    TN_ENTRY("%ColorRed", gfx::ColorRed),
    TN_ENTRY("%ColorGreen", gfx::ColorGreen),
    TN_ENTRY("%ColorBlue", gfx::ColorBlue),
    TN_ENTRY("ClsColor%red%green%blue", gfx::ClsColor),
    TN_ENTRY("SetFont%font", gfx::SetFont),
    // Drawing.
    TN_ENTRY("Cls", gfx::Cls),
    TN_ENTRY("Plot%x%y", gfx::Plot),
    TN_ENTRY("Rect%x%y%width%height%solid=1", gfx::Rect),
    TN_ENTRY("Oval%x%y%width%height%solid=1", gfx::Oval),
    TN_ENTRY("Line%x1%y1%x2%y2", gfx::Line),
    TN_ENTRY("Text%x%y$text%centre_x=0%centre_y=0", gfx::Text),
    TN_ENTRY("CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0", gfx::CopyRect),
    // Fonts.
    TN_ENTRY("%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", gfx::LoadFont),
    TN_ENTRY("FreeFont%font", gfx::FreeFont),
    TN_ENTRY("%FontWidth", gfx::FontWidth),
    TN_ENTRY("%FontHeight", gfx::FontHeight),
    TN_ENTRY("%StringWidth$string", gfx::StringWidth),
    TN_ENTRY("%StringHeight$string", gfx::StringHeight),
    // Images.
    TN_ENTRY("%LoadImage$bmpfile", gfx::LoadImage),
    TN_ENTRY("%CopyImage%image", gfx::CopyImage),
    TN_ENTRY("%CreateImage%width%height%frames=1", gfx::CreateImage),
    TN_ENTRY("%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count", gfx::LoadAnimImage),
    TN_ENTRY("FreeImage%image", gfx::FreeImage),
    TN_ENTRY("%SaveImage%image$bmpfile%frame=0", gfx::SaveImage),
    TN_ENTRY("GrabImage%image%x%y%frame=0", gfx::GrabImage),
    TN_ENTRY("%ImageBuffer%image%frame=0", gfx::ImageBuffer),
    TN_ENTRY("DrawImage%image%x%y%frame=0", gfx::DrawImage),
    TN_ENTRY("DrawBlock%image%x%y%frame=0", gfx::DrawBlock),
    TN_ENTRY("TileImage%image%x=0%y=0%frame=0", gfx::TileImage),
    TN_ENTRY("TileBlock%image%x=0%y=0%frame=0", gfx::TileBlock),
    TN_ENTRY("DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", gfx::DrawImageRect),
    TN_ENTRY("DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", gfx::DrawBlockRect),
    TN_ENTRY("MaskImage%image%red%green%blue", gfx::MaskImage),
    TN_ENTRY("HandleImage%image%x%y", gfx::HandleImage),
    TN_ENTRY("MidHandle%image", gfx::MidHandle),
    TN_ENTRY("AutoMidHandle%enable", gfx::AutoMidHandle),
    TN_ENTRY("%ImageWidth%image", gfx::ImageWidth),
    TN_ENTRY("%ImageHeight%image", gfx::ImageHeight),
    TN_ENTRY("%ImageXHandle%image", gfx::ImageXHandle),
    TN_ENTRY("%ImageYHandle%image", gfx::ImageYHandle),
    // Image transforms.
    TN_ENTRY("ScaleImage%image#xscale#yscale", gfx::ScaleImage),
    TN_ENTRY("ResizeImage%image#width#height", gfx::ResizeImage),
    TN_ENTRY("RotateImage%image#angle", gfx::RotateImage),
    TN_ENTRY("TFormImage%image#a#b#c#d", gfx::TFormImage),
    TN_ENTRY("TFormFilter%enable", gfx::TFormFilter),
    // Collision tests.
    TN_ENTRY("%ImagesOverlap%image1%x1%y1%image2%x2%y2", gfx::ImagesOverlap),
    // Called for every close pair of sprites of every frame: no wrapper frame.
    TN_DIRECT("%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2", gfx::ImagesCollideDirect),
    TN_ENTRY("%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2", gfx::RectsOverlap),
    TN_ENTRY("%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height", gfx::ImageRectOverlap),
    TN_ENTRY("%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height", gfx::ImageRectCollide),
    // Then, in this order: the image commands, the image transforms, the
    // collision tests, and the text console with the pointer commands.
    TN_ENTRY("Write$string", gfx::Write),
    TN_ENTRY("Print$string=\"\"", gfx::Print),
    TN_ENTRY("$Input$prompt=\"\"", gfx::Input),
    TN_ENTRY("Locate%x%y", gfx::Locate),
    TN_ENTRY("ShowPointer", gfx::ShowPointer),
    TN_ENTRY("HidePointer", gfx::HidePointer),
};

}  // namespace
}  // namespace tarn

bool graphics_create() {
  using namespace tarn;
  // The state is reset before the host check, so a failed create still leaves the defaults in
  // place.
  gGraphicsState = GraphicsState{};
  if (!currentHost()) return false;
  installPictureLoader();
  listDrivers(false);
  // No device may be open at this point. The scratch pointer was just reset to null, so only the
  // image set is emptied, and freeImage deletes images without freeing frames when the host has no
  // graphics object.
  releaseModeObjects();
  // The program starts in a 400 by 300 window with depth 0 and driver 0.
  if (!openMode(kStartWidth, kStartHeight, 0, DisplayDevice::kWindowed)) return false;
  resetDrawingState(false);
  return true;
}

void graphics_destroy() {
  using namespace tarn;
  Host* host = currentHost();
  if (host && host->graphics()) {
    // Images and the scratch buffer must be freed while the device is still open. freeImage
    // returns frames to the device only while host->graphics() is non-null; after closeGraphics,
    // the images would be deleted without their frames being freed.
    releaseModeObjects();
    host->closeGraphics(host->graphics());
  }
  // Resetting drops the pointers to the current buffer and font, which belonged to the closed
  // device.
  gGraphicsState = GraphicsState{};
}

// The array converts to a span over all its entries in declaration order.
std::span<const tarn::SymbolEntry> graphics_symbols() { return tarn::kSymbols; }
