/*
 * Implements the headless display: setMode hands out a fixed pixel layout per depth and records
 * the depth so capabilities() can answer for it, and openPresenter builds a presenter paced by the
 * chosen display's refresh rate and desktop height. Each present clips the source rectangle to the
 * frame, converts its pixels to 0xRRGGBB and stores the result, with a running present count, in
 * one process-wide frame guarded by a mutex. Every presenter writes that same frame, so lastFrame
 * and resetLastFrame see the most recent present of whichever presenter made it.
 */
#include "graphics/display/memory_display.h"

#include <algorithm>
#include <cstring>

#include "graphics/display/vertical_blank.h"

namespace tarn::display {

namespace {

// Guards gLastFrame, which present writes and lastFrame and resetLastFrame read, possibly from
// different threads.
std::mutex gFrameMutex;
MemoryDisplaySystem::Frame gLastFrame;

// One channel of a stored pixel widened to 8 bits, its top bits first.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  // The mask's lowest set bit gives the shift and its width gives the scale; for the 565 red mask
  // 0xF800, low is 11 and bits is 5, so a stored 0x1F becomes 0x1F << 3 = 0xF8, while an 8-bit
  // mask such as 0xFF0000 passes through unchanged.
  const int low = __builtin_ctz(mask);
  const std::uint32_t value = (pixel & mask) >> low;
  const int bits = 32 - __builtin_clz(mask >> low);
  return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

class MemoryPresenter final : public Presenter {
 public:
  explicit MemoryPresenter(int refreshHz, int lines) : clock_(refreshHz, lines) {}

  bool present(const Surface& frame, const Rect& source, Fit fit, bool vsync) override {
    // With vsync the store happens only after the clock reaches a blank; without it the frame
    // replaces the last one at once.
    if (vsync) clock_.waitForBlank();
    Rect s = source;
    s.right = std::min(s.right, frame.width());
    s.bottom = std::min(s.bottom, frame.height());
    MemoryDisplaySystem::Frame shown;
    shown.fit = fit;
    // Only right and bottom are clipped; a negative left or top, or an empty rectangle, stores a 0
    // x 0 frame, which still counts as a present.
    if (!s.empty() && s.left >= 0 && s.top >= 0) {
      shown.width = s.width();
      shown.height = s.height();
      shown.pixels.reserve(static_cast<std::size_t>(shown.width) * shown.height);
      const PixelLayout& l = frame.layout();
      for (int y = s.top; y < s.bottom; ++y) {
        for (int x = s.left; x < s.right; ++x) {
          std::uint32_t v = 0;
          // Copies just the pixel's bytes into the low end of v, matching the
          // least-significant-byte-first storage, so a 24-bit pixel reads with a zero top byte.
          std::memcpy(&v, frame.at(x, y), frame.bytesPerPixel());
          shown.pixels.push_back(channel(v, l.redMask) << 16 | channel(v, l.greenMask) << 8 |
                                 channel(v, l.blueMask));
        }
      }
    }
    std::lock_guard lock(gFrameMutex);
    // The count carries over from the previous frame, so tests can tell how many presents happened
    // since the last reset.
    shown.presents = gLastFrame.presents + 1;
    gLastFrame = std::move(shown);
    return true;
  }

  void waitVerticalBlank() override { clock_.waitForBlank(); }
  int scanLine() override { return clock_.scanLine(); }

 private:
  VerticalBlankClock clock_;
};

}  // namespace

MemoryDisplaySystem::Config MemoryDisplaySystem::defaultConfig() {
  Config config;
  DisplayInfo primary;
  primary.description = "Primary Display";
  primary.desktopWidth = 1024;
  primary.desktopHeight = 768;
  primary.refreshHz = 60;
  primary.resolutions = {{1024, 768, 0}};
  config.displays.push_back(primary);
  return config;
}

MemoryDisplaySystem::MemoryDisplaySystem(Config config) : config_(std::move(config)) {}

std::vector<DisplayInfo> MemoryDisplaySystem::displays(bool all) {
  // An empty display list is returned as is, so front() is never called on it.
  if (all || config_.displays.empty()) return config_.displays;
  return {config_.displays.front()};
}

bool MemoryDisplaySystem::setMode(int display, int width, int height, int bitsPerPixel, PixelLayout& layout) {
  if (display < 0 || display >= static_cast<int>(config_.displays.size())) return false;
  if (width <= 0 || height <= 0) return false;
  // Recorded even when the depth is rejected below; capabilities() then falls to its 32-bit
  // default for such a depth, as it does before any setMode.
  modeBits_ = bitsPerPixel;
  switch (bitsPerPixel) {
    // The 16-bit layout comes from the config (565 unless the caller chose another), while 24 and
    // 32 bits always use the fixed packed and XRGB layouts.
    case 16: layout = config_.layout16; return true;
    case 24: layout = kRgb888; return true;
    case 32: layout = kXrgb8888; return true;
    default: return false;
  }
}

Capabilities MemoryDisplaySystem::capabilities() {
  switch (modeBits_) {
    case 16: return config_.capabilities16;
    case 24: return config_.capabilities24;
    default: return config_.capabilities32;
  }
}

std::unique_ptr<Presenter> MemoryDisplaySystem::openPresenter(int display, bool) {
  if (display < 0 || display >= static_cast<int>(config_.displays.size())) return nullptr;
  const DisplayInfo& d = config_.displays[display];
  // The presenter's clock runs at the display's refresh rate with one scan line per row of its
  // desktop height; the fullScreen flag has no effect here.
  return std::make_unique<MemoryPresenter>(d.refreshHz, d.desktopHeight);
}

MemoryDisplaySystem::Frame MemoryDisplaySystem::lastFrame() {
  std::lock_guard lock(gFrameMutex);
  return gLastFrame;
}

void MemoryDisplaySystem::resetLastFrame() {
  std::lock_guard lock(gFrameMutex);
  gLastFrame = Frame{};
}

}  // namespace tarn::display
