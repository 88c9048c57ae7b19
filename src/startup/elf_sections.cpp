/*
 * Finds and writes named sections of 32-bit little-endian ELF files, working directly on bytes.
 * Lookup reads only the header, the section header table and the section-name table through a
 * ByteSource, and it bounds counts and sizes before anything is allocated. Writing leaves all
 * existing bytes in place. It appends a 4-byte-aligned name table (when a section is added) and a
 * copy of the section header table to the end of the file, then points the ELF header at them.
 * putElfSection first appends the data and then calls putElfSectionHeader to name it.
 */
#include "startup/elf_sections.h"

#include <cstring>

namespace tarn {

namespace {

// The size of the ELF32 file header.
constexpr std::size_t kHeaderSize = 52;
// The size of one section header entry, checked against e_shentsize.
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kNoBits = 8;              // SHT_NOBITS: takes no room in the file
constexpr std::uint32_t kProgBits = 1;            // SHT_PROGBITS
constexpr std::uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX
constexpr std::uint16_t kLowReserve = 0xFF00;     // SHN_LORESERVE
// Far beyond any real executable's; a damaged header claiming more is
// refused before anything is allocated for it.
constexpr std::uint32_t kMaxSections = 1u << 20;
// The name table is capped at 16 MiB.
constexpr std::uint32_t kMaxNamesBytes = 16u << 20;

// Only sh_name (offset 0), sh_type (4), sh_offset (16) and sh_size (20) of each entry are read.
struct SectionHeader {
  std::uint32_t name, type, offset, size;
};

SectionHeader sectionAt(const std::uint8_t* p) {
  return {littleWord(p), littleWord(p + 4), littleWord(p + 16), littleWord(p + 20)};
}

void setWord(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void setHalf(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Byte 4 (class) equal to 1 means 32-bit, and byte 5 (data) equal to 1 means little-endian.
bool identIsElf32(const std::uint8_t* ident) {
  return ident[0] == 0x7F && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F' && ident[4] == 1 &&
         ident[5] == 1;
}

bool nameMatches(const std::vector<std::uint8_t>& names, std::uint32_t at, std::string_view name) {
  // The name and its terminating NUL must both fit inside the table.
  if (at >= names.size() || names.size() - at <= name.size()) return false;
  // The NUL check stops ".tarn" from matching an entry named ".tarn.rsrc".
  return std::memcmp(&names[at], name.data(), name.size()) == 0 && names[at + name.size()] == 0;
}

}  // namespace

bool isElf32(const ByteSource& file) {
  std::uint8_t ident[6];
  return file.read(0, sizeof ident, ident) && identIsElf32(ident);
}

ElfLookup findElfSection(const ByteSource& file, std::string_view name, ElfSection& where) {
  std::uint8_t header[kHeaderSize];
  if (!file.read(0, sizeof header, header) || !identIsElf32(header)) return ElfLookup::notElf;
  // e_shoff is at 32, e_shentsize at 46, e_shnum at 48 and e_shstrndx at 50.
  const std::uint32_t tableAt = littleWord(header + 32);
  std::uint32_t count = littleHalf(header + 48);
  std::uint32_t namesIndex = littleHalf(header + 50);
  // A file with no section table has no such section; this is not treated as damage.
  if (tableAt == 0) return ElfLookup::noSection;
  if (littleHalf(header + 46) != kSectionHeaderSize) return ElfLookup::damaged;
  // Under extended numbering, a count of 0 means sh_size of section 0 holds the count, and
  // SHN_XINDEX means its sh_link (offset 24) holds the name index.
  if (count == 0 || namesIndex == kExtendedIndex) {
    // Many sections: the real numbers are kept in the first section header.
    std::uint8_t first[kSectionHeaderSize];
    if (!file.read(tableAt, sizeof first, first)) return ElfLookup::damaged;
    if (count == 0) count = littleWord(first + 20);
    if (namesIndex == kExtendedIndex) namesIndex = littleWord(first + 24);
  }
  // namesIndex < count keeps the name table's header inside the table that is read.
  if (count > kMaxSections || namesIndex >= count) return ElfLookup::damaged;
  std::vector<std::uint8_t> table;
  if (!file.readInto(tableAt, std::uint64_t{count} * kSectionHeaderSize, table)) return ElfLookup::damaged;
  const SectionHeader namesSection = sectionAt(&table[namesIndex * kSectionHeaderSize]);
  std::vector<std::uint8_t> names;
  if (namesSection.size > kMaxNamesBytes || !file.readInto(namesSection.offset, namesSection.size, names)) {
    return ElfLookup::damaged;
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    const SectionHeader s = sectionAt(&table[i * kSectionHeaderSize]);
    if (!nameMatches(names, s.name, name)) continue;
    // The first match decides: a NOBITS section has no bytes in the file, and a range outside the
    // file counts as damage.
    if (s.type == kNoBits || s.offset > file.size() || s.size > file.size() - s.offset) return ElfLookup::damaged;
    where = {s.offset, s.size};
    return ElfLookup::found;
  }
  return ElfLookup::noSection;
}

bool putElfSection(std::vector<std::uint8_t>& file, std::string_view name, const std::vector<std::uint8_t>& bytes,
                   std::string& error) {
  if (file.size() < kHeaderSize || !identIsElf32(file.data())) {
    error = "not a 32-bit ELF file";
    return false;
  }
  // Works on a copy, so a refusal leaves the caller's file unchanged.
  std::vector<std::uint8_t> edited = file;
  // Pads to a multiple of 4, so 1001 bytes become 1004.
  edited.resize((edited.size() + 3) & ~std::size_t{3}, 0);
  const std::uint64_t dataAt = edited.size();
  edited.insert(edited.end(), bytes.begin(), bytes.end());
  // Flags 0 and address 0 make the section unloaded.
  if (!putElfSectionHeader(edited, name, {dataAt, bytes.size()}, 0, 0, error)) return false;
  file = std::move(edited);
  return true;
}

bool putElfSectionHeader(std::vector<std::uint8_t>& file, std::string_view name, const ElfSection& where,
                         std::uint32_t flags, std::uint32_t address, std::string& error) {
  auto refuse = [&error](const char* why) {
    error = why;
    return false;
  };
  if (file.size() < kHeaderSize || !identIsElf32(file.data())) return refuse("not a 32-bit ELF file");
  // Offsets and sizes must fit in the 32-bit fields of ELF32.
  if (where.offset > 0xFFFFFFFFu || where.size > 0xFFFFFFFFu) return refuse("the result would exceed 4 GB");
  std::uint8_t* header = file.data();
  const std::uint32_t tableAt = littleWord(header + 32);
  const std::uint32_t count = littleHalf(header + 48);
  const std::uint32_t namesIndex = littleHalf(header + 50);
  // Extended numbering is refused. Requiring count < 0xFEFF keeps count + 1 below SHN_LORESERVE,
  // so the new count still fits in e_shnum.
  if (tableAt == 0 || count == 0 || count >= kLowReserve - 1 || namesIndex >= count ||
      littleHalf(header + 46) != kSectionHeaderSize) {
    return refuse("its section table cannot be edited");
  }
  if (tableAt > file.size() || std::uint64_t{count} * kSectionHeaderSize > file.size() - tableAt) {
    return refuse("its section table runs past the end of the file");
  }
  // The old table stays in the file unreferenced; the edited copy is appended later.
  std::vector<std::uint8_t> table(file.begin() + tableAt, file.begin() + tableAt + count * kSectionHeaderSize);
  const SectionHeader namesSection = sectionAt(&table[namesIndex * kSectionHeaderSize]);
  if (namesSection.offset > file.size() || namesSection.size > file.size() - namesSection.offset) {
    return refuse("its section names run past the end of the file");
  }
  std::vector<std::uint8_t> names(file.begin() + namesSection.offset,
                                  file.begin() + namesSection.offset + namesSection.size);

  std::optional<std::uint32_t> existing;
  // When several entries match, the last one is repointed.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (nameMatches(names, sectionAt(&table[i * kSectionHeaderSize]).name, name)) existing = i;
  }

  auto align = [&file] { file.resize((file.size() + 3) & ~std::size_t{3}, 0); };
  auto fill = [&](std::uint8_t* s) {
    setWord(s + 4, kProgBits);
    setWord(s + 8, flags);
    setWord(s + 12, address);
    setWord(s + 16, static_cast<std::uint32_t>(where.offset));
    setWord(s + 20, static_cast<std::uint32_t>(where.size));
    // sh_addralign is 4 for a flagged (loaded) section and 1 otherwise; the name, link and info
    // fields are left as they are.
    setWord(s + 32, flags != 0 ? 4 : 1);
  };
  if (existing) {
    // An existing section keeps its name, so only the header table is rewritten.
    fill(&table[*existing * kSectionHeaderSize]);
  } else {
    // The extended name table goes at the aligned end of the file, and the names section header is
    // repointed to it.
    align();
    const auto nameAt = static_cast<std::uint32_t>(names.size());
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    const auto namesAt = static_cast<std::uint32_t>(file.size());
    file.insert(file.end(), names.begin(), names.end());
    std::uint8_t* namesHeader = &table[namesIndex * kSectionHeaderSize];
    setWord(namesHeader + 16, namesAt);
    setWord(namesHeader + 20, static_cast<std::uint32_t>(names.size()));
    // A zeroed entry leaves sh_link, sh_info and sh_entsize at 0.
    std::uint8_t added[kSectionHeaderSize] = {};
    setWord(added + 0, nameAt);
    fill(added);
    table.insert(table.end(), std::begin(added), std::end(added));
  }
  align();
  const std::uint64_t newTableAt = file.size();
  if (newTableAt + table.size() > 0xFFFFFFFFu) return refuse("the result would exceed 4 GB");
  file.insert(file.end(), table.begin(), table.end());
  // The inserts may reallocate the buffer, so the header pointer is taken again.
  header = file.data();
  setWord(header + 32, static_cast<std::uint32_t>(newTableAt));
  // The check on count keeps this value within 16 bits.
  setHalf(header + 48, static_cast<std::uint16_t>(table.size() / kSectionHeaderSize));
  return true;
}

}  // namespace tarn
