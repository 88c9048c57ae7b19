// The resource table that a game executable carries at the end of its own
// file: the module image travels there as resource RCDATA 1111.
//
// Layout, appended after the executable's last byte (little-endian words):
//   entries: type, id, size, then size bytes
//   trailer: entry count, byte length of the entries, then "TARNRSRC"
// A reader finds the trailer at the very end and walks the entries back from
// it, so the executable itself is never parsed.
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

// The bytes to append for these resources.
std::vector<std::uint8_t> encodeResourceTable(const std::vector<Resource>& resources);

// The length of the file's contents before its resource table (the whole file
// when it carries none), or nullopt when the table is damaged.
std::optional<std::size_t> resourceTableStart(const std::vector<std::uint8_t>& file);

// Reads one resource out of a file's table; nullopt when the file cannot be
// read, carries no table, the table is damaged, or the resource is missing.
std::optional<std::vector<std::uint8_t>> loadResource(const std::string& path, std::uint32_t type,
                                                      std::uint32_t id);

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace tarn
