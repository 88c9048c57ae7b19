/*
 * Builds a small PE image in memory and checks findPeResource against it. lookUp wraps the bytes
 * in a MemoryBytes and asks for type 10, id 1111. Each test first builds a PeFile, then changes
 * single fields through put16, put32 or directory. The fault table expects one PeLookup result per
 * damage: header faults give notWindowsExecutable, absent or mismatched tree entries give
 * noResource, and offsets or sizes outside the section or file give pastEnd.
 */
#include "startup/pe_resources.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Little-endian store: for v = 0x1058 the bytes at at..at+3 become 58 10 00 00; at + 3 must lie
// inside b.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A minimal Windows executable, made byte by byte so that each field can be
// damaged on its own: headers, one section ".rsrc" at RVA 0x1000 and file
// offset 0x200 holding the tree RCDATA / 1111 / language 0x409 and the data.
struct PeFile {
  // e_lfanew at 0x3C points here; the four-byte signature follows, so the COFF header starts at
  // kLfanew + 4 and the optional header 20 bytes after that.
  static constexpr std::size_t kLfanew = 0x40;
  static constexpr std::size_t kCoff = kLfanew + 4;
  static constexpr std::size_t kOptional = kLfanew + 24;
  // The one section maps RVA 0x1000 to file offset 0x200, so RVA r inside it lies at file offset r
  // - 0x1000 + 0x200.
  static constexpr std::uint32_t kRsrcRva = 0x1000;
  static constexpr std::size_t kRsrc = 0x200;
  // Offsets within the resource section.
  static constexpr std::size_t kTypeDir = 0x00, kIdDir = 0x18, kLanguageDir = 0x30, kDataEntry = 0x48,
                               kPayload = 0x58;

  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> payload;
  std::size_t optionalSize;
  std::size_t sectionHeader;

  explicit PeFile(bool plus = false, std::vector<std::uint8_t> data = {4, 0, 0, 0, 0x90, 0x90, 0x90, 0xC3})
      : payload(std::move(data)) {
    // The section header follows the optional header, at 0x58 + 224 = 0x138 for PE32 or 0x58 + 240
    // = 0x148 for PE32+, both before the section data at 0x200.
    optionalSize = plus ? 240 : 224;
    sectionHeader = kOptional + optionalSize;
    // Zero filled, so every field not set below stays 0; with the default 8-byte payload the image
    // is 0x200 + 0x58 + 8 = 0x260 bytes.
    bytes.assign(kRsrc + kPayload + payload.size(), 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3C, kLfanew);
    bytes[kLfanew] = 'P';
    bytes[kLfanew + 1] = 'E';
    put16(bytes, kCoff, 0x14C);
    put16(bytes, kCoff + 2, 1);  // sections
    put16(bytes, kCoff + 16, static_cast<std::uint32_t>(optionalSize));
    put16(bytes, kOptional, plus ? 0x20B : 0x10B);
    // The data directories follow this count at 8 bytes each, so index 2, the resource directory,
    // begins 4 + 16 bytes after it.
    const std::size_t countAt = kOptional + (plus ? 108 : 92);
    put32(bytes, countAt, 16);
    put32(bytes, countAt + 4 + 2 * 8, kRsrcRva);
    put32(bytes, countAt + 4 + 2 * 8 + 4, static_cast<std::uint32_t>(kPayload + payload.size()));
    std::copy_n(".rsrc", 5, bytes.begin() + static_cast<std::ptrdiff_t>(sectionHeader));
    put32(bytes, sectionHeader + 8, static_cast<std::uint32_t>(kPayload + payload.size()));
    put32(bytes, sectionHeader + 12, kRsrcRva);
    put32(bytes, sectionHeader + 16, static_cast<std::uint32_t>(kPayload + payload.size()));
    put32(bytes, sectionHeader + 20, kRsrc);
    // Three one-entry levels 0x18 bytes apart: the type and id entries carry the high bit marking
    // a subdirectory, while the language entry points without it at the 16-byte data entry.
    directory(kTypeDir, 10, 0x80000000u | kIdDir);
    directory(kIdDir, 1111, 0x80000000u | kLanguageDir);
    directory(kLanguageDir, 0x409, kDataEntry);
    // The data entry holds an RVA, 0x1000 + 0x58 = 0x1058, which the section maps to file offset
    // 0x258.
    put32(bytes, kRsrc + kDataEntry, kRsrcRva + kPayload);
    put32(bytes, kRsrc + kDataEntry + 4, static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(kRsrc + kPayload));
  }

