// A display without a screen: one or more displays described by the caller,
// modes that always succeed, and a presenter that keeps a copy of the last
// frame it was given. Headless runs (no window system) use it; tests read
// what a run has shown through lastFrame().
#pragma once

#include <mutex>
#include <vector>

#include "graphics/display/display_system.h"

namespace tarn::display {

class MemoryDisplaySystem final : public DisplaySystem {
 public:
  struct Config {
    std::vector<DisplayInfo> displays;
    PixelLayout windowLayout = kXrgb8888;
    PixelLayout layout16 = kRgb565;
    // What a mode of 16, 24 and 32 bits can do.
    Capabilities capabilities16;
    Capabilities capabilities24;
    Capabilities capabilities32;
  };
  // One 1024 x 768 display at 60 Hz.
  static Config defaultConfig();

  explicit MemoryDisplaySystem(Config config);

  std::vector<DisplayInfo> displays(bool all) override;
  PixelLayout windowLayout() override { return config_.windowLayout; }
  bool setMode(int display, int width, int height, int bitsPerPixel, PixelLayout& layout) override;
  void restoreMode() override {}
  Capabilities capabilities() override;
  std::unique_ptr<Presenter> openPresenter(int display, bool fullScreen) override;

  // What the last presenter of the process showed: the source rectangle of
  // the frame, converted to 0xRRGGBB values row by row, and how it was fitted.
  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    Fit fit = Fit::oneToOne;
    int presents = 0;
  };
  static Frame lastFrame();
  static void resetLastFrame();

 private:
  Config config_;
  int modeBits_ = 0;
};

}  // namespace tarn::display
