/*
 * Stores and finds the resource table that carries a game's program: entries of type, id, size and
 * bytes, closed by a 16-byte trailer. encodeResourceTable writes that table, and
 * resourceTableStart finds where one at a file's end begins. Lookup tries three places in order:
 * the program segment, the named ELF section, then a table at the very end of the file.
 * readProgramImage takes a program from a Windows executable's resource, from an ELF file's table,
 * or from the whole file. readRunnableProgram stats the path before reading, then runs the image
 * through readModuleImage.
 */
#include "startup/resources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "startup/byte_source.h"
#include "startup/elf_sections.h"
#include "startup/module_image.h"
#include "startup/pe_resources.h"
#include "startup/program_segment.h"

namespace tarn {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'R', 'S', 'R', 'C'};
// Trailer layout: entry count word, length of the entries in bytes, then the 8 magic bytes.
constexpr std::size_t kTrailerSize = 16;
// No module comes near this (tarn-mod stops at 256 MiB of code); reading a
// larger file whole would only exhaust a 32-bit process.
constexpr std::size_t kMaxProgramFileBytes = std::size_t{512} << 20;

// Little-endian, lowest byte first, matching littleWord on the reading side.
void putWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// noTable: no trailer magic at all; missing: the table is whole but has no such entry; damaged: a
// count or size runs outside the table.
enum class TableLookup { found, noTable, missing, damaged };

// Looks for a resource in the table that ends at `end`, beginning no earlier
// than `begin` (the file's start, or its resource section's).
TableLookup tableResource(const ByteSource& file, std::uint64_t begin, std::uint64_t end, std::uint32_t type,
                          std::uint32_t id, std::vector<std::uint8_t>& out) {
  std::uint8_t trailer[kTrailerSize];
  // The size test comes first so that end - kTrailerSize and the later end - begin - kTrailerSize
  // cannot wrap below zero.
  if (end - begin < kTrailerSize || !file.read(end - kTrailerSize, kTrailerSize, trailer) ||
      std::memcmp(trailer + 8, kMagic, sizeof kMagic) != 0) {
    return TableLookup::noTable;
  }
  const std::uint32_t count = littleWord(trailer);
  const std::uint32_t length = littleWord(trailer + 4);
  // Bounding length by the bytes between begin and the trailer keeps the table from starting
  // before begin, e.g. outside its section.
  if (length > end - begin - kTrailerSize) return TableLookup::damaged;
  std::vector<std::uint8_t> entries;
  if (!file.readInto(end - kTrailerSize - length, length, entries)) return TableLookup::damaged;
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each entry opens with 12 bytes (type, id, size). One entry of 3 bytes gives length 15, and
    // the trailer then reads count 1, length 15.
    if (entries.size() - pos < 12) return TableLookup::damaged;
    const std::uint32_t t = littleWord(&entries[pos]);
    const std::uint32_t r = littleWord(&entries[pos + 4]);
    const std::uint32_t size = littleWord(&entries[pos + 8]);
    pos += 12;
    if (size > entries.size() - pos) return TableLookup::damaged;
    // Entries are scanned in order, so with duplicate (type, id) pairs the first one wins.
    if (t == type && r == id) {
      out.assign(entries.begin() + static_cast<std::ptrdiff_t>(pos),
                 entries.begin() + static_cast<std::ptrdiff_t>(pos + size));
      return TableLookup::found;
    }
    pos += size;
  }
  return TableLookup::missing;
}

// A bound game's program segment first, then the section of games bound
// before it existed, then a table at the end.
TableLookup executableResource(const ByteSource& file, std::uint32_t type, std::uint32_t id,
                               std::vector<std::uint8_t>& out) {
  std::uint64_t begin = 0, end = 0;
  switch (findProgramSegment(file, begin, end)) {
    case SegmentLookup::found: {
      const TableLookup result = tableResource(file, begin, end, type, id, out);
      // A segment that was found but holds no trailer is reported damaged, with no fallback to
      // other places, since the segment itself says a table belongs there.
      return result == TableLookup::noTable ? TableLookup::damaged : result;
    }
    case SegmentLookup::damaged: return TableLookup::damaged;
    case SegmentLookup::notElf:
    case SegmentLookup::none: break;
  }
  ElfSection section;
  switch (findElfSection(file, kProgramSectionName, section)) {
    case ElfLookup::found: {
      std::uint64_t at = section.offset;
      std::uint8_t head[kSegmentHeaderSize];
      // The named segment whose program header is gone: its header first.
      if (file.read(at, sizeof head, head) && isProgramSegmentHeader(head, sizeof head)) at += kSegmentHeaderSize;
      if (at > section.offset + section.size) return TableLookup::damaged;
      const TableLookup result = tableResource(file, at, section.offset + section.size, type, id, out);
      return result == TableLookup::noTable ? TableLookup::damaged : result;
    }
    case ElfLookup::damaged: return TableLookup::damaged;
    case ElfLookup::notElf:
    case ElfLookup::noSection: break;
  }
  // Last resort: a table appended at the end of any file, ELF or not.
  return tableResource(file, 0, file.size(), type, id, out);
}

bool endsWithExe(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // Compares case-insensitively, so "GAME.EXE" counts too.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".exe";
}

}  // namespace

