// Links a module image against the runtime's symbols: copies its code into an
// executable block, resolves every fix-up by name (the module's own symbols
// first, then the runtime's) and patches the code in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "startup/runtime_interface.h"

namespace tarn {

struct LinkFailure {
  std::string message;  // the text of the failure box
  int exitCode = 0;     // what the process ends with after the box
};

constexpr const char* kUnableToRunModule = "Unable to run Tarn Basic module";

// The key under which a registered name is looked up: support routines get
// one more "_"; commands become "_f" and their lower-cased name.
std::string linkKey(const char* registeredName);

// Gives the address of the linked code image, or null with the failure. The
// image is checked whole (readModuleImage) before anything is written: a
// table that runs past the end, a symbol outside the code, or a fix-up word
// that is not wholly inside it is refused.
void* linkModuleImage(const std::uint8_t* image, std::size_t size, RuntimeInterface& runtime,
                      LinkFailure& failure);

}  // namespace tarn
