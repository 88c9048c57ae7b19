// Unit tests never need a display or a sound card. Set before main, so that
// running a test executable by hand, or through ctest without scripts/test,
// behaves as the suite does; a driver the caller chose is kept.
#include <cstdlib>

namespace {
const bool dummyDrivers = [] {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();
}  // namespace
