#include "startup/pe_resources.h"

#include <optional>
#include <vector>

namespace tarn {

namespace {

constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kLfanewOffset = 0x3C;
constexpr std::uint32_t kFileHeaderSize = 24;  // "PE\0\0" and the COFF header
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kHighBit = 0x80000000u;

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

struct Headers {
  std::uint32_t resourceRva = 0;
  std::vector<Section> sections;
};

std::optional<std::uint32_t> peHeaderOffset(const ByteSource& file) {
  std::uint8_t dos[kDosHeaderSize];
  if (!file.read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const std::uint32_t lfanew = littleWord(dos + kLfanewOffset);
  std::uint8_t signature[4];
  if (!file.read(lfanew, sizeof signature, signature) || signature[0] != 'P' || signature[1] != 'E' ||
      signature[2] != 0 || signature[3] != 0) {
    return std::nullopt;
  }
  return lfanew;
}

// nullopt: the headers are not those of a Windows executable.
std::optional<Headers> readHeaders(const ByteSource& file) {
  const auto lfanew = peHeaderOffset(file);
  if (!lfanew) return std::nullopt;
  std::uint8_t coff[kFileHeaderSize];
  if (!file.read(*lfanew, sizeof coff, coff)) return std::nullopt;
  const std::uint16_t sectionCount = littleHalf(coff + 6);
  const std::uint16_t optionalSize = littleHalf(coff + 20);

  std::vector<std::uint8_t> optional;
  const std::uint64_t optionalStart = std::uint64_t{*lfanew} + kFileHeaderSize;
  if (!file.readInto(optionalStart, optionalSize, optional) || optional.size() < 2) return std::nullopt;
  // PE32 and PE32+ differ only in where the data directories begin.
  std::size_t countAt = 0;
  switch (littleHalf(optional.data())) {
    case 0x10B: countAt = 92; break;
    case 0x20B: countAt = 108; break;
    default: return std::nullopt;
  }
  if (optional.size() < countAt + 4) return std::nullopt;
  Headers headers;
  const std::uint32_t directoryCount = littleWord(&optional[countAt]);
  const std::size_t resourceAt = countAt + 4 + 8 * kResourceDirectoryIndex;
  if (directoryCount > kResourceDirectoryIndex && optional.size() >= resourceAt + 8) {
    headers.resourceRva = littleWord(&optional[resourceAt]);
  }

  std::vector<std::uint8_t> table;
  if (!file.readInto(optionalStart + optionalSize, std::uint64_t{sectionCount} * kSectionHeaderSize, table)) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = &table[i * kSectionHeaderSize];
    headers.sections.push_back({littleWord(s + 12), littleWord(s + 16), littleWord(s + 20)});
  }
  return headers;
}

// Where the bytes [rva, rva + size) of the loaded image come from in the
// file: they must lie wholly in one section's raw data, and that data in the
// file. Bytes a section only has in memory (its zero fill) are not in the file.
std::optional<std::uint64_t> fileOffset(const ByteSource& file, const Headers& headers, std::uint64_t rva,
                                        std::uint64_t size) {
  for (const Section& s : headers.sections) {
    if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) continue;
    const std::uint64_t within = rva - s.virtualAddress;
    if (size > s.rawSize - within) return std::nullopt;
    const std::uint64_t offset = std::uint64_t{s.rawOffset} + within;
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

struct DirectoryEntry {
  std::uint32_t name;
  std::uint32_t target;
};

class ResourceTree {
 public:
  ResourceTree(const ByteSource& file, const Headers& headers) : file_(file), headers_(headers) {}

  // Reads size bytes at an offset from the start of the resource directory.
  bool read(std::uint64_t offset, std::uint64_t size, std::vector<std::uint8_t>& out) const {
    const auto at = fileOffset(file_, headers_, std::uint64_t{headers_.resourceRva} + offset, size);
    return at && file_.readInto(*at, size, out);
  }

  // The entries of the directory at an offset from the root; nullopt when
  // the directory does not lie in the file.
  std::optional<std::vector<DirectoryEntry>> directory(std::uint64_t offset) const {
    std::vector<std::uint8_t> header;
    if (!read(offset, 16, header)) return std::nullopt;
    const std::uint32_t count = std::uint32_t{littleHalf(&header[12])} + littleHalf(&header[14]);
    std::vector<std::uint8_t> raw;
    if (!read(offset + 16, std::uint64_t{count} * 8, raw)) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) entries.push_back({littleWord(&raw[i * 8]), littleWord(&raw[i * 8 + 4])});
    return entries;
  }

 private:
  const ByteSource& file_;
  const Headers& headers_;
};

// The subdirectory an entry of this id leads to; entries named by a string
// (high bit set) never match an id.
std::optional<std::uint32_t> subdirectory(const std::vector<DirectoryEntry>& entries, std::uint32_t id) {
  for (const auto& e : entries) {
    if (!(e.name & kHighBit) && e.name == id && (e.target & kHighBit)) return e.target & ~kHighBit;
  }
  return std::nullopt;
}

}  // namespace

const char* peLookupText(PeLookup result) {
  switch (result) {
    case PeLookup::found: return "";
    case PeLookup::notWindowsExecutable: return kNotWindowsExecutable;
    case PeLookup::noResource: return kNoProgramResource;
    case PeLookup::pastEnd: return kResourcePastEnd;
  }
  return "";
}

bool hasPeSignature(const ByteSource& file) { return peHeaderOffset(file).has_value(); }

PeLookup findPeResource(const ByteSource& file, std::uint32_t type, std::uint32_t id, FileRange& where) {
  const auto headers = readHeaders(file);
  if (!headers) return PeLookup::notWindowsExecutable;
  if (headers->resourceRva == 0) return PeLookup::noResource;
  const ResourceTree tree(file, *headers);

  // Three levels, fixed: type, id, language. A tree can point back at
  // itself, but it is never walked deeper than these three.
  const auto types = tree.directory(0);
  if (!types) return PeLookup::pastEnd;
  const auto typeAt = subdirectory(*types, type);
  if (!typeAt) return PeLookup::noResource;
  const auto ids = tree.directory(*typeAt);
  if (!ids) return PeLookup::pastEnd;
  const auto idAt = subdirectory(*ids, id);
  if (!idAt) return PeLookup::noResource;
  const auto languages = tree.directory(*idAt);
  if (!languages) return PeLookup::pastEnd;
  for (const auto& language : *languages) {
    if (language.target & kHighBit) continue;  // a leaf must be a data entry
    std::vector<std::uint8_t> entry;
    if (!tree.read(language.target, 16, entry)) return PeLookup::pastEnd;
    const std::uint32_t dataRva = littleWord(&entry[0]);
    const std::uint32_t size = littleWord(&entry[4]);
    const auto offset = fileOffset(file, *headers, dataRva, size);
    if (!offset) return PeLookup::pastEnd;
    where = {*offset, size};
    return PeLookup::found;
  }
  return PeLookup::noResource;
}

}  // namespace tarn
