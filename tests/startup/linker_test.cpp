/*
 * Tests the module linker. linkModuleImage copies a code image into a new executable block and
 * patches its relative and absolute fix-ups, taking the module's own symbols before the runtime's.
 * Images are built byte by byte with Image and linked against FakeRuntime, and failures come back
 * in LinkFailure as a message and an exit code. Other tests check linkKey's naming, that a failed
 * link gives back its executable memory, that images reaching outside themselves are refused, and
 * that tarn-mod's parser accepts exactly what the linker does.
 */
#include "startup/linker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "module_builder.h"

namespace tarn {
namespace {

// A runtime with a fixed symbol table, iterated once per link.
class FakeRuntime final : public RuntimeInterface {
 public:
  // Each pair gives a runtime name and the value it resolves to.
  explicit FakeRuntime(std::vector<std::pair<const char*, int>> symbols) : symbols_(std::move(symbols)) {}
  int version() override { return kVersion; }
  // Yields each name once, then returns nullptr and rewinds, so a later walk starts from the first
  // name again.
  const char* nextSymbol() override {
    if (cursor_ == symbols_.size()) {
      cursor_ = 0;
      return nullptr;
    }
    return symbols_[cursor_++].first;
  }
  // Compares pointers, not text, so a lookup succeeds only with the same pointer that was stored;
  // unknown names give -1.
  int symbolValue(const char* name) override {
    for (const auto& s : symbols_) {
      if (s.first == name) return s.second;
    }
    return -1;
  }
  void startup(void*) override {}
  void shutdown() override {}
  void execute(void*, const char*, Debugger*, int, int) override {}
  void asyncStop() override {}
  void asyncRun() override {}
  void asyncEnd() override {}
  void auxStream(void*) override {}

 private:
  std::vector<std::pair<const char*, int>> symbols_;
  std::size_t cursor_ = 0;
};

// Lays out a module image field by field.
struct Image {
  // The code bytes; codeSizeOverride, when set, replaces their count in the size word so that a
  // wrong size can be written.
  std::vector<std::uint8_t> code;
  // Name/offset tables: the symbols the module defines, then the relative and absolute fix-ups,
  // each naming the symbol to patch in at a code offset.
  std::vector<std::pair<std::string, std::int32_t>> symbols, relative, absolute;
  std::optional<std::int32_t> codeSizeOverride;