  // A directory of one id entry at an offset in the resource section.
  void directory(std::size_t at, std::uint32_t id, std::uint32_t target) {
    // The 16-byte header keeps its named-entry count at +12 untouched and sets the id-entry count
    // at +14; the single entry follows with its id at +16 and its target at +20.
    put16(bytes, kRsrc + at + 14, 1);
    put32(bytes, kRsrc + at + 16, id);
    put32(bytes, kRsrc + at + 20, target);
  }
};

PeLookup lookUp(const std::vector<std::uint8_t>& file, FileRange& where) {
  const MemoryBytes source(file.data(), file.size());
  return findPeResource(source, 10, 1111, where);
}

TEST(PeResources, FindsTheProgramResourceInPe32AndPe32Plus) {
  for (bool plus : {false, true}) {
    PeFile pe(plus);
    FileRange where;
    ASSERT_EQ(lookUp(pe.bytes, where), PeLookup::found) << "PE32+: " << plus;
    EXPECT_EQ(where.offset, PeFile::kRsrc + PeFile::kPayload);
    ASSERT_EQ(where.size, pe.payload.size());
    EXPECT_TRUE(std::equal(pe.payload.begin(), pe.payload.end(), pe.bytes.begin() + static_cast<std::ptrdiff_t>(where.offset)));
    const MemoryBytes source(pe.bytes.data(), pe.bytes.size());
    EXPECT_TRUE(hasPeSignature(source));
  }
}

TEST(PeResources, TakesAnyLanguageAndSkipsNamedEntries) {
  PeFile pe;
  pe.directory(PeFile::kLanguageDir, 0x407, PeFile::kDataEntry);  // German
  FileRange where;
  EXPECT_EQ(lookUp(pe.bytes, where), PeLookup::found);

  // An entry named by a string never matches an id, even one whose low bits do.
  PeFile named;
  named.directory(PeFile::kIdDir, 0x80000000u | 1111, 0x80000000u | PeFile::kLanguageDir);
  EXPECT_EQ(lookUp(named.bytes, where), PeLookup::noResource);
}

// One damage: a label for the failure message, a change made to a fresh PE32 PeFile, and the
// result the lookup must give.
struct DamageCase {
  const char* what;
  std::function<void(PeFile&)> damage;
  PeLookup expected;
};

