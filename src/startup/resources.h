// Where a program's module image comes from: the resources of the executable
// that carries it (resource RCDATA 1111), or a file named on a command line.
//
// A game made by tarn-bind keeps a small resource table in an ELF section of
// its own (elf_sections.h). The table's layout (little-endian words):
//   entries: type, id, size, then size bytes
//   trailer: entry count, byte length of the entries, then "TARNRSRC"
// Games bound before the section existed carry the same table appended after
// the executable's last byte; a reader finds the trailer at the very end and
// walks the entries back from it. Both are still read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

constexpr std::uint32_t kResourceRcData = 10;
constexpr std::uint32_t kModuleResourceId = 1111;

struct Resource {
  std::uint32_t type;
  std::uint32_t id;
  std::vector<std::uint8_t> bytes;
};

// The bytes of a resource table holding these resources.
std::vector<std::uint8_t> encodeResourceTable(const std::vector<Resource>& resources);

// The length of the file's contents before an appended resource table (the
// whole file when it carries none), or nullopt when the table is damaged.
std::optional<std::size_t> resourceTableStart(const std::vector<std::uint8_t>& file);

// Reads one resource of an executable: from its resource section when it has
// one, otherwise from a table appended to it. Only the headers and the table
// are read. nullopt when the file cannot be read, carries no table, the table
// is damaged, or the resource is missing.
std::optional<std::vector<std::uint8_t>> loadResource(const std::string& path, std::uint32_t type,
                                                      std::uint32_t id);

// Whether an executable carries a resource table at all (a section or an
// appended table, whole or damaged): a runtime without one may be given a
// program file instead.
bool carriesResourceTable(const std::string& path);

// Whether an executable carries the header of a program segment
// (program_segment.h), whole or not: a bound game that does and cannot load
// its program has a damaged table; one that does not has lost its program.
bool carriesProgramSegment(const std::string& path);

// Reads the module image in a file given to tarn-run, tarn-bind or the
// start-up executable: a Windows executable (resource RCDATA 1111 of its
// resource directory), a game made by tarn-bind, or a module image as
// tarn-mod writes it. A file is taken for a Windows executable when its name
// ends in ".exe" or it starts with MZ and PE headers. On failure, error says
// what is wrong ("not a Windows executable"); the caller names the file. An
// ELF file without a resource table is read whole, for the module check to
// name.
bool readProgramImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& error);

// Reads a program file and checks that it holds a module image the linker
// can take, the one way tarn-run, tarn-bind and the runtime given a program
// file all do: a missing file, a directory, a file too large to be a module,
// a Windows executable without the resource, a damaged table and a module
// image that is not valid are refused. On failure `why` is the text that
// follows the file's name: "is a directory, not a module image", "not a
// module image: at byte 4: ...".
bool readRunnableProgram(const std::string& path, std::vector<std::uint8_t>& image, std::string& why);

// What a game whose program is gone says instead of running.
constexpr const char* kProgramGone = "this game carries no program: it was damaged, e.g. by a strip tool";

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace tarn
