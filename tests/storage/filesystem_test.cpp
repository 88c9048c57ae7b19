// File streams, directory listings and whole-file operations on real files in
// a temporary directory.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "storage/paths.h"
#include "storage/stream.h"
#include "storage_fixture.h"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;

class Files : public StorageTest {
 protected:
  Commands c;

  // Lists a directory with ReadDir and NextFile until the empty name that ends a listing, then
  // sorts the names because entries come in no fixed order. A failed ReadDir gives an empty list
  // plus a test failure.
  std::vector<std::string> listing(const std::string& name) {
    const int dir = c.ReadDir(str(name));
    EXPECT_NE(dir, 0) << name;
    std::vector<std::string> names;
    if (!dir) return names;
    for (std::string next; !(next = take(c.NextFile(dir))).empty();) names.push_back(next);
    c.CloseDir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Open modes: what each command does with a missing and an existing file.
struct OpenCase {
  const char* name;
  // A member-function pointer to one of the open commands, called as (c.*open)(name).
  int (*Commands::*open)(tnStr*);
  bool opensMissing;
  bool keepsContents;
  int eofAtStart;  // on an existing file of 4 bytes
};

// Only WriteFile creates a missing file, and it also empties an existing one, which is why it
// reports the end at once.
const OpenCase kOpenCases[] = {
    {"OpenFile", &Commands::OpenFile, false, true, 0},
    {"ReadFile", &Commands::ReadFile, false, true, 0},
    {"WriteFile", &Commands::WriteFile, true, false, 1},
};

class OpenModes : public Files, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenModes, MissingAndExistingFiles) {
  const auto& p = GetParam();
  const std::string missing = path("missing.bin");
  // The path record goes to the command, and the final activeStrings check shows it is released
  // whether or not the open succeeds.
  const int m = (c.*p.open)(str(missing));
  EXPECT_EQ(m != 0, p.opensMissing);
  EXPECT_EQ(fs::exists(missing), p.opensMissing);
  if (m) {
    // A newly created file is empty, so Eof is 1 straight away.
    EXPECT_EQ(c.Eof(m), 1);
    c.CloseFile(m);
  }