  // Appends v in little-endian order; for example, -4 becomes FC FF FF FF.
  static void word(std::vector<std::uint8_t>& out, std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  }
  // A table is a 4-byte count followed, for each entry, by the name, a zero byte and a 4-byte
  // offset.
  static void table(std::vector<std::uint8_t>& out, const std::vector<std::pair<std::string, std::int32_t>>& t) {
    word(out, static_cast<std::int32_t>(t.size()));
    for (const auto& [name, offset] : t) {
      out.insert(out.end(), name.begin(), name.end());
      out.push_back(0);
      word(out, offset);
    }
  }
  // Layout: the size word, the code, then the symbols, relative and absolute tables in that order.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    word(out, codeSizeOverride.value_or(static_cast<std::int32_t>(code.size())));
    out.insert(out.end(), code.begin(), code.end());
    table(out, symbols);
    table(out, relative);
    table(out, absolute);
    return out;
  }
};

// Reads a 4-byte word at any alignment, in host byte order, through memcpy.
std::uint32_t wordAt(const void* block, std::size_t offset) {
  std::uint32_t w;
  std::memcpy(&w, static_cast<const std::uint8_t*>(block) + offset, 4);
  return w;
}

// Truncates a pointer to 32 bits, the width of a patched word.
std::uint32_t address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Commands lose their $, % and # sigils and their parameters, are lower-cased and gain the '_f'
// prefix. Support routines starting with '_' keep their case and gain one more '_'.
TEST(LinkKey, CommandsAndSupportRoutines) {
  const std::pair<const char*, const char*> cases[] = {
      {"DrawImage%image%x%y%frame=0", "_fdrawimage"},
      {"%MilliSecs", "_fmillisecs"},
      {"End", "_fend"},
      {"Delay%millisecs", "_fdelay"},
      {"$GetEnv$env_var", "_fgetenv"},
      {"#Sin#degrees", "_fsin"},
      {"AppTitle$title$close_prompt=\"\"", "_fapptitle"},
      {"_tnStrLoad", "__tnStrLoad"},
      {"_tnIntType", "__tnIntType"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(linkKey(name), key) << name;
}

TEST(Linker, PatchesRelativeAndAbsoluteFixUps) {
  static const char kCls[] = "Cls";
  static const char kConst[] = "_tnStrConst";
  // The runtime lists command spellings while the image uses link keys (_fcls, __tnStrConst), so
  // the linker has to map one to the other.
  FakeRuntime runtime({{kCls, 0x1000}, {kConst, 0x2000}});
  Image image;
  image.code.assign(24, 0);
  // Two call displacements for the same name, each holding -4.
  std::memcpy(&image.code[1], "\xFC\xFF\xFF\xFF", 4);
  std::memcpy(&image.code[9], "\xFC\xFF\xFF\xFF", 4);
  image.code[16] = 8;  // an absolute word with an addend
  image.symbols = {{"__MAIN", 0}, {"data", 20}};
  image.relative = {{"_fcls", 1}, {"_fcls", 9}};
  // A runtime name gives its value plus the stored 8, which is 0x2008; the module symbol data at
  // 20 gives the block's address plus 20.
  image.absolute = {{"__tnStrConst", 16}, {"data", 20}};

  LinkFailure failure;
  const auto bytes = image.bytes();
  void* block = linkModuleImage(bytes.data(), bytes.size(), runtime, failure);
  ASSERT_NE(block, nullptr) << failure.message;
  const std::uint32_t base = address(block);
  EXPECT_EQ(wordAt(block, 1), 0x1000u - (base + 1 + 4));
  EXPECT_EQ(wordAt(block, 9), 0x1000u - (base + 9 + 4));
  EXPECT_EQ(wordAt(block, 16), 0x2000u + 8);
  EXPECT_EQ(wordAt(block, 20), base + 20);
}

TEST(Linker, ModuleSymbolsComeBeforeTheRuntimes) {
  static const char kCls[] = "Cls";
  FakeRuntime runtime({{kCls, 0x1000}});
  Image image;
  image.code.assign(12, 0);
  // The module defines _fcls itself at offset 8, so the fix-up resolves to the block plus 8 even
  // though the runtime has Cls.
  image.symbols = {{"_fcls", 8}};
  image.absolute = {{"_fcls", 0}};
  LinkFailure failure;
  const auto bytes = image.bytes();
  void* block = linkModuleImage(bytes.data(), bytes.size(), runtime, failure);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(wordAt(block, 0), address(block) + 8);

  // Without the module's own symbol the runtime's command is used.
  image.symbols.clear();
  const auto bytes2 = image.bytes();
  block = linkModuleImage(bytes2.data(), bytes2.size(), runtime, failure);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(wordAt(block, 0), 0x1000u);
}

TEST(Linker, EmptyTablesLinkAndTheCodeIsCopied) {
  FakeRuntime runtime({});
  Image image;
  // 0xC3 is the x86 ret instruction, so calling the block returns at once.
  image.code = {0xC3, 1, 2, 3};
  LinkFailure failure;
  const auto bytes = image.bytes();
  void* block = linkModuleImage(bytes.data(), bytes.size(), runtime, failure);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, image.code.data(), 4), 0);
  // The block is executable: a lone return runs.
  reinterpret_cast<void (*)()>(block)();
}

TEST(Linker, UnresolvedNameIsReportedByName) {
  FakeRuntime runtime({});
  Image image;
  image.code.assign(8, 0);
  image.relative = {{"_fnosuch", 0}};
  LinkFailure failure;
  const auto bytes = image.bytes();
  EXPECT_EQ(linkModuleImage(bytes.data(), bytes.size(), runtime, failure), nullptr);
  EXPECT_EQ(failure.message, "Can't find symbol: _fnosuch");
  // A missing name gives exit code 0 together with the message, unlike a malformed image, which
  // gives -1 below.
  EXPECT_EQ(failure.exitCode, 0);
}

// Bytes of the process's mappings that are readable, writable and executable:
// only the linker makes such blocks.
std::size_t executableBytes() {
  // Sums the sizes of the mappings in /proc/self/maps whose permissions read rwxp.
  std::ifstream maps("/proc/self/maps");
  std::size_t total = 0;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) == 3 && std::string(perms) == "rwxp") {
      total += to - from;
    }
  }
  return total;
}

TEST(Linker, AFailedLinkGivesItsBlockBack) {
  FakeRuntime runtime({});
  Image image;
  // 256 KiB of code makes a kept block plain in the total; 16 failed links must leave the total
  // unchanged.
  image.code.assign(256 * 1024, 0x90);
  image.absolute = {{"_fnosuch", 0}};
  const auto bytes = image.bytes();
  const std::size_t before = executableBytes();
  for (int i = 0; i < 16; ++i) {
    LinkFailure failure;
    ASSERT_EQ(linkModuleImage(bytes.data(), bytes.size(), runtime, failure), nullptr);
    ASSERT_EQ(failure.message, "Can't find symbol: _fnosuch");
  }
  EXPECT_EQ(executableBytes(), before);
}

