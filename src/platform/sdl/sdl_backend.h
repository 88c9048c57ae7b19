// Entry points of the SDL backend for the rest of the platform layer. This
// header stays free of SDL's own so that the backend table can include it.
#pragma once

#include <memory>

#include "host/platform.h"

namespace tarn {

std::unique_ptr<HostPlatform> makeSdlHostPlatform();
bool showSdlMessageBox(const char* text, const char* caption, MessageBoxIcon icon);

}  // namespace tarn
