#include "startup/elf_sections.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "startup/resources.h"

namespace tarn {
namespace {

std::vector<std::uint8_t> ownExecutable() {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(readWholeFile("/proc/self/exe", bytes));
  return bytes;
}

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
  ASSERT_EQ(findElfSection(before, ".tarn.test", where), ElfLookup::noSection);
  ASSERT_EQ(findElfSection(before, ".text", where), ElfLookup::found);

  std::string error;
  ASSERT_TRUE(putElfSection(file, ".tarn.test", {1, 2, 3}, error)) << error;
  EXPECT_EQ(sectionBytes(file, ".tarn.test"), (std::vector<std::uint8_t>{1, 2, 3}));
  // The names of the sections that were there still resolve.
  EXPECT_FALSE(sectionBytes(file, ".text").empty());

  const std::uint16_t count = littleHalf(file.data() + 48);
  ASSERT_TRUE(putElfSection(file, ".tarn.test", {9, 8, 7, 6}, error)) << error;
  EXPECT_EQ(littleHalf(file.data() + 48), count) << "replaced, not added twice";
  EXPECT_EQ(sectionBytes(file, ".tarn.test"), (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

TEST(ElfSections, DamagedOrForeignFilesAreRefused) {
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
  const Case cases[] = {
      {"section table past the end", 32, 0xFFFFFF00u, 4},
      {"odd section header size", 46, 20, 2},
      {"names section out of range", 50, 0xFFF0, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> file = ownExecutable();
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
  ASSERT_TRUE(putElfSection(file, kProgramSectionName,
                            encodeResourceTable({{kResourceRcData, kModuleResourceId, module}}), error));
  // An older appended table after it must not win over the section.
  const auto old = encodeResourceTable({{kResourceRcData, kModuleResourceId, {1}}});
  file.insert(file.end(), old.begin(), old.end());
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

}  // namespace
}  // namespace tarn
