// Choosing the display system of a run, and the mode list every backend
// shares.
#include <algorithm>

#include "graphics/display/display_system.h"
#include "graphics/display/memory_display.h"
#include "platform/sdl/sdl_display.h"

namespace tarn::display {

namespace {

DisplaySystemFactory& factoryOverride() {
  static DisplaySystemFactory factory;
  return factory;
}

// The resolutions of the era's cards. Programs ask for these by number
// (Graphics 640,480) and expect GfxModeExists to agree; frames are scaled to
// the screen, so any of them that fits can be offered on any display.
constexpr Mode kClassicResolutions[] = {
    {320, 200, 0},  {320, 240, 0},  {400, 300, 0},   {512, 384, 0},   {640, 400, 0},
    {640, 480, 0},  {800, 600, 0},  {1024, 768, 0},  {1152, 864, 0},  {1280, 960, 0},
    {1280, 1024, 0}, {1600, 1200, 0},
};

}  // namespace

std::vector<Mode> modeList(const DisplayInfo& display) {
  std::vector<Mode> sizes;
  for (const Mode& r : display.resolutions) {
    if (r.width > 0 && r.height > 0) sizes.push_back({r.width, r.height, 0});
  }
  for (const Mode& r : kClassicResolutions) {
    if (r.width <= display.desktopWidth && r.height <= display.desktopHeight) sizes.push_back(r);
  }
  std::sort(sizes.begin(), sizes.end(), [](const Mode& a, const Mode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  std::vector<Mode> modes;
  for (const Mode& s : sizes) {
    for (int bits : {16, 24, 32}) modes.push_back({s.width, s.height, bits});
  }
  return modes;
}

std::unique_ptr<DisplaySystem> makeDisplaySystem(void* nativeWindow) {
  if (factoryOverride()) return factoryOverride()(nativeWindow);
  if (nativeWindow) {
    if (auto sdl = makeSdlDisplaySystem(nativeWindow)) return sdl;
  }
  return std::make_unique<MemoryDisplaySystem>(MemoryDisplaySystem::defaultConfig());
}

void setDisplaySystemFactory(DisplaySystemFactory factory) { factoryOverride() = std::move(factory); }

}  // namespace tarn::display