std::vector<std::uint8_t> encodeResourceTable(const std::vector<Resource>& resources) {
  std::vector<std::uint8_t> out;
  for (const auto& r : resources) {
    putWord(out, r.type);
    putWord(out, r.id);
    putWord(out, static_cast<std::uint32_t>(r.bytes.size()));
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  // The length counts only the entries, so it is taken before the trailer's own words are
  // appended.
  const auto length = static_cast<std::uint32_t>(out.size());
  putWord(out, static_cast<std::uint32_t>(resources.size()));
  putWord(out, length);
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  return out;
}

// Gives the file's size when no trailer magic is present, so callers can append there. Example: a
// 100-byte file whose trailer says length 15 gives 100 - 16 - 15 = 69; nullopt when the length
// exceeds the bytes before the trailer.
std::optional<std::size_t> resourceTableStart(const std::vector<std::uint8_t>& file) {
  if (file.size() < kTrailerSize || std::memcmp(file.data() + file.size() - 8, kMagic, sizeof kMagic) != 0) {
    return file.size();
  }
  const std::uint32_t length = littleWord(file.data() + file.size() - kTrailerSize + 4);
  if (length > file.size() - kTrailerSize) return std::nullopt;
  return file.size() - kTrailerSize - length;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // bad() and not fail(): reaching end of file sets failbit, which is the normal way this read
  // ends.
  return !in.bad();
}

std::optional<std::vector<std::uint8_t>> loadResource(const std::string& path, std::uint32_t type,
                                                      std::uint32_t id) {
  const FileBytes file(path);
  if (!file.ok()) return std::nullopt;
  std::vector<std::uint8_t> out;
  if (executableResource(file, type, id, out) != TableLookup::found) return std::nullopt;
  return out;
}

bool carriesResourceTable(const std::string& path) {
  const FileBytes file(path);
  if (!file.ok()) return false;
  std::uint64_t begin = 0, end = 0;
  const SegmentLookup segment = findProgramSegment(file, begin, end);
  // A damaged segment or section still counts as a table, so a cut game is not taken for a file
  // without one.
  if (segment == SegmentLookup::found || segment == SegmentLookup::damaged) return true;
  ElfSection section;
  const ElfLookup result = findElfSection(file, kProgramSectionName, section);
  if (result == ElfLookup::found || result == ElfLookup::damaged) return true;
  std::vector<std::uint8_t> ignored;
  return tableResource(file, 0, file.size(), kResourceRcData, kModuleResourceId, ignored) != TableLookup::noTable;
}

bool carriesProgramSegment(const std::string& path) {
  const FileBytes file(path);
  std::uint64_t begin = 0, end = 0;
  // An unreadable file is treated like one with no segment.
  const SegmentLookup segment = file.ok() ? findProgramSegment(file, begin, end) : SegmentLookup::none;
  return segment == SegmentLookup::found || segment == SegmentLookup::damaged;
}

bool readProgramImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& error) {
  const FileBytes file(path);
  if (!file.ok()) {
    error = "cannot be read";
    return false;
  }
  // The name alone selects the Windows path, so a ".exe" with no PE headers fails with the
  // not-a-Windows-executable text.
  if (endsWithExe(path) || hasPeSignature(file)) {
    FileRange where;
    const PeLookup result = findPeResource(file, kResourceRcData, kModuleResourceId, where);
    if (result != PeLookup::found) {
      error = peLookupText(result);
      return false;
    }
    if (!file.readInto(where.offset, where.size, image)) {
      error = "cannot be read";
      return false;
    }
    return true;
  }
  if (isElf32(file)) {
    // Only an ELF file reaches the table lookup; damaged and missing stop here with their own
    // texts.
    switch (executableResource(file, kResourceRcData, kModuleResourceId, image)) {
      case TableLookup::found: return true;
      case TableLookup::damaged: error = "its resource table is damaged"; return false;
      case TableLookup::missing: error = kNoProgramResource; return false;
      // An ELF file with no table at all is no bound game: the module check
      // that follows says what it is instead.
      case TableLookup::noTable: break;
    }
  }
  // Any other file is taken whole as the module image, to be checked by the caller.
  if (!file.readInto(0, file.size(), image)) {
    error = "cannot be read";
    return false;
  }
  return true;
}

bool readRunnableProgram(const std::string& path, std::vector<std::uint8_t>& image, std::string& why) {
  // Refused at once, unread: what no reader can use.
  struct stat info {};
  // The system's error text, e.g. for a path that does not exist, becomes the reason.
  if (::stat(path.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    why = "is a directory, not a module image";
    return false;
  }
  // The cap applies only to regular files; other kinds have no meaningful st_size and go on to be
  // read.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxProgramFileBytes) {
    why = "is " + std::to_string(info.st_size) + " bytes, too large for a module image (at most " +
          std::to_string(kMaxProgramFileBytes) + ")";
    return false;
  }
  if (!readProgramImage(path, image, why)) return false;
  // The linker runs the same check but says only that it cannot run the
  // image; a tool names the file and what is wrong with it.
  ModuleTables tables;
  // The module check's text is kept, prefixed, so the reason also names the byte where the image
  // goes wrong.
  if (!readModuleImage(image, tables, why)) {
    why = "not a module image: " + why;
    return false;
  }
  return true;
}

}  // namespace tarn
