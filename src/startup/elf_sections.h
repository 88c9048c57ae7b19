// Named sections of 32-bit little-endian ELF files. A bound game names its
// program segment (program_segment.h) with the allocated section
// `.tarn.rsrc`; games bound by earlier versions kept the resource table in a
// section of that name that was not loaded, which GNU strip keeps but other
// strip tools drop. Both are still read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/byte_source.h"

namespace tarn {

constexpr std::string_view kProgramSectionName = ".tarn.rsrc";

enum class ElfLookup { found, notElf, noSection, damaged };

struct ElfSection {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// True when the file starts with the ELF identification of a 32-bit
// little-endian file.
bool isElf32(const ByteSource& file);

// Finds a section by name, reading only the ELF header, the section header
// table and the table of section names.
ElfLookup findElfSection(const ByteSource& file, std::string_view name, ElfSection& where);

// Puts bytes into the file as a section of this name: an existing one is
// pointed at the new bytes, otherwise a new one is added. The bytes, a new
// table of section names and a new section header table go at the end of the
// file; the loadable segments are not touched, so the program runs as
// before. False with a reason when the file is not an ELF file this can edit.
bool putElfSection(std::vector<std::uint8_t>& file, std::string_view name, const std::vector<std::uint8_t>& bytes,
                   std::string& error);

// Points the section of this name at bytes already in the file (adding it
// when the file has none), with these flags (SHF_ALLOC for loaded bytes) and
// address. A new table of section names and section header table go at the
// end of the file. False with a reason when the file's section table cannot
// be edited.
bool putElfSectionHeader(std::vector<std::uint8_t>& file, std::string_view name, const ElfSection& where,
                         std::uint32_t flags, std::uint32_t address, std::string& error);

}  // namespace tarn