TEST(Linker, RefusesImagesThatReachOutsideThemselves) {
  FakeRuntime runtime({});
  auto refused = [&runtime](const std::vector<std::uint8_t>& bytes) {
    LinkFailure failure;
    const bool linked = linkModuleImage(bytes.data(), bytes.size(), runtime, failure) != nullptr;
    // A malformed image must fail with kUnableToRunModule and exit code -1, not with a
    // missing-symbol message.
    return !linked && failure.message == kUnableToRunModule && failure.exitCode == -1;
  };
  Image base;
  base.code.assign(8, 0);

  Image ok = base;
  // The valid baseline has symbols at the first and last of 8 code bytes, and a fix-up word at
  // bytes 4 to 7 that just fits.
  ok.symbols = {{"start", 0}, {"last", 7}};
  ok.relative = {{"start", 4}};
  {
    const auto bytes = ok.bytes();
    LinkFailure failure;
    EXPECT_NE(linkModuleImage(bytes.data(), bytes.size(), runtime, failure), nullptr);
  }

  // Each variant breaks one bound: offset 8 equals the code size, -1 lies before the code, and a
  // fix-up at 5 would need bytes 5 to 8. A size of 1000 exceeds the bytes present, and the last
  // size is negative.
  Image symbolAtEnd = base;
  symbolAtEnd.symbols = {{"end", 8}};
  EXPECT_TRUE(refused(symbolAtEnd.bytes()));
  Image negativeSymbol = base;
  negativeSymbol.symbols = {{"before", -1}};
  EXPECT_TRUE(refused(negativeSymbol.bytes()));
  Image fixUpPastEnd = base;
  fixUpPastEnd.symbols = {{"s", 0}};
  fixUpPastEnd.absolute = {{"s", 5}};
  EXPECT_TRUE(refused(fixUpPastEnd.bytes()));
  Image negativeFixUp = base;
  negativeFixUp.symbols = {{"s", 0}};
  negativeFixUp.relative = {{"s", -4}};
  EXPECT_TRUE(refused(negativeFixUp.bytes()));
  Image codeSizeTooLarge = base;
  codeSizeTooLarge.codeSizeOverride = 1000;
  EXPECT_TRUE(refused(codeSizeTooLarge.bytes()));
  Image negativeSize = base;
  negativeSize.codeSizeOverride = -8;
  EXPECT_TRUE(refused(negativeSize.bytes()));

  // Tables cut short anywhere: in a count, a name or an offset.
  const auto full = ok.bytes();
  // Every proper prefix of the valid image, the empty one included, must be refused.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    EXPECT_TRUE(refused(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut))))
        << "cut at " << cut;
  }
}

// tarn-mod reads images (--dump) with the linker's own check, so the two
// agree in both directions: what one takes the other takes.
TEST(Linker, TarnModTakesExactlyWhatTheLinkerTakes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::int32_t>> symbols, relative;
    std::vector<std::uint8_t> after;  // bytes appended after the tables
    std::optional<std::int32_t> codeSize;
    bool valid;
  };
  const Case cases[] = {
      {"a symbol at the first byte", {{"s", 0}}, {}, {}, {}, true},
      {"a symbol at the last byte", {{"s", 7}}, {}, {}, {}, true},
      {"a symbol just past the end", {{"s", 8}}, {}, {}, {}, false},
      {"a symbol before the start", {{"s", -1}}, {}, {}, {}, false},
      {"a fix-up on the last word", {{"s", 0}}, {{"s", 4}}, {}, {}, true},
      {"a fix-up straddling the end", {{"s", 0}}, {{"s", 5}}, {}, {}, false},
      {"bytes after the tables", {{"s", 0}}, {}, {0, 1, 2}, {}, true},
      {"a code size past the end", {}, {}, {}, 4000, false},
      {"a negative code size", {}, {}, {}, -1, false},
      {"no code and no tables", {}, {}, {}, 0, true},
      {"no code and a symbol", {{"s", 0}}, {}, {}, 0, false},
  };
  FakeRuntime runtime({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    // Cases with a code size of 0 get no code bytes; the others get 8 bytes and may override the
    // size word.
    image.code.assign(c.codeSize && *c.codeSize == 0 ? 0 : 8, 0);
    if (c.codeSize && *c.codeSize != 0) image.codeSizeOverride = c.codeSize;
    image.symbols = c.symbols;
    image.relative = c.relative;
    auto bytes = image.bytes();
    // Bytes appended after the tables are accepted by both readers.
    bytes.insert(bytes.end(), c.after.begin(), c.after.end());
    LinkFailure failure;
    const bool linked = linkModuleImage(bytes.data(), bytes.size(), runtime, failure) != nullptr;
    bool parsed = true;
    try {
      // tarn-mod's parser shows a rejection by throwing ModuleError.
      mod::parseModule(bytes);
    } catch (const mod::ModuleError&) {
      parsed = false;
    }
    // Both readers must match the expected verdict, and so they must agree with each other.
    EXPECT_EQ(linked, c.valid) << failure.message;
    EXPECT_EQ(parsed, c.valid);
  }
}

}  // namespace
}  // namespace tarn
