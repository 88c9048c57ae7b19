// The host backends, chosen by name from one table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/platform.h"
#include "platform/null/null_host.h"
#include "platform/sdl/sdl_backend.h"

namespace tarn {

namespace {

// A table row: the backend's name, its platform factory, and a message box that works before any
// platform exists.
struct Backend {
  const char* name;
  std::unique_ptr<HostPlatform> (*make)();
  bool (*box)(const char* text, const char* caption, MessageBoxIcon icon);
};

std::unique_ptr<HostPlatform> makeNull() { return std::make_unique<NullHostPlatform>(); }
bool noBox(const char*, const char*, MessageBoxIcon) { return false; }

// The first row is the fallback for an empty or unknown name.
constexpr Backend kBackends[] = {
    {"sdl", makeSdlHostPlatform, showSdlMessageBox},
    {"null", makeNull, noBox},
};

std::string gSelected;

// A name chosen through selectHostPlatform wins over TARN_HOST_PLATFORM; with neither set, or with
// a name no row has, the first row is used.
const Backend& chosenBackend() {
  std::string name = gSelected;
  if (name.empty()) {
    const char* env = std::getenv("TARN_HOST_PLATFORM");
    if (env) name = env;
  }
  for (const auto& b : kBackends) {
    if (name == b.name) return b;
  }
  return kBackends[0];
}

}  // namespace

// An empty name drops the selection, so the environment decides again; an unknown one leaves the
// selection unchanged and returns false.
bool selectHostPlatform(const std::string& name) {
  if (name.empty()) {
    gSelected.clear();
    return true;
  }
  for (const auto& b : kBackends) {
    if (name == b.name) {
      gSelected = name;
      return true;
    }
  }
  return false;
}

std::unique_ptr<HostPlatform> makeHostPlatform() { return chosenBackend().make(); }

bool showMessageBox(const char* text, const char* caption, MessageBoxIcon icon) {
  return chosenBackend().box(text, caption, icon);
}

}  // namespace tarn