TEST(PeResources, RefusesEveryDamagedFileWithItsReason) {
  using P = PeFile;
  // Worked values: a SizeOfOptionalHeader of 64 stops before the count at 92; 0xFFFF sections of
  // 40 bytes run far past 0x260; a count of 2 leaves out directory 2; the target 0x80000000 is
  // subdirectory offset 0, the type directory itself; a size of 9 ends at 0x58 + 9 = 0x61, one
  // byte past the 0x60-byte section; a file cut to 0x21C stops inside the id directory's header.
  const DamageCase cases[] = {
      {"no MZ", [](P& p) { p.bytes[0] = 'X'; }, PeLookup::notWindowsExecutable},
      {"shorter than a DOS header", [](P& p) { p.bytes.resize(40); }, PeLookup::notWindowsExecutable},
      {"e_lfanew past the end", [](P& p) { put32(p.bytes, 0x3C, 0xFFFFFFF0u); }, PeLookup::notWindowsExecutable},
      {"no PE signature", [](P& p) { p.bytes[P::kLfanew + 1] = 'X'; }, PeLookup::notWindowsExecutable},
      {"unknown optional header", [](P& p) { put16(p.bytes, P::kOptional, 0x107); }, PeLookup::notWindowsExecutable},
      {"optional header too short for its fields", [](P& p) { put16(p.bytes, P::kCoff + 16, 64); },
       PeLookup::notWindowsExecutable},
      {"section table past the end", [](P& p) { put16(p.bytes, P::kCoff + 2, 0xFFFF); },
       PeLookup::notWindowsExecutable},
      {"headers cut short", [](P& p) { p.bytes.resize(P::kOptional + 50); }, PeLookup::notWindowsExecutable},
      {"no resource directory listed", [](P& p) { put32(p.bytes, P::kOptional + 92, 2); }, PeLookup::noResource},
      {"resource directory at RVA 0", [](P& p) { put32(p.bytes, P::kOptional + 96 + 16, 0); },
       PeLookup::noResource},
      {"no RCDATA type", [](P& p) { p.directory(P::kTypeDir, 3, 0x80000000u | P::kIdDir); },
       PeLookup::noResource},
      {"another id", [](P& p) { p.directory(P::kIdDir, 1112, 0x80000000u | P::kLanguageDir); },
       PeLookup::noResource},
      {"type entry leads to data, not a directory", [](P& p) { p.directory(P::kTypeDir, 10, P::kIdDir); },
       PeLookup::noResource},
      {"no language", [](P& p) { put16(p.bytes, P::kRsrc + P::kLanguageDir + 14, 0); }, PeLookup::noResource},
      {"a tree that points back at its root",
       [](P& p) { p.directory(P::kTypeDir, 10, 0x80000000u); }, PeLookup::noResource},
      {"resource directory outside every section", [](P& p) { put32(p.bytes, P::kOptional + 96 + 16, 0x9000); },
       PeLookup::pastEnd},
      {"subdirectory past the section", [](P& p) { p.directory(P::kTypeDir, 10, 0xFFFFFFF0u); },
       PeLookup::pastEnd},
      {"directory claiming 65535 entries",
       [](P& p) { put16(p.bytes, P::kRsrc + P::kIdDir + 12, 0xFFFF); }, PeLookup::pastEnd},
      {"data entry past the section", [](P& p) { p.directory(P::kLanguageDir, 0x409, 0x7FFFFFF0u); },
       PeLookup::pastEnd},
      {"data RVA outside every section", [](P& p) { put32(p.bytes, P::kRsrc + P::kDataEntry, 0x50000); },
       PeLookup::pastEnd},
      {"data size beyond the section", [](P& p) { put32(p.bytes, P::kRsrc + P::kDataEntry + 4, 0xFFFFFFF0u); },
       PeLookup::pastEnd},
      {"data ends one byte past the section",
       [](P& p) { put32(p.bytes, P::kRsrc + P::kDataEntry + 4, static_cast<std::uint32_t>(p.payload.size() + 1)); },
       PeLookup::pastEnd},
      {"file cut inside the data", [](P& p) { p.bytes.resize(p.bytes.size() - 3); }, PeLookup::pastEnd},
      {"file cut inside the tree", [](P& p) { p.bytes.resize(P::kRsrc + P::kIdDir + 4); }, PeLookup::pastEnd},
      {"section's raw data past the end", [](P& p) { put32(p.bytes, p.sectionHeader + 20, 0xFFFFFF00u); },
       PeLookup::pastEnd},
  };
  // A fresh PeFile per case keeps each damage alone, so each result reflects only its own fault.
  for (const auto& c : cases) {
    PeFile pe;
    c.damage(pe);
    FileRange where;
    EXPECT_EQ(lookUp(pe.bytes, where), c.expected) << c.what;
  }
}

TEST(PeResources, MessagesSayWhatIsWrong) {
  EXPECT_STREQ(peLookupText(PeLookup::notWindowsExecutable), "not a Windows executable");
  EXPECT_STREQ(peLookupText(PeLookup::noResource), "no program resource 1111");
  EXPECT_STREQ(peLookupText(PeLookup::pastEnd), "resource runs past the end of the file");
}

}  // namespace
}  // namespace tarn
