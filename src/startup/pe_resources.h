// Finds a resource in a 32-bit Windows executable (PE file), the way games of
// the language travel: the module image is resource RCDATA 1111 in the file's
// resource directory. Nothing is loaded or run; only the headers, the section
// table and the three levels of the resource tree are read, each offset and
// size checked against the file before it is used.
#pragma once

#include <cstdint>

#include "startup/byte_source.h"

namespace tarn {

enum class PeLookup {
  found,
  notWindowsExecutable,  // no MZ/PE headers, or headers that do not fit the file
  noResource,            // no resource directory, or no such type, id or language
  pastEnd,               // the tree or the resource's bytes lie outside the file
};

// The texts the tools and the start-up executable show, after the file's name.
constexpr const char* kNotWindowsExecutable = "not a Windows executable";
constexpr const char* kNoProgramResource = "no program resource 1111";
constexpr const char* kResourcePastEnd = "resource runs past the end of the file";

const char* peLookupText(PeLookup result);

struct FileRange {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

// True when the file begins with an MZ header whose e_lfanew points at a PE
// signature inside the file.
bool hasPeSignature(const ByteSource& file);

// Looks up resource (type, id) in any language (the first one listed) and
// gives where its bytes are in the file.
PeLookup findPeResource(const ByteSource& file, std::uint32_t type, std::uint32_t id, FileRange& where);

}  // namespace tarn