  const std::string existing = path("existing.bin");
  writeBytes(existing, {1, 2, 3, 4});
  const int s = (c.*p.open)(str(existing));
  ASSERT_NE(s, 0);
  EXPECT_EQ(c.Eof(s), p.eofAtStart);
  EXPECT_EQ(c.ReadAvail(s), 0) << "a file never reports bytes available";
  EXPECT_EQ(c.FilePos(s), 0);
  c.CloseFile(s);
  EXPECT_EQ(fileBytes(existing).size(), p.keepsContents ? 4u : 0u);
  EXPECT_EQ(activeStrings, 0);
}

// The last argument names each instance after its command.
INSTANTIATE_TEST_SUITE_P(Modes, OpenModes, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, WriteFileStreamsAlwaysReportTheEndAndReadNothing) {
  const int s = c.WriteFile(str(path("w.bin")));
  c.WriteInt(s, 7);
  // A write-only stream reports the end even at position 0 after a seek, and reading there gives
  // 0.
  EXPECT_EQ(c.Eof(s), 1);
  c.SeekFile(s, 0);
  EXPECT_EQ(c.Eof(s), 1);
  EXPECT_EQ(c.ReadInt(s), 0);
}

TEST_F(Files, ReadFileStreamsWriteNothing) {
  const std::string file = path("r.bin");
  writeBytes(file, {9, 9});
  const int s = c.ReadFile(str(file));
  c.WriteInt(s, 0x01010101);
  c.CloseFile(s);
  // The write to a read-only stream is dropped, so the file keeps its two bytes.
  EXPECT_EQ(fileBytes(file), (Bytes{9, 9}));
}

TEST_F(Files, DirectoriesDoNotOpenAsFiles) {
  for (auto open : {&Commands::OpenFile, &Commands::ReadFile, &Commands::WriteFile}) {
    // Every open command returns 0 for a directory, and the directory is left as it was.
    EXPECT_EQ((c.*open)(str(dir_.string())), 0);
  }
  EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(Files, PositionsAndSeeking) {
  const std::string file = path("pos.bin");
  const int s = c.WriteFile(str(file));
  EXPECT_EQ(c.FilePos(s), 0);
  c.WriteInt(s, 1);
  EXPECT_EQ(c.FilePos(s), 4);
  // SeekFile returns the new position, or -1 when the seek fails.
  EXPECT_EQ(c.SeekFile(s, -1), -1);
  EXPECT_EQ(c.FilePos(s), 4) << "a failed seek leaves the position alone";
  EXPECT_EQ(c.SeekFile(s, 2), 2);
  c.WriteByte(s, 0xAA);
  EXPECT_EQ(c.FilePos(s), 3);
  c.CloseFile(s);
  // WriteInt wrote 1, 0, 0, 0, and the byte written after seeking to 2 replaced the third of them.
  EXPECT_EQ(fileBytes(file), (Bytes{1, 0, 0xAA, 0}));
}

TEST_F(Files, SeekingPastTheEndThenWritingGrowsTheFileWithZeros) {
  const std::string file = path("grow.bin");
  writeBytes(file, {5});
  const int s = c.OpenFile(str(file));
  EXPECT_EQ(c.SeekFile(s, 6), 6);
  EXPECT_EQ(fileBytes(file).size(), 1u) << "seeking alone does not grow the file";
  c.WriteShort(s, 0x0201);
  EXPECT_EQ(c.FilePos(s), 8);
  c.CloseFile(s);
  // The gap between the old end at 1 and the write at 6 is filled with zeros, so the file grows to
  // 8 bytes.
  EXPECT_EQ(fileBytes(file), (Bytes{5, 0, 0, 0, 0, 0, 1, 2}));
}

TEST_F(Files, FilePosHandsPendingBytesToTheFile) {
  const std::string file = path("flush.bin");
  const int s = c.WriteFile(str(file));
  c.WriteInt(s, 0x04030201);
  EXPECT_EQ(c.FilePos(s), 4);
  // Writes may be held back by the stream; FilePos hands them to the file, so the file on disk
  // already holds all four bytes.
  EXPECT_EQ(fileBytes(file), (Bytes{1, 2, 3, 4}));
  c.WriteByte(s, 5);
  EXPECT_EQ(c.SeekFile(s, 0), 0);
  // SeekFile hands over the byte written after them in the same way.
  EXPECT_EQ(fileBytes(file), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(Files, OpenFileSwitchesBetweenReadingAndWritingWithoutASeek) {
  const std::string file = path("rw.bin");
  writeBytes(file, {1, 2, 3, 4, 5, 6, 7, 8});
  const int s = c.OpenFile(str(file));
  EXPECT_EQ(c.ReadShort(s), 0x0201);
  c.WriteShort(s, 0x7F7F);  // lands right after what was read
  EXPECT_EQ(c.ReadByte(s), 5);
  // Position 5 comes from two bytes read, two written and one read.
  EXPECT_EQ(c.FilePos(s), 5);
  c.WriteByte(s, 0xEE);
  c.CloseFile(s);
  // The bytes at offsets 2 and 3 became 0x7F and the byte at offset 5 became 0xEE; the rest are
  // unchanged.
  EXPECT_EQ(fileBytes(file), (Bytes{1, 2, 0x7F, 0x7F, 5, 0xEE, 7, 8}));
}

TEST_F(Files, CloseFileTwiceAndDebugChecks) {
  const int s = c.WriteFile(str(path("twice.bin")));
  c.CloseFile(s);
  c.CloseFile(s);  // no longer open: nothing happens
  c.CloseFile(0);
  debugFlag = 1;
  // Outside debug mode, stale handles and 0 are ignored. With debugFlag set, the file commands
  // report a missing file, while ReadByte, a general stream command, reports a missing stream.
  expectError([&] { c.CloseFile(s); }, "File does not exist");
  expectError([&] { c.FilePos(s); }, "File does not exist");
  expectError([&] { c.SeekFile(0, 0); }, "File does not exist");
  expectError([&] { c.ReadByte(s); }, "Stream does not exist");
}

TEST_F(Files, FilesLeftOpenAreClosedWithEveryByteByTheModulesDestroy) {
  const std::string file = path("left-open.bin");
  const int s = c.WriteFile(str(file));
  Bytes expected;
  for (int i = 0; i < 100000; ++i) {
    // WriteByte keeps the low byte of i, hence the uint8_t cast in the expected bytes; all 100000
    // bytes must reach the file once filesystem_destroy closes the stream.
    c.WriteByte(s, i);
    expected.push_back(static_cast<std::uint8_t>(i));
  }
  const std::size_t liveBefore = Stream::liveCount();
  filesystem_destroy();
  // filesystem_destroy closes the one stream left open, which shows as liveCount dropping by one.
  EXPECT_EQ(Stream::liveCount(), liveBefore - 1);
  EXPECT_EQ(host_->fileSystem(), nullptr) << "the layer went back to the host";
  EXPECT_EQ(fileBytes(file), expected);
  ASSERT_TRUE(filesystem_create()) << "and can be had again in a later create";
}

TEST_F(Files, BanksReadAndWriteFileStreams) {
  const std::string file = path("bank.bin");
  const int bank = c.CreateBank(8);
  for (int i = 0; i < 8; ++i) c.PokeByte(bank, i, 10 + i);
  int s = c.WriteFile(str(file));
  // WriteBytes sends bank bytes 2 to 6, the values 12 to 16.
  EXPECT_EQ(c.WriteBytes(bank, s, 2, 5), 5);
  c.CloseFile(s);
  EXPECT_EQ(fileBytes(file), (Bytes{12, 13, 14, 15, 16}));

  const int into = c.CreateBank(10);
  for (int i = 0; i < 10; ++i) c.PokeByte(into, i, 0xCC);
  s = c.ReadFile(str(file));
  EXPECT_EQ(c.ReadBytes(into, s, 1, 3), 3);
  EXPECT_EQ(c.ReadBytes(into, s, 6, 4), 2) << "the end of the file comes first";
  std::vector<int> got;
  for (int i = 0; i < 10; ++i) got.push_back(c.PeekByte(into, i));
  // The first three bytes read land at offsets 1 to 3 and the file's last two at 6 and 7; bytes
  // not read into keep 0xCC.
  EXPECT_EQ(got, (std::vector<int>{0xCC, 12, 13, 14, 0xCC, 0xCC, 15, 16, 0xCC, 0xCC}));
}

TEST_F(Files, ListingsWithAndWithoutATrailingSeparator) {
  fs::create_directories(dir_ / "sub" / "inner");
  writeBytes(path("sub/a.txt"), {1});
  writeBytes(path("sub/B.DAT"), {2});
  // Names are sorted by byte value, so upper-case "B.DAT" comes before "a.txt"; "." and ".." are
  // listed too.
  const std::vector<std::string> expected = {".", "..", "B.DAT", "a.txt", "inner"};
  EXPECT_EQ(listing(path("sub")), expected);
  EXPECT_EQ(listing(path("sub/")), expected);
  EXPECT_EQ(listing(path("sub") + "\\"), expected);
  // The directory name is matched without regard to case, and backslashes act as separators.
  EXPECT_EQ(listing(dir_.string() + "\\SUB"), expected) << "backslashes and any case";
}

TEST_F(Files, ListingsEndWithEmptyNamesForEver) {
  fs::create_directories(dir_ / "one");
  writeBytes(path("one/only"), {});
  const int dir = c.ReadDir(str(path("one")));
  ASSERT_NE(dir, 0);
  // A multiset, because the listing order is not fixed and each name must come exactly once.
  std::multiset<std::string> names;
  for (int i = 0; i < 3; ++i) names.insert(take(c.NextFile(dir)));
  EXPECT_EQ(names, (std::multiset<std::string>{".", "..", "only"}));
  // After the last name, NextFile keeps giving "" instead of failing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(take(c.NextFile(dir)), "");
  c.CloseDir(dir);
  c.CloseDir(dir);
  c.CloseDir(0);
  debugFlag = 1;
  c.CloseDir(dir);  // ignored in debug mode too
  // With debugFlag set, NextFile on a closed listing raises an error, although CloseDir on one
  // does not.
  expectError([&] { c.NextFile(dir); }, "Directory does not exist");
  EXPECT_EQ(activeStrings, 0);
}

// Outside debug mode a handle is not checked, but a listing's memory is gone
// once it is closed: NextFile of a stale handle gives the end of a listing,
// as CloseDir ignores it, instead of reading freed memory.
TEST_F(Files, NextFileOfAStaleListingGivesAnEmptyName) {
  fs::create_directories(dir_ / "one");
  const int closed = c.ReadDir(str(path("one")));
  ASSERT_NE(closed, 0);
  c.CloseDir(closed);
  // What a freed listing may hold by now: anything at all.
  std::vector<std::uint32_t> junk(64, 0xFFFFFFF0u);
  // A handle made from the address of arbitrary memory; NextFile must give "" for it just as for
  // the closed handle and 0.
  const int forged = static_cast<int>(reinterpret_cast<std::uintptr_t>(junk.data()));
  for (const int handle : {closed, forged, 0}) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(take(c.NextFile(handle)), "") << handle;
  }
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Files, ListingsThatCannotStart) {
  writeBytes(path("plain"), {1});
  // ReadDir gives 0 for a plain file and for a missing path.
  EXPECT_EQ(c.ReadDir(str(path("plain"))), 0);
  EXPECT_EQ(c.ReadDir(str(path("absent"))), 0);
}

TEST_F(Files, AnEmptyNameListsTheRoot) {
  std::set<std::string> root;
  for (const auto& entry : fs::directory_iterator("/")) root.insert(entry.path().filename().string());
  std::set<std::string> listed;
  for (const auto& name : listing("")) listed.insert(name);
  // Every entry of the root must appear among the listed names; the listing may hold more, such as
  // "." and "..".
  for (const auto& name : root) EXPECT_TRUE(listed.count(name)) << name;
}

TEST_F(Files, ListingsLeftOpenAreClosedWithTheLayer) {
  const int dir = c.ReadDir(str(dir_.string()));
  ASSERT_NE(dir, 0);
  FileSystem* layer = host_->fileSystem();
  ASSERT_NE(layer, nullptr);
  // isDirOpen confirms the listing is still registered with the layer before filesystem_destroy
  // closes it.
  EXPECT_TRUE(layer->isDirOpen(reinterpret_cast<FileSystem::Dir*>(static_cast<std::uintptr_t>(dir))));
  filesystem_destroy();
  EXPECT_EQ(host_->fileSystem(), nullptr);
  ASSERT_TRUE(filesystem_create());
}

TEST_F(Files, MixedCaseNamesAreFound) {
  fs::create_directories(dir_ / "Saves" / "Slot1");
  writeBytes(path("Saves/Slot1/Game.DAT"), {4, 0, 0, 0});
  const std::string base = dir_.string();
  // Each spelling mixes case and separators differently, and all must resolve to the one file
  // Saves/Slot1/Game.DAT.
  for (const std::string name : {"/saves/slot1/game.dat", "\\SAVES\\SLOT1\\GAME.DAT", "/Saves\\slot1/gAmE.dAt"}) {
    const int s = c.ReadFile(str(base + name));
    ASSERT_NE(s, 0) << name;
    EXPECT_EQ(c.ReadInt(s), 4);
    c.CloseFile(s);
    EXPECT_EQ(c.FileSize(str(base + name)), 4) << name;
    // FileType gives 1 for a file and 2 for a directory.
    EXPECT_EQ(c.FileType(str(base + name)), 1) << name;
  }
  EXPECT_EQ(c.FileType(str(base + "/SAVES/slot1")), 2);

  // A file written under another case replaces the one that is there.
  const int w = c.WriteFile(str(base + "\\saves\\SLOT1\\game.dat"));
  ASSERT_NE(w, 0);
  c.WriteByte(w, 1);
  c.CloseFile(w);
  EXPECT_EQ(fileBytes(path("Saves/Slot1/Game.DAT")), (Bytes{1}));
  // The existing file keeps its name; no second file is made under the new case.
  EXPECT_FALSE(fs::exists(dir_ / "Saves" / "Slot1" / "game.dat"));

  // A new name goes into the directory found, as written.
  const int n = c.WriteFile(str(base + "\\SAVES\\slot1\\New.dat"));
  ASSERT_NE(n, 0);
  c.CloseFile(n);
  // Only the parts that exist are resolved, and the new name keeps the case it was written in.
  EXPECT_TRUE(fs::exists(dir_ / "Saves" / "Slot1" / "New.dat"));
}

struct PathCase {
  const char* written;
  const char* native;
};

TEST_F(Files, NativePathsOfProgramPaths) {
  fs::create_directories(dir_ / "Data" / "maps");
  fs::create_directories(dir_ / "data2");
  writeBytes(path("Data/maps/One.map"), {});
  writeBytes(path("Data/maps/ONE.MAP"), {});
  // current_path changes the working directory of the whole process, so the relative cases below
  // resolve against dir_.
  fs::current_path(dir_);
  // Each part is matched against the disk in turn, with backslashes turned into slashes. Once a
  // part is missing, the rest are kept as written, so "missing\Data" stays as given even though a
  // Data directory exists here.
  const PathCase cases[] = {
      {"Data\\maps\\One.map", "Data/maps/One.map"},
      {"data\\MAPS\\one.map", "Data/maps/ONE.MAP"},  // two match: the first in byte order
      {"DATA/maps/", "Data/maps/"},
      {"data/new/file.txt", "Data/new/file.txt"},
      {"./DATA/./maps/../maps/One.map", "./Data/./maps/../maps/One.map"},
      {"data2", "data2"},
      {"DATA2\\", "data2/"},
      {"missing\\Data", "missing/Data"},
      {"", ""},
  };
  // In the second case both One.map and ONE.MAP match, and ONE.MAP wins because 'N' (0x4E) sorts
  // before 'n' (0x6E). "." and ".." parts are kept as written.
  for (const auto& p : cases) EXPECT_EQ(nativePath(p.written), p.native) << p.written;
  const std::string absolute = dir_.string() + "/DATA/Maps";
  // An absolute path is resolved from the root in the same way.
  EXPECT_EQ(nativePath(absolute), dir_.string() + "/Data/maps");
}

TEST_F(Files, CurrentDirectory) {
  c.ChangeDir(str(dir_.string() + "\\"));
  // CurrentDir ends with a separator and gives the resolved path, hence the comparison with
  // fs::canonical; the trailing backslash passed to ChangeDir is accepted.
  EXPECT_EQ(take(c.CurrentDir()), fs::canonical(dir_).string() + "/");
  fs::create_directories(dir_ / "Deeper");
  // A relative name is matched without regard to case inside the current directory, so "deeper"
  // enters Deeper.
  c.ChangeDir(str("deeper"));
  EXPECT_EQ(take(c.CurrentDir()), fs::canonical(dir_ / "Deeper").string() + "/");
  c.ChangeDir(str("no such place"));
  EXPECT_EQ(take(c.CurrentDir()), fs::canonical(dir_ / "Deeper").string() + "/") << "failure changes nothing";
  c.ChangeDir(str("/"));
  EXPECT_EQ(take(c.CurrentDir()), "/") << "the root gets no second separator";
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Files, RelativeNamesFollowTheCurrentDirectory) {
  // ChangeDir decides where relative names given to WriteFile are created.
  c.ChangeDir(str(dir_.string()));
  const int s = c.WriteFile(str("rel.bin"));
  ASSERT_NE(s, 0);
  c.CloseFile(s);
  EXPECT_TRUE(fs::exists(dir_ / "rel.bin"));
}

TEST_F(Files, CreatingAndDeletingDirectories) {
  c.CreateDir(str(path("made")));
  EXPECT_EQ(c.FileType(str(path("made"))), 2);
  EXPECT_EQ(c.FileSize(str(path("made"))), 0);
  // CreateDir makes only the last level, so with a missing parent nothing is created.
  c.CreateDir(str(path("no/parent")));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  writeBytes(path("made/inside"), {1});
  c.DeleteDir(str(path("made")));
  EXPECT_TRUE(fs::exists(dir_ / "made")) << "only an empty directory is removed";
  // DeleteFile matches the name without regard to case, so "MADE\\Inside" reaches made/inside.
  c.DeleteFile(str(path("MADE\\Inside")));
  EXPECT_FALSE(fs::exists(dir_ / "made" / "inside"));
  c.DeleteDir(str(path("Made")));
  EXPECT_FALSE(fs::exists(dir_ / "made"));
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Files, DeleteFileLeavesDirectoriesAlone) {
  fs::create_directories(dir_ / "keep");
  // DeleteFile on a directory or on a missing name does nothing.
  c.DeleteFile(str(path("keep")));
  EXPECT_TRUE(fs::is_directory(dir_ / "keep"));
  c.DeleteFile(str(path("absent")));
}

TEST_F(Files, SizesAndTypes) {
  writeBytes(path("five"), {1, 2, 3, 4, 5});
  writeBytes(path("empty"), {});
  struct {
    std::string name;
    int size;
    int type;
  } const cases[] = {
      {path("five"), 5, 1}, {path("empty"), 0, 1}, {dir_.string(), 0, 2},
      {path("absent"), 0, 0}, {"", 0, 0}, {path("fi?e"), 5, 0}, {path("F*"), 5, 0},
  };
  // FileSize accepts the wildcards ? and * and reports the size of "five", while FileType gives 0
  // for a pattern; an empty name gives 0 for both.
  for (const auto& t : cases) {
    EXPECT_EQ(c.FileSize(str(t.name)), t.size) << t.name;
    EXPECT_EQ(c.FileType(str(t.name)), t.type) << t.name;
  }
}

TEST_F(Files, SizesOfTwoGibibytesAndMoreAreTheLow32Bits) {
  const std::string file = path("sparse");
  {
    std::ofstream out(file, std::ios::binary);
  }
  std::error_code error;
  // Makes a sparse file of 2^32 + 3 bytes, so little disk space is used; the low 32 bits of that
  // size are 3.
  fs::resize_file(file, (std::uintmax_t{1} << 32) + 3, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  EXPECT_EQ(c.FileSize(str(file)), 3);
  fs::resize_file(file, std::uintmax_t{0x80000000u});
  // 0x80000000 bytes, exactly 2 GiB, has its top bit set in 32 bits and so reads as INT32_MIN.
  EXPECT_EQ(c.FileSize(str(file)), INT32_MIN);
}

TEST_F(Files, CopyFileReplacesTheDestination) {
  writeBytes(path("src"), {1, 2, 3});
  writeBytes(path("dst"), {9, 9, 9, 9, 9, 9});
  c.CopyFile(str(path("src")), str(path("dst")));
  EXPECT_EQ(fileBytes(path("dst")), (Bytes{1, 2, 3}));
  // The source name is matched without regard to case, and a missing destination is created.
  c.CopyFile(str(path("SRC")), str(path("fresh")));
  EXPECT_EQ(fileBytes(path("fresh")), (Bytes{1, 2, 3}));
  EXPECT_EQ(activeStrings, 0);
}

TEST_F(Files, CopyFileThatCannotHappenChangesNothing) {
  writeBytes(path("self"), {7, 7});
  // "SELF" resolves to the same file as "self".
  c.CopyFile(str(path("self")), str(path("SELF")));
  EXPECT_EQ(fileBytes(path("self")), (Bytes{7, 7})) << "copying onto itself must not empty it";
  c.CopyFile(str(path("absent")), str(path("self")));
  EXPECT_EQ(fileBytes(path("self")), (Bytes{7, 7}));
  fs::create_directories(dir_ / "folder");
  // A directory given as the destination stays a directory.
  c.CopyFile(str(path("self")), str(path("folder")));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

}  // namespace
}  // namespace tarn::testing
