#include "startup/elf_sections.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "startup/program_segment.h"
#include "startup/resources.h"

namespace tarn {
namespace {

// Reads the running test binary, so each test starts from a real ELF file; a failed read fails the
// expectation.
std::vector<std::uint8_t> ownExecutable() {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(readWholeFile("/proc/self/exe", bytes));
  return bytes;
}

// Copies out a section's bytes using the offset and size findElfSection reports; any result other
// than found gives an empty vector, which the tests treat as absent.
std::vector<std::uint8_t> sectionBytes(const std::vector<std::uint8_t>& file, std::string_view name) {
  const MemoryBytes source(file.data(), file.size());
  ElfSection where;
  if (findElfSection(source, name, where) != ElfLookup::found) return {};
  return {file.begin() + static_cast<std::ptrdiff_t>(where.offset),
          file.begin() + static_cast<std::ptrdiff_t>(where.offset + where.size)};
}

TEST(ElfSections, AnAddedSectionIsFoundAndAReplacedOneHoldsTheNewBytes) {
  std::vector<std::uint8_t> file = ownExecutable();
  const MemoryBytes before(file.data(), file.size());
  ElfSection where;
  // Before anything is changed, the test section must be absent and .text must be found.
  ASSERT_EQ(findElfSection(before, ".tarn.test", where), ElfLookup::noSection);
  ASSERT_EQ(findElfSection(before, ".text", where), ElfLookup::found);

  std::string error;
  // putElfSection edits the vector in place; on failure the error string says why.
  ASSERT_TRUE(putElfSection(file, ".tarn.test", {1, 2, 3}, error)) << error;
  EXPECT_EQ(sectionBytes(file, ".tarn.test"), (std::vector<std::uint8_t>{1, 2, 3}));
  // The names of the sections that were there still resolve.
  EXPECT_FALSE(sectionBytes(file, ".text").empty());

  // Offset 48 of a 32-bit ELF header is e_shnum, the section header count; putting the same name
  // again must not raise it.
  const std::uint16_t count = littleHalf(file.data() + 48);
  ASSERT_TRUE(putElfSection(file, ".tarn.test", {9, 8, 7, 6}, error)) << error;
  EXPECT_EQ(littleHalf(file.data() + 48), count) << "replaced, not added twice";
  EXPECT_EQ(sectionBytes(file, ".tarn.test"), (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

TEST(ElfSections, DamagedOrForeignFilesAreRefused) {
  // Starts with 'MZ' instead of the ELF magic, so lookup reports notElf and insertion is refused.
  const std::vector<std::uint8_t> text = {'M', 'Z', 0, 0, 0, 0, 0, 0};
  const MemoryBytes notElf(text.data(), text.size());
  ElfSection where;
  EXPECT_EQ(findElfSection(notElf, ".tarn.rsrc", where), ElfLookup::notElf);
  std::vector<std::uint8_t> copy = text;
  std::string error;
  EXPECT_FALSE(putElfSection(copy, ".tarn.rsrc", {1}, error));

  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int width;
  };
  // Each case overwrites one header field: e_shoff at 32 pushed far past the file, e_shentsize at
  // 46 set to 20 instead of the 40 bytes of an ELF32 section header, and e_shstrndx at 50 set
  // beyond the section count.
  const Case cases[] = {
      {"section table past the end", 32, 0xFFFFFF00u, 4},
      {"odd section header size", 46, 20, 2},
      {"names section out of range", 50, 0xFFF0, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> file = ownExecutable();
    // Writes the low width bytes of value, least significant first; for example, 0xFFF0 at offset
    // 50 becomes F0 FF.
    for (int i = 0; i < c.width; ++i) file[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    const MemoryBytes source(file.data(), file.size());
    EXPECT_EQ(findElfSection(source, ".text", where), ElfLookup::damaged) << c.what;
    EXPECT_FALSE(putElfSection(file, ".tarn.rsrc", {1}, error)) << c.what;
  }
}

TEST(ElfSections, AGameFindsItsProgramInTheSectionBeforeAnAppendedTable) {
  std::vector<std::uint8_t> file = ownExecutable();
  const std::vector<std::uint8_t> module = {5, 6, 7};
  std::string error;
  // The module is put into the program section wrapped in a resource table with a single RcData
  // entry.
  ASSERT_TRUE(putElfSection(file, kProgramSectionName,
                            encodeResourceTable({{kResourceRcData, kModuleResourceId, module}}), error));
  // An older appended table after it must not win over the section.
  const auto old = encodeResourceTable({{kResourceRcData, kModuleResourceId, {1}}});
  // Appends a second table after the end of the file, holding a different module; both readers
  // must still return the section's module.
  file.insert(file.end(), old.begin(), old.end());
  // The process id keeps the temporary name distinct between test runs that happen at the same
  // time.
  const std::string path = ::testing::TempDir() + "tarn_elf_game_" + std::to_string(::getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  EXPECT_EQ(loadResource(path, kResourceRcData, kModuleResourceId), module);
  std::vector<std::uint8_t> image;
  EXPECT_TRUE(readProgramImage(path, image, error)) << error;
  EXPECT_EQ(image, module);
  std::remove(path.c_str());
}

// The loadable segments of a file, in program header order: (offset, address).
std::vector<std::pair<std::uint32_t, std::uint32_t>> loadSegments(const std::vector<std::uint8_t>& file) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  // e_phoff at 28 locates the program headers and e_phnum at 44 gives their count; each entry is
  // 32 bytes, with p_type first, p_offset at 4 and p_vaddr at 8, and type 1 is PT_LOAD.
  const std::uint32_t at = littleWord(file.data() + 28);
  for (std::uint32_t i = 0; i < littleHalf(file.data() + 44); ++i) {
    const std::uint8_t* h = file.data() + at + i * 32;
    if (littleWord(h) == 1) out.emplace_back(littleWord(h + 4), littleWord(h + 8));
  }
  return out;
}

// Returns the byte range that findProgramSegment reports, or an empty vector for any result other
// than found.
std::vector<std::uint8_t> segmentTable(const std::vector<std::uint8_t>& file) {
  const MemoryBytes source(file.data(), file.size());
  std::uint64_t begin = 0, end = 0;
  if (findProgramSegment(source, begin, end) != SegmentLookup::found) return {};
  return {file.begin() + static_cast<std::ptrdiff_t>(begin), file.begin() + static_cast<std::ptrdiff_t>(end)};
}

TEST(ProgramSegment, TheReservedHeaderBecomesALoadedSegmentAndABoundGameCanBeBoundAgain) {
  std::vector<std::uint8_t> file = ownExecutable();
  const std::size_t segmentsBefore = loadSegments(file).size();
  const std::uint16_t headersBefore = littleHalf(file.data() + 44);
  // An unbound executable has no program segment to find.
  EXPECT_TRUE(segmentTable(file).empty());
  std::string error;
  const auto first = encodeResourceTable({{kResourceRcData, kModuleResourceId, {1, 2, 3}}});
  ASSERT_TRUE(putProgramSegment(file, first, error)) << error;
  EXPECT_EQ(segmentTable(file), first);
  // e_phnum stays the same, so binding reuses an existing header; the next test shows that this
  // room comes from a PT_NOTE header.
  EXPECT_EQ(littleHalf(file.data() + 44), headersBefore) << "no program header is added";
  const auto segments = loadSegments(file);
  // Exactly one PT_LOAD entry more than before must appear, and all of them must stay sorted by
  // address.
  ASSERT_EQ(segments.size(), segmentsBefore + 1);
  for (std::size_t i = 1; i < segments.size(); ++i) {
    EXPECT_LT(segments[i - 1].second, segments[i].second) << "loadable segments stay in address order";
  }
  // The new segment's file offset must be page aligned, a multiple of 4096.
  EXPECT_EQ(segments.back().first % 4096, 0u);
  // The program section holds the table plus kSegmentHeaderSize bytes in front of it.
  EXPECT_EQ(sectionBytes(file, kProgramSectionName).size(), first.size() + kSegmentHeaderSize);

  const auto second = encodeResourceTable({{kResourceRcData, kModuleResourceId, {9, 8}}});
  // Binding an already bound file must succeed and must repoint the same segment instead of adding
  // another.
  ASSERT_TRUE(putProgramSegment(file, second, error)) << error;
  EXPECT_EQ(segmentTable(file), second);
  EXPECT_EQ(loadSegments(file).size(), segmentsBefore + 1) << "the same segment, pointed at the new table";

  // Cut inside the table: damaged, never read past the end.
  const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                                                         loadSegments(file).back().first + 20));
  // The copy ends 20 bytes into the last loadable segment, so the table that segment announces
  // runs past the end of the file.
  const MemoryBytes cutSource(cut.data(), cut.size());
  std::uint64_t begin = 0, end = 0;
  EXPECT_EQ(findProgramSegment(cutSource, begin, end), SegmentLookup::damaged);
}

TEST(ProgramSegment, AnExecutableWithoutTheReservedNoteIsRefused) {
  // The bound copy has used its note's header; a file whose note is gone has
  // no room either.
  std::vector<std::uint8_t> file = ownExecutable();
  // Walks the program headers the same way loadSegments does; type 4 is PT_NOTE.
  const std::uint32_t at = littleWord(file.data() + 28);
  for (std::uint32_t i = 0; i < littleHalf(file.data() + 44); ++i) {
    std::uint8_t* h = file.data() + at + i * 32;
    if (littleWord(h) == 4) h[0] = 0;  // every PT_NOTE becomes PT_NULL
  }
  std::string error;
  EXPECT_FALSE(putProgramSegment(file, {1, 2}, error));
  // The error text is compared word for word.
  EXPECT_EQ(error, "it has no room for a program (not a runtime of this version of Tarn)");
  const std::vector<std::uint8_t> text = {'h', 'i'};
  std::vector<std::uint8_t> notElf = text;
  // A non-ELF input is refused and left exactly as it was.
  EXPECT_FALSE(putProgramSegment(notElf, {1}, error));
  EXPECT_EQ(notElf, text);
}

}  // namespace
}  // namespace tarn
