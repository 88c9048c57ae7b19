// Opening and closing display modes, the buffer and font sets, and showing
// frames. A window's front and back buffers share one surface, so Flip there
// only has to get the frame onto the screen; full screen keeps two surfaces
// and exchanges them at every flip, as a flipping chain does.
#include "graphics/graphics_device.h"

#include <chrono>
#include <string>

#include "basic/number_text.h"
#include "fonts/font.h"
#include "host/host.h"

namespace tarn {

namespace {

// Shared by every device and null until setPictureLoader runs; loadBuffer returns null while it is
// null.
DisplayDevice::PictureLoader gPictureLoader = nullptr;

// The window rectangle of a windowed mode: centred on the screen, its frame
// kept below the top edge.
WindowPlacement centredPlacement(HostPlatform& platform, int clientWidth, int clientHeight, WindowStyle style) {
  int screenWidth = 0, screenHeight = 0;
  platform.screenSize(screenWidth, screenHeight);
  WindowPlacement p;
  p.style = style;
  p.width = clientWidth;
  p.height = clientHeight;
  // Example: a 1920x1080 screen and a 640x480 client give x 640 and y 300; x is never clamped,
  // only y.
  p.x = (screenWidth - clientWidth) / 2;
  p.y = (screenHeight - clientHeight) / 2;
  const int frameTop = platform.windowFrameTop();
  // A frame top of 30 with y at 20 would push the frame above the screen, so y becomes 30.
  if (p.y - frameTop < 0) p.y = frameTop;
  return p;
}

int capabilityScore(const display::Capabilities& caps) {
  // Each true capability adds 1, so 4 means the mode can do all four things and 0 means none.
  return int{caps.blit} + int{caps.colorFill} + int{caps.sourceColorKey} + int{caps.wideSurfaces};
}

}  // namespace

void DisplayDevice::setPictureLoader(PictureLoader loader) { gPictureLoader = loader; }

DisplayDevice::DisplayDevice(Host& host, std::unique_ptr<display::DisplaySystem> system, DisplayKind kind)
    : host_(host), system_(std::move(system)), kind_(kind) {}

std::unique_ptr<DisplayDevice> DisplayDevice::open(Host& host, int width, int height, int depth, int driver,
                                                   int flags) {
  HostPlatform& platform = host.platform();
  auto system = display::makeDisplaySystem(platform.nativeWindow());
  if (!system) return nullptr;

  if (flags & kWindowed) {
    // Windows use the primary display and its own format, whatever the depth.
    const bool scaled = (flags & kScaled) != 0;
    // One surface serves as both front and back, so what is drawn on the back is already the frame
    // and presentFrame only has to paint it.
    auto surface = display::Surface::make(width, height, system->windowLayout());
    if (!surface) return nullptr;
    auto presenter = system->openPresenter(0, false);
    if (!presenter) return nullptr;
    std::unique_ptr<DisplayDevice> device(
        new DisplayDevice(host, std::move(system), scaled ? kDisplayScaledWindow : kDisplayFixedWindow));
    device->presenter_ = std::move(presenter);
    device->layout_ = surface->layout();
    device->front_ = std::make_unique<Buffer>(device.get(), surface, 0, nullptr);
    device->back_ = std::make_unique<Buffer>(device.get(), surface, 0, nullptr);
    // One fill clears both buffers, since they share the surface.
    device->front_->surface().fill(device->front_->area(), device->front_->clsPixel());
    Host::setDisplayKind(device->kind_);
    if (!host.pointerVisible()) platform.setCursorShown(false);
    // A scaled window keeps the client size it has; a fixed one gets the
    // mode's size.
    int clientWidth = width, clientHeight = height;
    // Example: a scaled window whose client is 800x600 keeps that size for a 640x480 mode; a
    // client reporting 0 in either side falls back to the mode's size.
    if (scaled) {
      int w = 0, h = 0;
      platform.clientSize(w, h);
      if (w > 0 && h > 0) {
        clientWidth = w;
        clientHeight = h;
      }
    }
    platform.setWindowPlacement(
        centredPlacement(platform, clientWidth, clientHeight, scaled ? WindowStyle::scaled : WindowStyle::fixed));
    device->openDefaultFont();
    device->front_->setFont(device->defaultFont_);
    device->back_->setFont(device->defaultFont_);
    // The timer starts last because its thread reads front_ and lastShown_.
    device->startRepaintTimer();
    return device;
  }

  const auto& drivers = host.gfxDrivers().drivers;
  // An out-of-range driver index returns before the window is touched.
  if (driver < 0 || driver >= static_cast<int>(drivers.size())) return nullptr;
  const int displayIndex = drivers[driver].display;
  const WindowPlacement saved = platform.windowPlacement();
  // Stored on the host so the destructor can put the window back; the fail lambda restores it on
  // every later failure.
  host.setSavedWindow(saved);
  WindowPlacement full;
  full.style = WindowStyle::fullScreen;
  full.display = displayIndex;
  full.width = width;
  full.height = height;
  platform.setWindowPlacement(full);
  auto fail = [&]() -> std::unique_ptr<DisplayDevice> {
    platform.setWindowPlacement(saved);
    return nullptr;
  };

  // The depth: as asked, or the first of 16, 24 and 32 bits whose mode can
  // do everything; failing that the best scoring one (a score of 0 never).
  display::PixelLayout layout;
  bool set = false;
  if (depth != 0) {
    set = system->setMode(displayIndex, width, height, depth, layout);
  } else {
    int bestScore = 0, bestDepth = 0;
    for (int bits : {16, 24, 32}) {
      display::PixelLayout tried;
      if (!system->setMode(displayIndex, width, height, bits, tried)) continue;
      const int score = capabilityScore(system->capabilities());
      if (score == 4) {
        layout = tried;
        set = true;
        break;
      }
      // A mode that is not taken is undone before the next depth is tried.
      system->restoreMode();
      if (score > bestScore) {
        bestScore = score;
        bestDepth = bits;
      }
    }
    if (!set && bestDepth != 0) set = system->setMode(displayIndex, width, height, bestDepth, layout);
  }
  // Reached when the asked depth or every tried depth could not be set; the window placement is
  // restored.
  if (!set) return fail();
  auto frontSurface = display::Surface::make(width, height, layout);
  auto backSurface = display::Surface::make(width, height, layout);
  // A presenter is opened only when both surfaces exist; a null one restores the mode and the
  // window.
  auto presenter = frontSurface && backSurface ? system->openPresenter(displayIndex, true) : nullptr;
  if (!presenter) {
    system->restoreMode();
    return fail();
  }
  std::unique_ptr<DisplayDevice> device(new DisplayDevice(host, std::move(system), kDisplayFullScreen));
  // Tells the destructor to restore the mode; windowed devices never set it.
  device->modeSet_ = true;
  device->presenter_ = std::move(presenter);
  device->layout_ = layout;
  device->front_ = std::make_unique<Buffer>(device.get(), frontSurface, 0, nullptr);
  device->back_ = std::make_unique<Buffer>(device.get(), backSurface, 0, nullptr);
  device->front_->surface().fill(device->front_->area(), device->front_->clsPixel());
  // Full screen has two separate surfaces, so each is cleared.
  device->back_->surface().fill(device->back_->area(), device->back_->clsPixel());
  // Input acquired here is released by the destructor, which checks for full screen the same way.
  if (InputDriver* input = host.input()) input->acquire();
  Host::setDisplayKind(kDisplayFullScreen);
  device->openDefaultFont();
  device->front_->setFont(device->defaultFont_);
  device->back_->setFont(device->defaultFont_);
  device->startRepaintTimer();
  return device;
}

DisplayDevice::~DisplayDevice() {
  if (kind_ == kDisplayFullScreen) {
    if (InputDriver* input = host_.input()) input->unacquire();
  }
  // Stopped before front_ is reset, because the timer thread reads the front buffer's change
  // count.
  stopRepaintTimer();
  presenter_.reset();
  while (!fonts_.empty()) {
    Font* font = *fonts_.begin();
    fonts_.erase(fonts_.begin());
    // A font's buffers are freed before the font itself, and before the buffers the fonts may draw
    // on are deleted.
    font->freeBuffers();
    delete font;
  }
  defaultFont_ = nullptr;
  for (Buffer* buffer : buffers_) delete buffer;
  buffers_.clear();
  // Font files were read directly, never added to a system-wide table, so
  // there is nothing to remove; the record goes with the device.
  fontFiles_.clear();
  back_.reset();
  front_.reset();
  // The mode is restored only after all surfaces of it are gone.
  if (modeSet_) system_->restoreMode();
  system_.reset();
  if (kind_ == kDisplayFullScreen) host_.platform().setWindowPlacement(host_.savedWindow());
  Host::setDisplayKind(kDisplayNone);
}

int DisplayDevice::width() const { return front_->width(); }
int DisplayDevice::height() const { return front_->height(); }
int DisplayDevice::depth() const { return front_->format().bitsPerPixel(); }

Buffer* DisplayDevice::createBuffer(int width, int height, int flags) {
  // Every buffer takes the mode's layout, which keeps the equal-layout rule of Surface::copy true
  // between any two of them.
  auto surface = display::Surface::make(width, height, layout_);
  if (!surface) return nullptr;
  auto* buffer = new Buffer(this, std::move(surface), flags, defaultFont_);
  buffer->surface().fill(buffer->area(), buffer->clsPixel());
  buffers_.insert(buffer);
  return buffer;
}

Buffer* DisplayDevice::loadBuffer(const std::string& file, int flags) {
  if (!gPictureLoader) return nullptr;
  auto surface = gPictureLoader(file, layout_);
  // A picture in any other layout is refused, for the same reason.
  if (!surface || surface->layout() != layout_) return nullptr;
  auto* buffer = new Buffer(this, std::move(surface), flags, defaultFont_);
  buffers_.insert(buffer);
  return buffer;
}

Buffer* DisplayDevice::verifyBuffer(const void* handle) const {
  if (!handle) return nullptr;
  // Front and back are not in buffers_, so they are matched first.
  if (handle == front_.get()) return front_.get();
  if (handle == back_.get()) return back_.get();
  auto* buffer = static_cast<Buffer*>(const_cast<void*>(handle));
  // The handle is only used as a set key here; it is returned only when the set holds it.
  return buffers_.count(buffer) ? buffer : nullptr;
}

void DisplayDevice::freeBuffer(Buffer* buffer) {
  if (!buffer || buffers_.count(buffer) == 0) return;
  // The observer runs before erase and delete, so it can still read the buffer.
  if (bufferFreed_) bufferFreed_(buffer);
  buffers_.erase(buffer);
  delete buffer;
}

Font* DisplayDevice::loadFont(const std::string& name, int height, int flags) {
  auto font = Font::load(*this, name, height, flags, fontFiles_);
  if (!font) return nullptr;
  Font* raw = font.release();
  fonts_.insert(raw);
  return raw;
}

void DisplayDevice::openDefaultFont() {
  // Deferred: its face and atlas are made when text is first measured or
  // drawn (fonts/font.h).
  Font* font = Font::deferred(*this, "courier", 12, 0, fontFiles_).release();
  fonts_.insert(font);
  defaultFont_ = font;
}

Font* DisplayDevice::verifyFont(const void* handle) const {
  auto* font = static_cast<Font*>(const_cast<void*>(handle));
  // The default font is in fonts_, so its handle passes this check too.
  return handle && fonts_.count(font) ? font : nullptr;
}

void DisplayDevice::freeFont(Font* font) {
  // The default font lives as long as the device: every buffer falls back
  // to it, so freeing it would leave them all pointing at nothing.
  if (!font || font == defaultFont_ || fonts_.count(font) == 0) return;
  fonts_.erase(font);
  // Any buffer drawing with the font being freed is moved to the default font before the font is
  // deleted.
  auto fallBack = [&](Buffer* b) {
    if (b && b->font() == font) b->setFont(defaultFont_);
  };
  fallBack(front_.get());
  fallBack(back_.get());
  for (Buffer* b : buffers_) fallBack(b);
  font->freeBuffers();
  delete font;
}

void DisplayDevice::vwait() { presenter_->waitVerticalBlank(); }

int DisplayDevice::scanLine() {
  const int line = presenter_->scanLine();
  // The presenter's negative value inside the blank becomes 0.
  return line < 0 ? 0 : line;
}

std::uint32_t DisplayDevice::totalVidMem() const { return system_->totalVideoMemory(); }

std::uint32_t DisplayDevice::availVidMem() const {
  // The default font's buffers count as if it had been made with the mode.
  if (defaultFont_) defaultFont_->usable();
  const std::uint64_t total = system_->totalVideoMemory();
  const std::uint64_t used = display::Surface::liveBytes();
  // Example: 64 MiB total and 70 MiB live gives 0 rather than a wrapped unsigned value.
  return static_cast<std::uint32_t>(used >= total ? 0 : total - used);
}

void DisplayDevice::presentFrame(bool vwait) {
  if (kind_ == kDisplayFullScreen) {
    flip(vwait);
    return;
  }
  if (vwait) presenter_->waitVerticalBlank();
  // Back and front share a surface here, so copying the change count is all that makes the back's
  // drawing the front's frame.
  front_->setChangeCount(back_->changeCount());
  const std::uint32_t count = front_->changeCount();
  // Painting happens only when the count differs from the one last shown, so an unchanged frame is
  // not painted again.
  if (count != lastShown_.load()) {
    lastShown_.store(count);
    paintWindow();
  }
}

void DisplayDevice::flip(bool vwait) {
  // A flipping chain cannot flip while a program holds a pointer into it.
  if (front_->surface().locked() || back_->surface().locked()) {
    const std::string text =
        "Flip Failed! Return code:" + formatInt(static_cast<std::int32_t>(kFlipSurfaceBusy & 0x7FFF));
    host_.logText(text.c_str());
    return;
  }
  presenter_->present(back_->surface(), back_->area(), display::Fit::letterbox, vwait);
  // After the exchange the frame just presented is the front, and the back holds the previous
  // front's pixels.
  front_->exchangeSurface(*back_);
  // Recording the shown count stops the repaint thread from requesting a paint for this frame.
  lastShown_.store(front_->changeCount());
}

void DisplayDevice::paintWindow() {
  const display::Surface& frame = front_->surface();
  switch (kind_) {
    case kDisplayFixedWindow: {
      int clientWidth = 0, clientHeight = 0;
      host_.platform().clientSize(clientWidth, clientHeight);
      // A client size of 0 in either side falls back to the frame's own size.
      if (clientWidth <= 0 || clientHeight <= 0) {
        clientWidth = frame.width();
        clientHeight = frame.height();
      }
      presenter_->present(frame, Rect{0, 0, clientWidth, clientHeight}, display::Fit::oneToOne, false);
      return;
    }
    case kDisplayScaledWindow:
      presenter_->present(frame, frame.area(), display::Fit::stretch, false);
      return;
    case kDisplayFullScreen:
      presenter_->present(frame, frame.area(), display::Fit::letterbox, false);
      return;
    default:
      return;
  }
}

void DisplayDevice::startRepaintTimer() {
  // Seeded with the current count so the timer does not request a repaint for the frame already on
  // screen.
  lastShown_.store(front_->changeCount());
  HostPlatform* platform = &host_.platform();
  repaintThread_ = std::thread([this, platform] {
    std::unique_lock lock(repaintMutex_);
    for (;;) {
      // The predicate returns true only once repaintStop_ is set; otherwise the wait times out
      // every 100 ms, so at most about ten repaints a second are requested.
      if (repaintWake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return repaintStop_; })) return;
      const std::uint32_t count = front_->changeCount();
      if (count != lastShown_.load()) {
        lastShown_.store(count);
        // The thread only asks the platform for a repaint; it does not paint itself.
        platform->requestRepaint();
      }
    }
  });
}

void DisplayDevice::stopRepaintTimer() {
  // A call before the timer starts, or a second call, returns here.
  if (!repaintThread_.joinable()) return;
  {
    std::lock_guard lock(repaintMutex_);
    // Set under the mutex so the waiting predicate cannot miss it; the notify follows once the
    // lock is released.
    repaintStop_ = true;
  }
  repaintWake_.notify_all();
  repaintThread_.join();
}

}  // namespace tarn
