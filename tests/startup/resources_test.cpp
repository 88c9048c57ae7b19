/*
 * Checks resource tables written by encodeResourceTable and appended after an executable's bytes.
 * The fixture writes each file to its own temporary path, and loadResource reads entries back from
 * that path by type and id. A plain file, an absent path, an entry too long for its table, and a
 * trailer longer than the file all give an empty result.
 */
#include "startup/resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tarn {
namespace {

class ResourceFile : public ::testing::Test {
 protected:
  void write(const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // One file per test and process: the tests of this suite run in parallel.
  std::string path_ = ::testing::TempDir() + "tarn_resource_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                      std::to_string(::getpid()) + ".bin";
};

// Seven executable bytes come first, so resourceTableStart must return 7, the offset where the
// appended table begins; id 7 has no entry and loads nothing.
TEST_F(ResourceFile, ModuleTravelsAtTheEndOfTheExecutable) {
  std::vector<std::uint8_t> file = {'E', 'L', 'F', 0, 1, 2, 3};
  const std::vector<std::uint8_t> module = {9, 8, 7, 6, 5};
  const auto table = encodeResourceTable({{kResourceRcData, 42, {1, 2}}, {kResourceRcData, kModuleResourceId, module}});
  const std::size_t executableSize = file.size();
  file.insert(file.end(), table.begin(), table.end());
  write(file);

  EXPECT_EQ(loadResource(path_, kResourceRcData, kModuleResourceId), module);
  EXPECT_EQ(loadResource(path_, kResourceRcData, 42), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(loadResource(path_, kResourceRcData, 7));
  EXPECT_EQ(resourceTableStart(file), executableSize);
}

TEST_F(ResourceFile, MissingOrDamagedTablesGiveNothing) {
  write({'p', 'l', 'a', 'i', 'n'});
  EXPECT_FALSE(loadResource(path_, kResourceRcData, kModuleResourceId));
  EXPECT_FALSE(loadResource(path_ + ".absent", kResourceRcData, kModuleResourceId));

  // An entry claiming more bytes than the table holds.
  auto table = encodeResourceTable({{kResourceRcData, kModuleResourceId, {1, 2, 3}}});
  table[8] = 200;
  write(table);
  EXPECT_FALSE(loadResource(path_, kResourceRcData, kModuleResourceId));

  // A trailer claiming a table longer than the file.
  table = encodeResourceTable({});
  table[4] = 0xFF;
  // resourceTableStart rejects the bad trailer from the bytes alone, before any file is written or
  // read.
  EXPECT_FALSE(resourceTableStart(table));
  write(table);
  EXPECT_FALSE(loadResource(path_, kResourceRcData, kModuleResourceId));
}

}  // namespace
}  // namespace tarn
