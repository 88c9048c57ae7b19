// Module output: the generated C compiled by the system's gcc -m32 into one
// relocatable object, linked by the project's module builder into a module
// image whose first byte is the program's entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb {

// Compiles C text into a serialized module image. On failure returns false
// with a message (gcc's own output included).
bool buildImage(const std::string& csource, const std::string& entry, std::vector<std::uint8_t>& image,
                std::string& error);

// The debug line table: a NUL-terminated text in the module's data under the
// module symbol "__LINES", so that the debug host can turn the hook words
// (line and file number; function number) into names.
std::string lineTableC(const std::vector<std::string>& files, const std::vector<std::string>& functions);

}  // namespace tb
