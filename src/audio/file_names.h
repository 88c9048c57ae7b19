// File names as programs write them: with "\" or "/" between folders, and in
// whatever letter case the game's author used on a system that ignores it.
#pragma once

#include <string>

namespace tarn {

// The file that name means here: "\" becomes "/", and when the name does not
// exist as written, each part of it is looked up ignoring letter case. A name
// that matches nothing comes back with only its separators changed.
std::string resolveProgramPath(const std::string& name);

}  // namespace tarn
