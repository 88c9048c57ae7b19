// What tarn-mod carries from the build: the helper objects (helpers/) and
// the link names of everything the runtime registers, taken from the same
// registration tables as the C header, so neither can drift from the
// runtime it was built with.
#pragma once

#include <cstddef>
#include <span>

namespace tarn::mod {

struct EmbeddedObject {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};

std::span<const EmbeddedObject> helperObjects();
std::span<const char* const> runtimeLinkNames();

}  // namespace tarn::mod
