// Tests for the module builder behind tarn-mod. Programs are compiled with
// the system gcc at test time, linked into module images, and (since this
// test itself is a 32-bit program) loaded and run in-process by a small
// loader that applies fix-ups the way the runtime does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "embedded.h"
#include "module_builder.h"

namespace fs = std::filesystem;
using tarn::mod::BuildOptions;
using tarn::mod::ModuleError;
using tarn::mod::ModuleImage;
using tarn::mod::NamedOffset;
using tarn::mod::ObjectFile;

// --- Fake runtime entry points called by the compiled programs -------------

namespace {
// Counters and last argument written by the runtime functions below when a loaded module calls
// them. SetUp clears them before each test; tests that run several builds in a loop clear them
// again themselves.
int gDelayCalls = 0;
// Holds the argument of the most recent testDelay call, so a test can check the number a module
// computed and handed out, e.g. 6 for kDelayProgram.
int gLastDelay = 0;
// Stays at zero in ModuleDefinitionOverridesRuntimeCommand, which shows that the module's own
// _fcls was called instead of this one.
int gRuntimeClsCalls = 0;
}  // namespace

extern "C" {
// A runtime data symbol that modules reach through an absolute fix-up. Its 1000 is part of several
// expected results, e.g. `rtValue + 1` gives 1001.
int rtValue = 1000;

// Registered under the name _fdelay in fakeRuntime. C linkage gives it a plain address that a
// module's call displacement can target.
void testDelay(int ms) {
    ++gDelayCalls;
    gLastDelay = ms;
}

// Returns a fixed 41, so MultiObjectProgramRuns can expect main's `_fmillisecs() + 1` to be 42.
int testMillisecs(void) { return 41; }

// Registered as _fcls; a module that defines its own _fcls must never reach this one.
void testRuntimeCls(void) { ++gRuntimeClsCalls; }

// From libgcc: i386 code divides 64-bit integers through it, so a runtime
// has to export it to modules.
long long __divdi3(long long, long long);
}

namespace {

using RuntimeSymbols = std::map<std::string, std::uintptr_t>;

// Maps the names that compiled code uses to addresses in this process. LoadedModule looks names up
// here only after the module's own symbols. The addresses are cut to 32 bits when patched, which
// holds because this test runs as a 32-bit program.
RuntimeSymbols fakeRuntime() {
    return {
        {"_fdelay", reinterpret_cast<std::uintptr_t>(&testDelay)},
        {"_fmillisecs", reinterpret_cast<std::uintptr_t>(&testMillisecs)},
        {"_fcls", reinterpret_cast<std::uintptr_t>(&testRuntimeCls)},
        {"rtValue", reinterpret_cast<std::uintptr_t>(&rtValue)},
        {"__divdi3", reinterpret_cast<std::uintptr_t>(&__divdi3)},
    };
}

// --- Helpers -------------------------------------------------------------

class TempDir {
public:
    // mkdtemp rewrites the XXXXXX part of the writable buffer in place, which is why
    // pattern.data() is passed. Throwing on failure keeps a test from going on without a folder.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tarn_mod_test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when removal fails; leftovers
        // are simply left behind.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying is deleted because two copies would both remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads the whole file as raw bytes. A missing or unreadable file yields an empty vector, because
// the failed stream gives an empty iterator range.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compiles a trivial probe once per process; the static local caches the answer. Compiler output
// is thrown away, and only the exit status matters. When it is false, SetUp skips every test.
bool haveGcc32() {
    static const bool available = [] {
        TempDir dir;
        const fs::path source = dir.path() / "probe.c";
        std::ofstream(source) << "int probe(void) { return 1; }\n";
        const std::string command = "gcc -m32 -c -o '" + (dir.path() / "probe.o").string() +
                                    "' '" + source.string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }();
    return available;
}

// Compiles a C (or, with extension ".s", assembly) snippet into an object.
ObjectFile compile(const TempDir& dir, const std::string& name, const std::string& source,
                   const std::string& flags, const std::string& extension = ".c",
                   const std::string& machine = "-m32") {
    // All files are named after `name` inside one folder, so a later compile with the same name
    // overwrites the earlier files. ObjectFile values already returned keep their own bytes.
    const fs::path sourcePath = dir.path() / (name + extension);
    const fs::path objectPath = dir.path() / (name + ".o");
    const fs::path errorPath = dir.path() / (name + ".err");
    std::ofstream(sourcePath) << source;
    // Paths are single-quoted for the shell. stderr goes to the .err file so that a failed compile
    // throws with the compiler's messages in the text.
    const std::string command = "gcc " + machine + " -c " + flags + " -o '" +
                                objectPath.string() + "' '" + sourcePath.string() + "' 2>'" +
                                errorPath.string() + "'";
    // A nonzero status from system covers both a compiler error and a shell that could not run
    // gcc.
    if (std::system(command.c_str()) != 0) {
        const std::vector<std::uint8_t> errors = readBytes(errorPath);
        throw std::runtime_error("compiling " + name + " failed: " +
                                 std::string(errors.begin(), errors.end()));
    }
    // The object's name is the file name with ".o". Builder errors quote it, as
    // RefusesUnsupportedRelocationByName checks for "asm.o".
    return ObjectFile{name + ".o", readBytes(objectPath)};
}

// Linear search that returns the first entry with this name, or nullopt when there is none. Tests
// use it on symbol tables and on both fix-up lists.
std::optional<std::int32_t> findOffset(const std::vector<NamedOffset>& table,
                                       const std::string& name) {
    for (const NamedOffset& entry : table) {
        if (entry.name == name) {
            return entry.offset;
        }
    }
    return std::nullopt;
}

// Reads a 4-byte word in host byte order. memcpy avoids misaligned access. The caller must keep
// offset + 4 inside the code.
std::int32_t wordAt(const ModuleImage& image, std::int32_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, image.code.data() + offset, sizeof value);
    return value;
}

// Returns the builder's ModuleError message, or an empty string when the build succeeds, so tests
// can search the text with find. Any other exception propagates and fails the test.
std::string buildError(const std::vector<ObjectFile>& objects,
                       const BuildOptions& options = {}) {
    try {
        tarn::mod::buildModule(objects, options);
    } catch (const ModuleError& error) {
        return error.what();
    }
    return "";
}

// Places an image in executable memory and resolves its fix-ups exactly as
// the runtime linker does: module symbols first, then runtime symbols.
class LoadedModule {
public:
    // The mapping has at least one byte, since mmap refuses a zero length. It is readable,
    // writable and executable, so the module can be patched in place and then run.
    LoadedModule(const ModuleImage& image, const RuntimeSymbols& runtime) {
        size_ = std::max<std::size_t>(image.code.size(), 1);
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE | PROT_EXEC,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<std::uint8_t*>(memory);
        std::memcpy(base_, image.code.data(), image.code.size());
        const auto base = reinterpret_cast<std::uintptr_t>(base_);
        // Module symbols become absolute addresses: the mapping's base plus each offset.
        for (const NamedOffset& symbol : image.symbols) {
            symbols_.emplace(symbol.name, base + static_cast<std::uint32_t>(symbol.offset));
        }
        // Module symbols are tried before runtime ones; this order is what lets a module's own
        // _fcls win over the runtime's. A name found in neither throws, so a build that leaves an
        // open name fails at load time.
        auto lookup = [&](const std::string& name) -> std::uint32_t {
            if (auto found = symbols_.find(name); found != symbols_.end()) {
                return static_cast<std::uint32_t>(found->second);
            }
            if (auto found = runtime.find(name); found != runtime.end()) {
                return static_cast<std::uint32_t>(found->second);
            }
            throw std::runtime_error("unresolved symbol " + name);
        };
        // Adds to the word already in the image instead of replacing it, so the addend the builder
        // stored is kept. For a call, the stored -4 plus (target - place) gives target - (place +
        // 4), the distance from the end of the call instruction.
        auto patch = [&](std::int32_t offset, std::uint32_t delta) {
            std::uint32_t value = 0;
            std::memcpy(&value, base_ + offset, sizeof value);
            value += delta;
            std::memcpy(base_ + offset, &value, sizeof value);
        };
        // Relative: the target minus the patched word's own address. Unsigned 32-bit arithmetic
        // wraps, so targets below the place come out as negative distances.
        for (const NamedOffset& fixup : image.relativeFixups) {
            const auto place = static_cast<std::uint32_t>(base) +
                               static_cast<std::uint32_t>(fixup.offset);
            patch(fixup.offset, lookup(fixup.name) - place);
        }
        // Absolute: adds the target's address to the stored addend. For `q = &ext[2]` the stored 8
        // becomes the address of ext plus 8.
        for (const NamedOffset& fixup : image.absoluteFixups) {
            patch(fixup.offset, lookup(fixup.name));
        }
    }
    ~LoadedModule() { ::munmap(base_, size_); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Calls offset zero, where the builder's stub jumps to the entry function, and returns that
    // function's int result.
    int run() const { return reinterpret_cast<int (*)(void)>(base_)(); }

    // .at throws std::out_of_range for a name the image does not export, which fails the test
    // instead of calling a bad address.
    std::uintptr_t address(const std::string& name) const { return symbols_.at(name); }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    std::map<std::string, std::uintptr_t> symbols_;
};

// Builds, round-trips through the file format (as the tool would), loads
// and runs the entry point.
int buildAndRun(const std::vector<ObjectFile>& objects, ModuleImage* out = nullptr) {
    // Builds, then serializes and parses, so every run also goes through the file format. The
    // parsed image, not the built one, is what gets loaded.
    const ModuleImage built = tarn::mod::buildModule(objects);
    const ModuleImage image = tarn::mod::parseModule(tarn::mod::serializeModule(built));
    if (out != nullptr) {
        *out = image;
    }
    // The mapping is released when this function returns; `out` only holds a copy of the image for
    // inspection.
    LoadedModule module(image, fakeRuntime());
    return module.run();
}

// Minimal ELF poking for the malformed-input tests.
struct ElfSectionView {
    // headerOffset is where this section's header begins in the file. type, offset and size are
    // that header's sh_type, sh_offset and sh_size fields.
    std::size_t headerOffset = 0;
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// No bounds check: callers pass offsets inside an object that gcc just produced.
std::uint32_t peek32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

void poke32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Uses the ELF32 header layout: e_shoff at 32, e_shnum at 48, e_shstrndx at 50. Each section
// header is 40 bytes, with sh_name at 0, sh_type at 4, sh_offset at 16 and sh_size at 20. `names`
// is the file offset of the section-name string table. Returns the first section whose name
// matches.
std::optional<ElfSectionView> findSection(const std::vector<std::uint8_t>& bytes,
                                          const std::string& wanted) {
    const std::uint32_t shoff = peek32(bytes, 32);
    std::uint16_t shnum = 0;
    std::uint16_t shstrndx = 0;
    std::memcpy(&shnum, bytes.data() + 48, 2);
    std::memcpy(&shstrndx, bytes.data() + 50, 2);
    const std::uint32_t names = peek32(bytes, shoff + shstrndx * 40u + 16);
    for (std::uint32_t i = 0; i < shnum; ++i) {
        const std::size_t at = shoff + i * 40u;
        const char* name = reinterpret_cast<const char*>(bytes.data() + names + peek32(bytes, at));
        if (wanted == name) {
            return ElfSectionView{at, peek32(bytes, at + 4), peek32(bytes, at + 16),
                                  peek32(bytes, at + 20)};
        }
    }
    return std::nullopt;
}

// main passes *p + 1 = 6 to the runtime's _fdelay. p is a static pointer initialized to &g, so its
// data needs a fix-up against g. Because p is static, it must not appear among the exported
// symbols.
constexpr const char* kDelayProgram =
    "void _fdelay(int);\n"
    "int g = 5;\n"
    "static int *p = &g;\n"
    "int main(void) { _fdelay(*p + 1); return 0; }\n";

// The code models and optimization levels that every run-through test repeats; "" means gcc's
// default mode.
const std::vector<std::string> kFlagSets = {
    "",          "-O0",           "-O2",         "-Os",
    "-fno-pic",  "-fno-pic -O2",  "-fPIC -O2",   "-fno-pic -fno-plt -O2",
    "-fPIE -fno-plt -O2", "-fcommon",
};

class TarnModTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body. Counters are reset because they are process-wide
    // and outlive each test.
    void SetUp() override {
        if (!haveGcc32()) {
            GTEST_SKIP() << "gcc -m32 is not available";
        }
        gDelayCalls = 0;
        gLastDelay = 0;
        gRuntimeClsCalls = 0;
    }

    // Each test gets a fresh folder, which is removed with the fixture.
    TempDir dir_;
};

// --- Image structure -------------------------------------------------------

TEST_F(TarnModTest, StubAtOffsetZeroJumpsToMain) {
    for (const std::string flags : {"", "-fno-pic", "-O2", "-fno-pic -O2"}) {
        SCOPED_TRACE(flags);
        const ModuleImage image =
            tarn::mod::buildModule({compile(dir_, "prog", kDelayProgram, flags)});
        ASSERT_GE(image.code.size(), 5u);
        // 0xE9 is `jmp rel32`, whose displacement counts from the end of the 5-byte instruction.
        // So the displacement plus 5 is main's offset: main at 0x40 stores 0x3B.
        EXPECT_EQ(image.code[0], 0xE9);
        const auto main = findOffset(image.symbols, "main");
        ASSERT_TRUE(main.has_value());
        EXPECT_EQ(wordAt(image, 1) + 5, *main);
    }
}

TEST_F(TarnModTest, ModuleSymbolsStartWithMainAndListGlobalsOnly) {
    for (const std::string flags : {"", "-fno-pic"}) {
        SCOPED_TRACE(flags);
        const ModuleImage image =
            tarn::mod::buildModule({compile(dir_, "prog", kDelayProgram, flags)});
        ASSERT_FALSE(image.symbols.empty());
        // The stub is exported as __MAIN at offset 0 and comes first. g keeps its initial 5 in the
        // image. Only globals defined in the module are listed; static p and undefined _fdelay are
        // not.
        EXPECT_EQ(image.symbols[0], (NamedOffset{"__MAIN", 0}));
        EXPECT_TRUE(findOffset(image.symbols, "main").has_value());
        const auto g = findOffset(image.symbols, "g");
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(wordAt(image, *g), 5);
        EXPECT_FALSE(findOffset(image.symbols, "p").has_value());
        EXPECT_FALSE(findOffset(image.symbols, "_fdelay").has_value());
    }
}

// The word left at the call site is the -4 addend; the loader adds target - place to it, giving a
// displacement measured from the end of the call.
TEST_F(TarnModTest, CallToRuntimeBecomesRelativeFixupHoldingMinusFour) {
    for (const std::string flags : {"", "-fno-pic", "-O2", "-fno-pic -O2"}) {
        SCOPED_TRACE(flags);
        const ModuleImage image =
            tarn::mod::buildModule({compile(dir_, "prog", kDelayProgram, flags)});
        ASSERT_EQ(image.relativeFixups.size(), 1u);
        EXPECT_EQ(image.relativeFixups[0].name, "_fdelay");
        EXPECT_EQ(wordAt(image, image.relativeFixups[0].offset), -4);
        // The displacement follows a call opcode.
        const auto call = static_cast<std::size_t>(image.relativeFixups[0].offset);
        EXPECT_EQ(image.code[call - 1], 0xE8);
    }
}

// `&ext[2]` is 8 bytes past ext, so the data word at q holds the addend 8 and names ext, which
// LoadedModule resolves from the runtime.
TEST_F(TarnModTest, DataPointerToUndefinedSymbolBecomesAbsoluteFixup) {
    const std::string source =
        "extern int ext[4];\n"
        "int *q = &ext[2];\n"
        "int main(void) { return *q; }\n";
    for (const std::string flags : {"", "-fno-pic"}) {
        SCOPED_TRACE(flags);
        const ModuleImage image = tarn::mod::buildModule({compile(dir_, "prog", source, flags)});
        const auto q = findOffset(image.symbols, "q");
        ASSERT_TRUE(q.has_value());
        bool found = false;
        for (const NamedOffset& fixup : image.absoluteFixups) {
            if (fixup.offset == *q) {
                found = true;
                EXPECT_EQ(fixup.name, "ext");
                EXPECT_EQ(wordAt(image, fixup.offset), 8);
            }
        }
        EXPECT_TRUE(found);
    }
}

// Static x has no symbol of its own, so the builder names a synthetic symbol beginning "@s" and
// exports it. The anchor's offset plus the stored addend locates x[1]: with 4-byte ints, the
// addend 4 leads to 22.
TEST_F(TarnModTest, LocalDataReferenceUsesSyntheticSectionSymbol) {
    const std::string source =
        "static int x[3] = {11, 22, 33};\n"
        "int *q = &x[1];\n"
        "int main(void) { return *q; }\n";
    for (const std::string flags : {"", "-fno-pic", "-O2"}) {
        SCOPED_TRACE(flags);
        const ModuleImage image = tarn::mod::buildModule({compile(dir_, "prog", source, flags)});
        const auto q = findOffset(image.symbols, "q");
        ASSERT_TRUE(q.has_value());
        std::optional<NamedOffset> fixup;
        for (const NamedOffset& candidate : image.absoluteFixups) {
            if (candidate.offset == *q) {
                fixup = candidate;
            }
        }
        ASSERT_TRUE(fixup.has_value());
        EXPECT_EQ(fixup->name.rfind("@s", 0), 0u) << fixup->name;
        const auto anchor = findOffset(image.symbols, fixup->name);
        ASSERT_TRUE(anchor.has_value()) << "synthetic symbol must be exported";
        const std::int32_t target = *anchor + wordAt(image, *q);
        ASSERT_GE(target, 0);
        ASSERT_LE(static_cast<std::size_t>(target) + 4, image.code.size());
        EXPECT_EQ(wordAt(image, target), 22);
    }
}

// Default-mode i386 objects get their PC from the thunk in a comdat section; both objects hold
// one, and the image must keep one copy. main returns a + other() after setOther(5): 3 + 5 = 8.
TEST_F(TarnModTest, ComdatPcThunksAreKeptOnce) {
    const std::string thunk = "__x86.get_pc_thunk.ax";
    for (const std::string flags : {"-O0", "-O2"}) {
        SCOPED_TRACE(flags);
        const ObjectFile first = compile(dir_, "first",
                                         "static int a = 3;\n"
                                         "void setOther(int);\n"
                                         "int other(void);\n"
                                         "void setA(int v) { a = v; }\n"
                                         "int main(void) { setOther(5); return a + other(); }\n",
                                         flags);
        const ObjectFile second = compile(dir_, "second",
                                          "static int b = 4;\n"
                                          "void setOther(int v) { b = v; }\n"
                                          "int other(void) { return b; }\n",
                                          flags);
        // Both objects must carry their own copy, or nothing is deduplicated.
        for (const ObjectFile* object : {&first, &second}) {
            // Searching the raw bytes finds the section name in the object's string table.
            const std::string bytes(object->bytes.begin(), object->bytes.end());
            ASSERT_NE(bytes.find(".text." + thunk), std::string::npos) << object->name;
        }
        // Filled by buildAndRun with the parsed image, which the checks below inspect.
        ModuleImage image;
        EXPECT_EQ(buildAndRun({first, second}, &image), 8);
        std::map<std::string, int> thunks;
        for (const NamedOffset& symbol : image.symbols) {
            // Counts every thunk name, not only the one for eax, so a duplicate of any register's
            // thunk also fails.
            if (symbol.name.rfind("__x86.get_pc_thunk.", 0) == 0) {
                ++thunks[symbol.name];
            }
        }
        EXPECT_EQ(thunks[thunk], 1);
        for (const auto& [name, count] : thunks) {
            EXPECT_EQ(count, 1) << name;
        }
        // One thunk body is `mov (%esp),%eax; ret`.
        const std::string code(image.code.begin(), image.code.end());
        const std::string body = "\x8b\x04\x24\xc3";
        const std::size_t firstCopy = code.find(body);
        ASSERT_NE(firstCopy, std::string::npos);
        EXPECT_EQ(code.find(body, firstCopy + 1), std::string::npos);
    }
}

// rtValue is declared extern, so the module must reach the runtime's variable; 1000 + 1 = 1001
// proves the absolute fix-up resolved to it.
TEST_F(TarnModTest, ExternalDataThroughGotGetsAbsoluteFixupInGot) {
    const std::string source =
        "extern int rtValue;\n"
        "int main(void) { return rtValue + 1; }\n";
    ModuleImage image;
    EXPECT_EQ(buildAndRun({compile(dir_, "prog", source, "-O2")}, &image), 1001);
    EXPECT_TRUE(findOffset(image.absoluteFixups, "rtValue").has_value());
}

// With entry set to "start", the stub's jump lands on start instead of main, and running offset
// zero returns start's 9.
TEST_F(TarnModTest, EntryOptionSelectsAnotherFunction) {
    const std::string source = "int start(void) { return 9; }\n";
    BuildOptions options;
    options.entry = "start";
    const ModuleImage image =
        tarn::mod::buildModule({compile(dir_, "prog", source, "")}, options);
    EXPECT_EQ(wordAt(image, 1) + 5, *findOffset(image.symbols, "start"));
    LoadedModule module(image, fakeRuntime());
    EXPECT_EQ(module.run(), 9);
}

// --- Running linked programs -----------------------------------------------

TEST_F(TarnModTest, DelayProgramCallsRuntimeWithSix) {
    // kDelayProgram returns 0 and must call _fdelay exactly once with 6 under every flag set. The
    // counters are cleared per iteration because SetUp runs only once for the whole loop.
    for (const std::string& flags : kFlagSets) {
        SCOPED_TRACE(flags);
        gDelayCalls = 0;
        gLastDelay = 0;
        EXPECT_EQ(buildAndRun({compile(dir_, "prog", kDelayProgram, flags)}), 0);
        EXPECT_EQ(gDelayCalls, 1);
        EXPECT_EQ(gLastDelay, 6);
    }
}

// main adds: table 1+2+3+4 = 10; helper(3) stores 3 and returns 3*10 + 400/400 = 31; names[2][1] =
// 'w' = 119; indirect(4) = helper(4) = 41; square(5) = 25; pick(3) + pick(2) = 44 + 4; rtValue =
// 1000. It returns 41 + 1 = 42.
TEST_F(TarnModTest, MultiObjectProgramRuns) {
    const std::string first =
        "void _fdelay(int);\n"
        "int _fmillisecs(void);\n"
        "extern int rtValue;\n"
        "int helper(int);\n"
        "extern int table[4];\n"
        "static const char *names[] = {\"zero\", \"one\", \"two\", \"three\"};\n"
        "static int counter;\n"
        "int (*volatile indirect)(int) = helper;\n"
        "static int square(int x) { return x * x; }\n"
        "int pick(int k) {\n"
        "  switch (k) {\n"
        "  case 0: return 11; case 1: return 22; case 2: return square(k);\n"
        "  case 3: return 44; case 4: return 55; case 5: return 66;\n"
        "  case 6: return helper(k); default: return -1;\n"
        "  }\n"
        "}\n"
        "int main(void) {\n"
        "  int sum = 0;\n"
        "  for (int i = 0; i < 4; ++i) sum += table[i];\n"
        "  counter += helper(3);\n"
        "  sum += counter;\n"
        "  sum += names[2][1];\n"
        "  sum += indirect(4);\n"
        "  sum += square(5);\n"
        "  sum += pick(3) + pick(2);\n"
        "  sum += rtValue;\n"
        "  _fdelay(sum);\n"
        "  return _fmillisecs() + 1;\n"
        "}\n";
    // bigbuf is 100 ints, so sizeof bigbuf / 400 is 1 with 4-byte ints; it is zero-filled data
    // that is defined in this object and used from the other.
    const std::string second =
        "int table[4] = {1, 2, 3, 4};\n"
        "int bigbuf[100];\n"
        "int helper(int x) { bigbuf[x] = x; return bigbuf[x] * 10 + (int)sizeof bigbuf / 400; }\n";
    // 10 + 31 + 'w' + 41 + 25 + 44 + 4 + 1000
    const int expected = 10 + 31 + 119 + 41 + 25 + 44 + 4 + 1000;
    // Both objects use the same flags each round, so mixed code models are left to other tests.
    for (const std::string& flags : kFlagSets) {
        SCOPED_TRACE(flags);
        gLastDelay = 0;
        EXPECT_EQ(buildAndRun({compile(dir_, "first", first, flags),
                               compile(dir_, "second", second, flags)}),
                  42);
        EXPECT_EQ(gLastDelay, expected);
    }
}

// copy.v[0] + v[2] + v[3] = 1 + 3 + 4; f = 6.0 and d = 15.0; 10^12 / 10^9 = 1000. The sum is 1023.
// The 64-bit division becomes a call to __divdi3, which stays a relative fix-up that fakeRuntime
// resolves.
TEST_F(TarnModTest, FloatsStructCopiesLongDivisionAndDebugInfo) {
    const std::string source =
        "struct Big { int v[40]; };\n"
        "static struct Big proto = {{1, 2, 3}};\n"
        "double scale = 2.5;\n"
        "long long big(long long a, long long b) { return a / b; }\n"
        "int work(int x) {\n"
        "  struct Big copy = proto;\n"
        "  copy.v[3] = x;\n"
        "  float f = (float)x * 1.5f;\n"
        "  double d = f * scale;\n"
        "  return copy.v[0] + copy.v[2] + copy.v[3] + (int)d +\n"
        "         (int)big(1000000000000LL, 1000000000LL);\n"
        "}\n"
        "int main(void) { return work(4); }\n";
    for (const std::string flags :
         {"-O0 -g", "-O2 -g -ffunction-sections -fdata-sections", "-fno-pic -O2",
          "-O2 -msse2 -mfpmath=sse"}) {
        SCOPED_TRACE(flags);
        ModuleImage image;
        EXPECT_EQ(buildAndRun({compile(dir_, "prog", source, flags)}, &image),
                  1 + 3 + 4 + 15 + 1000);
        EXPECT_TRUE(findOffset(image.relativeFixups, "__divdi3").has_value());
    }
}

// Both the pointer initializer, an absolute fix-up, and the direct call must land on the module's
// own _fcls, setting marker to 7 and leaving the runtime counter at zero.
TEST_F(TarnModTest, ModuleDefinitionOverridesRuntimeCommand) {
    const std::string source =
        "int marker;\n"
        "void _fcls(void) { marker = 7; }\n"
        "void (*volatile clsPointer)(void) = _fcls;\n"
        "int main(void) { clsPointer(); _fcls(); return marker; }\n";
    for (const std::string flags : {"", "-fno-pic", "-O2"}) {
        SCOPED_TRACE(flags);
        ModuleImage image;
        EXPECT_EQ(buildAndRun({compile(dir_, "prog", source, flags)}, &image), 7);
        EXPECT_EQ(gRuntimeClsCalls, 0);
        EXPECT_TRUE(findOffset(image.symbols, "_fcls").has_value());
        EXPECT_TRUE(findOffset(image.absoluteFixups, "_fcls").has_value());
    }
}

// shared is common in both objects and must be merged into one zeroed variable: 0 + 5 = 5, then
// bump triples it to 15, and zeroes[63] adds 0. The two objects use different code models on
// purpose.
TEST_F(TarnModTest, CommonSymbolsAreMergedAndZeroed) {
    const ObjectFile first = compile(dir_, "first",
                                     "int shared;\n"
                                     "int zeroes[64];\n"
                                     "void bump(void);\n"
                                     "int main(void) {\n"
                                     "  shared += 5; bump(); return shared + zeroes[63];\n"
                                     "}\n",
                                     "-fcommon");
    const ObjectFile second = compile(dir_, "second",
                                      "int shared;\n"
                                      "void bump(void) { shared *= 3; }\n",
                                      "-fcommon -fno-pic");
    ModuleImage image;
    EXPECT_EQ(buildAndRun({first, second}, &image), 15);
    EXPECT_EQ(std::count_if(image.symbols.begin(), image.symbols.end(),
                            [](const NamedOffset& s) { return s.name == "shared"; }),
              1);
}

// The weak value() in the first object gives way to the strong one in the second, so main returns
// 2. The objects also mix code models.
TEST_F(TarnModTest, StrongDefinitionBeatsWeakOne) {
    const ObjectFile first = compile(dir_, "first",
                                     "__attribute__((weak)) int value(void) { return 1; }\n"
                                     "int main(void) { return value(); }\n",
                                     "-fno-pic");
    const ObjectFile second = compile(dir_, "second", "int value(void) { return 2; }\n", "");
    EXPECT_EQ(buildAndRun({first, second}), 2);
}

// --- Refusals --------------------------------------------------------------

TEST_F(TarnModTest, RefusesMissingEntry) {
    // Without main, the error quotes the name it looked for; with a custom entry, it quotes that
    // name.
    const ObjectFile object = compile(dir_, "lib", "int helper(void) { return 1; }\n", "");
    EXPECT_NE(buildError({object}).find("'main'"), std::string::npos);
    BuildOptions options;
    options.entry = "nothere";
    EXPECT_NE(buildError({object}, options).find("'nothere'"), std::string::npos);
}

TEST_F(TarnModTest, RefusesDataAsEntry) {
    // A symbol named main that is an int variable must be refused, not jumped to.
    const ObjectFile object = compile(dir_, "prog", "int main = 3;\n", "");
    EXPECT_NE(buildError({object}).find("not a function"), std::string::npos);
}

// Two strong definitions of g are refused with the name in the message.
TEST_F(TarnModTest, RefusesDuplicateSymbols) {
    const ObjectFile first =
        compile(dir_, "first", "int g = 1;\nint main(void) { return g; }\n", "");
    const ObjectFile second = compile(dir_, "second", "int g = 2;\n", "");
    EXPECT_NE(buildError({first, second}).find("duplicate symbol g"), std::string::npos);
}

// An empty object list is refused.
TEST_F(TarnModTest, RefusesNoObjects) {
    EXPECT_NE(buildError({}).find("no object"), std::string::npos);
}

// Text that is not an object is refused with its file name in the message; zero bytes give the
// "not an ELF" message.
TEST_F(TarnModTest, RefusesGarbageInput) {
    const std::string text = "this is not an object file at all";
    EXPECT_NE(buildError({ObjectFile{"junk.o", {text.begin(), text.end()}}}).find("junk.o"),
              std::string::npos);
    EXPECT_NE(buildError({ObjectFile{"empty.o", {}}}).find("not an ELF"), std::string::npos);
}

// -m64 may not be installed; compile then throws std::runtime_error, and the test is skipped
// instead of failed.
TEST_F(TarnModTest, Refuses64BitObject) {
    ObjectFile object;
    try {
        object = compile(dir_, "wide", "int main(void) { return 0; }\n", "", ".c", "-m64");
    } catch (const std::exception&) {
        GTEST_SKIP() << "no 64-bit gcc";
    }
    EXPECT_NE(buildError({object}).find("32-bit"), std::string::npos);
}

// A constructor puts an .init_array entry in the object; the refusal must name that section and
// say "constructor".
TEST_F(TarnModTest, RefusesConstructors) {
    const ObjectFile object = compile(dir_, "prog",
                                      "static int ready;\n"
                                      "__attribute__((constructor))\n"
                                      "static void init(void) { ready = 1; }\n"
                                      "int main(void) { return ready; }\n",
                                      "");
    const std::string error = buildError({object});
    EXPECT_NE(error.find(".init_array"), std::string::npos) << error;
    EXPECT_NE(error.find("constructor"), std::string::npos) << error;
}

// A __thread variable must be refused as thread-local.
TEST_F(TarnModTest, RefusesThreadLocals) {
    const ObjectFile object =
        compile(dir_, "prog", "__thread int t;\nint main(void) { return t; }\n", "");
    EXPECT_NE(buildError({object}).find("thread-local"), std::string::npos);
}

// `.word main` asks for a 16-bit absolute relocation. The refusal must name the relocation type,
// the object and the section it sits in.
TEST_F(TarnModTest, RefusesUnsupportedRelocationByName) {
    const ObjectFile object = compile(dir_, "asm",
                                      ".text\n.globl main\nmain: ret\n"
                                      ".data\n.word main\n",
                                      "", ".s");
    const std::string error = buildError({object});
    EXPECT_NE(error.find("R_386_16"), std::string::npos) << error;
    EXPECT_NE(error.find("asm.o"), std::string::npos) << error;
    EXPECT_NE(error.find(".data"), std::string::npos) << error;
}

// GOTOFF is an offset from the GOT to a symbol that must be in the module, so it cannot resolve
// against an undefined one.
TEST_F(TarnModTest, RefusesGotOffAgainstUndefinedSymbol) {
    const ObjectFile object = compile(dir_, "asm",
                                      ".text\n.globl main\nmain:\n"
                                      "  leal elsewhere@GOTOFF(%ebx), %eax\n  ret\n",
                                      "", ".s");
    EXPECT_NE(buildError({object}).find("R_386_GOTOFF"), std::string::npos);
}

// The unmodified object must build, so each refusal below comes from its one corrupted field.
TEST_F(TarnModTest, RefusesCorruptedHeaders) {
    const ObjectFile good = compile(dir_, "prog", kDelayProgram, "");
    ASSERT_EQ(buildError({good}), "");

    ObjectFile badShoff = good;
    // e_shoff set to the file's length puts the section headers past the end of the file.
    poke32(badShoff.bytes, 32, static_cast<std::uint32_t>(badShoff.bytes.size()));
    EXPECT_NE(buildError({badShoff}).find("outside the file"), std::string::npos);

    const auto relText = findSection(good.bytes, ".rel.text");
    ASSERT_TRUE(relText.has_value());

    ObjectFile badSymbol = good;
    // The first Elf32_Rel entry's r_info: its high 24 bits give a symbol index far beyond the
    // symbol table.
    poke32(badSymbol.bytes, relText->offset + 4, 0xffffff02u);
    EXPECT_NE(buildError({badSymbol}).find("symbol index"), std::string::npos);

    ObjectFile badOffset = good;
    // r_offset of the first entry, set far past the end of .text.
    poke32(badOffset.bytes, relText->offset, 0x7ffffff0u);
    EXPECT_NE(buildError({badOffset}).find("outside its section"), std::string::npos);

    ObjectFile rela = good;
    // sh_type 4 is SHT_RELA, which the builder refuses for i386 objects.
    poke32(rela.bytes, relText->headerOffset + 4, 4);
    EXPECT_NE(buildError({rela}).find("RELA"), std::string::npos);

    ObjectFile badSectionOffset = good;
    // The relocation section's sh_offset is moved past the end of the file.
    poke32(badSectionOffset.bytes, relText->headerOffset + 16, 0x7fffffffu);
    EXPECT_NE(buildError({badSectionOffset}).find("outside the file"), std::string::npos);

    ObjectFile badName = good;
    const auto symtab = findSection(good.bytes, ".symtab");
    ASSERT_TRUE(symtab.has_value());
    // Elf32_Sym entries are 16 bytes, so this is st_name of symbol 1 (entry 0 is the null symbol);
    // it now points past the string table.
    poke32(badName.bytes, symtab->offset + 16, 0x7fffffffu);
    EXPECT_NE(buildError({badName}).find("string offset"), std::string::npos);

    ObjectFile wrongType = good;
    wrongType.bytes[16] = 2;  // ET_EXEC
    EXPECT_NE(buildError({wrongType}).find("not a relocatable"), std::string::npos);
}

// Every strict prefix of a good object is built. A clean build and a ModuleError both pass; any
// other exception or a crash fails the test.
TEST_F(TarnModTest, SurvivesTruncatedAndMutatedObjects) {
    const ObjectFile good = compile(dir_, "prog", kDelayProgram, "-O2");
    for (std::size_t length = 0; length < good.bytes.size(); ++length) {
        ObjectFile cut{"cut.o", {good.bytes.data(), good.bytes.data() + length}};
        try {
            tarn::mod::buildModule({cut});
        } catch (const ModuleError&) {
        }
    }
    // A fixed seed makes the 3000 rounds reproducible. Each round overwrites 1 to 4 bytes, since
    // round % 4 cycles through 0 to 3.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> position(0, good.bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 3000; ++round) {
        ObjectFile mutated = good;
        for (int flips = 0; flips < 1 + round % 4; ++flips) {
            mutated.bytes[position(random)] = static_cast<std::uint8_t>(value(random));
        }
        try {
            tarn::mod::buildModule({mutated});
        } catch (const ModuleError&) {
        }
    }
}

// --- File format -----------------------------------------------------------

TEST_F(TarnModTest, SerializedLayoutIsExact) {
    // The layout is a little-endian u32 code length and the code, then for each table a u32 count
    // and entries of a NUL-terminated name followed by a u32 offset. Traced: 10, ten code bytes;
    // 2, "__MAIN\0" 0, "f\0" 5; 1, "_fdelay\0" 6; 0.
    ModuleImage image;
    image.code = {0xE9, 0, 0, 0, 0, 0xC3, 0, 0, 0, 0};
    image.symbols = {{"__MAIN", 0}, {"f", 5}};
    image.relativeFixups = {{"_fdelay", 6}};
    image.absoluteFixups = {};
    const std::vector<std::uint8_t> expected = {
        10, 0, 0, 0, 0xE9, 0, 0, 0, 0, 0xC3, 0, 0, 0, 0,
        2, 0, 0, 0, '_', '_', 'M', 'A', 'I', 'N', 0, 0, 0, 0, 0, 'f', 0, 5, 0, 0, 0,
        1, 0, 0, 0, '_', 'f', 'd', 'e', 'l', 'a', 'y', 0, 6, 0, 0, 0,
        0, 0, 0, 0,
    };
    EXPECT_EQ(tarn::mod::serializeModule(image), expected);
    const ModuleImage parsed = tarn::mod::parseModule(expected);
    EXPECT_EQ(parsed.code, image.code);
    EXPECT_EQ(parsed.symbols, image.symbols);
    EXPECT_EQ(parsed.relativeFixups, image.relativeFixups);
    EXPECT_TRUE(parsed.absoluteFixups.empty());
    const std::string listing = tarn::mod::describeModule(parsed);
    EXPECT_NE(listing.find("__MAIN"), std::string::npos);
    EXPECT_NE(listing.find("_fdelay"), std::string::npos);
}

// Every strict prefix of a valid image must throw ModuleError, since each table's count or entries
// run short.
TEST_F(TarnModTest, ParseRefusesMalformedImages) {
    const ModuleImage built = tarn::mod::buildModule({compile(dir_, "prog", kDelayProgram, "")});
    const std::vector<std::uint8_t> bytes = tarn::mod::serializeModule(built);
    EXPECT_NO_THROW(tarn::mod::parseModule(bytes));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(tarn::mod::parseModule(std::span(bytes.data(), length)), ModuleError)
            << length;
    }
    // Bytes after the tables are never read, so the runtime runs such an
    // image: --dump shows it and says so.
    std::vector<std::uint8_t> trailing = bytes;
    // A single extra byte parses, and is counted in trailingBytes.
    trailing.push_back(0);
    const ModuleImage withTrailing = tarn::mod::parseModule(trailing);
    EXPECT_EQ(withTrailing.trailingBytes, 1u);
    EXPECT_NE(tarn::mod::describeModule(withTrailing).find("after the tables: 1 bytes (ignored)"),
              std::string::npos);
    std::vector<std::uint8_t> hugeCode = bytes;
    // A code length of 0x7fffffff is far more than the file holds, so parsing must throw.
    poke32(hugeCode, 0, 0x7fffffffu);
    EXPECT_THROW(tarn::mod::parseModule(hugeCode), ModuleError);
    // A relative fix-up whose word would straddle the end of the code.
    ModuleImage outside = built;
    // code.size() - 2 leaves only two of the fix-up's four bytes inside the code.
    outside.relativeFixups[0].offset = static_cast<std::int32_t>(outside.code.size()) - 2;
    EXPECT_THROW(tarn::mod::parseModule(tarn::mod::serializeModule(outside)), ModuleError);
}

// A global label just past the last byte of the laid-out sections names no
// byte of the image; the linker takes module symbols only inside the code, so
// the image must grow to hold it, with the label's place unchanged.
TEST_F(TarnModTest, LabelAtTheVeryEndGetsAByteOfItsOwn) {
    // `before` and `gap` let a case check that growing the image left the label where it was laid
    // out.
    struct Case {
        const char* what;
        const char* extension;
        const char* source;
        const char* before;  // a symbol laid out just before the label
        std::int32_t gap;    // the label's distance from it
    };
    // movl $7,%eax takes 5 bytes and ret 1, so code_end follows main by 6. Ten zeroed bytes put it
    // 10 after zeros. The zero-length array has no neighbour whose place can be checked.
    const Case cases[] = {
        {"end of the code", ".s",
         ".text\n.globl main\nmain:\n movl $7, %eax\n ret\n.globl code_end\ncode_end:\n",
         "main", 6},
        {"end of the zeroed data", ".s",
         ".text\n.globl main\nmain:\n movl $7, %eax\n ret\n"
         ".bss\n.globl zeros\nzeros:\n .zero 10\n.globl code_end\ncode_end:\n",
         "zeros", 10},
        {"empty array last", ".c", "int main(void) { return 7; }\nchar code_end[0];\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModuleImage built =
            tarn::mod::buildModule({compile(dir_, "prog", c.source, "-fno-pic", c.extension)});
        const auto end = findOffset(built.symbols, "code_end");
        ASSERT_TRUE(end.has_value());
        // Every exported offset must index a byte of the code, which includes code_end.
        for (const NamedOffset& symbol : built.symbols) {
            EXPECT_LT(static_cast<std::size_t>(symbol.offset), built.code.size()) << symbol.name;
        }
        if (c.before != nullptr) {
            EXPECT_EQ(*end, *findOffset(built.symbols, c.before) + c.gap);
        }
        // Round-trips and runs, so the grown image must still parse, load and return 7.
        const ModuleImage image = tarn::mod::parseModule(tarn::mod::serializeModule(built));
        LoadedModule module(image, fakeRuntime());
        EXPECT_EQ(module.run(), 7);
    }
}

// --- Helpers and open names ---------------------------------------------

constexpr const char* kHelperA = "int helperB(int);\nint helperA(int x) { return helperB(x) + 1; }\n";
// helperA calls helperB, so taking helperA has to bring helperB; helperC is never called.
constexpr const char* kHelperB = "int helperB(int x) { return x * 2; }\n";
constexpr const char* kHelperC = "int helperC(int x) { return x - 1; }\n";

// The three helper objects, compiled with the given flags; helper_c is listed first.
std::vector<ObjectFile> testHelpers(const TempDir& dir, const std::string& flags) {
    return {compile(dir, "helper_c", kHelperC, flags), compile(dir, "helper_a", kHelperA, flags),
            compile(dir, "helper_b", kHelperB, flags)};
}

// True if the image exports the name.
bool hasSymbol(const ModuleImage& image, const std::string& name) {
    return findOffset(image.symbols, name).has_value();
}

// Only helpers that are reached are taken: helperA directly, helperB through it, and helperC is
// left out. helperA(20) = 20*2 + 1 = 41.
TEST_F(TarnModTest, HelpersAreTakenWhenUsedAndBringWhatTheyUse) {
    for (const std::string& flags : kFlagSets) {
        SCOPED_TRACE(flags);
        BuildOptions options;
        options.helpers = testHelpers(dir_, flags);
        const ModuleImage image = tarn::mod::buildModule(
            {compile(dir_, "prog", "int helperA(int);\nint main(void) { return helperA(20); }\n", flags)},
            options);
        EXPECT_TRUE(hasSymbol(image, "helperA"));
        EXPECT_TRUE(hasSymbol(image, "helperB"));
        EXPECT_FALSE(hasSymbol(image, "helperC"));
        LoadedModule module(tarn::mod::parseModule(tarn::mod::serializeModule(image)), fakeRuntime());
        EXPECT_EQ(module.run(), 41);
    }
}

// takesA means helperA comes from the helpers, and the count of exported names starting with
// "helper" follows from that: 2 if taken, 1 if not.
TEST_F(TarnModTest, AProgramsOwnDefinitionBeatsAHelper) {
    struct Case {
        const char* program;
        bool takesA;
        int result;
    };
    // Traced: own helperB gives 20*3 + 1 = 61; own helperA gives 20 + 5 = 25; own weak helperA
    // gives 20 + 6 = 26.
    const Case cases[] = {
        // Its own helperB: helperA comes from the helpers and calls the program's.
        {"int helperA(int);\nint helperB(int x) { return x * 3; }\nint main(void) { return helperA(20); }\n", true,
         61},
        // Its own helperA: no helper is taken.
        {"int helperA(int x) { return x + 5; }\nint main(void) { return helperA(20); }\n", false, 25},
        // A weak definition of its own counts too.
        {"__attribute__((weak)) int helperA(int x) { return x + 6; }\nint main(void) { return helperA(20); }\n",
         false, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        BuildOptions options;
        options.helpers = testHelpers(dir_, "");
        const ModuleImage image = tarn::mod::buildModule({compile(dir_, "prog", c.program, "")}, options);
        std::size_t helperSymbols = 0;
        for (const NamedOffset& symbol : image.symbols) {
            helperSymbols += symbol.name.starts_with("helper") ? 1 : 0;
        }
        EXPECT_EQ(helperSymbols, c.takesA ? 2u : 1u);
        LoadedModule module(image, fakeRuntime());
        EXPECT_EQ(module.run(), c.result);
    }
}

// With runtimeNames given, any name that neither the runtime nor a helper supplies fails the
// build. The message lists each name once, in order of first use, one per line. _fdelay is in the
// set and helperA is a helper, so neither is listed; the second snprintf call adds nothing.
TEST_F(TarnModTest, OpenNamesAreReportedEachOnceInTheOrderOfUse) {
    constexpr const char* kProgram =
        "int snprintf(char*, unsigned, const char*, ...);\n"
        "int puts(const char*);\n"
        "void _fdelay(int);\n"
        "int helperA(int);\n"
        "extern int missingData;\n"
        "static char line[16];\n"
        "int main(void) {\n"
        "  snprintf(line, sizeof line, \"%d\", 1);\n"
        "  _fdelay(helperA(2));\n"
        "  puts(line);\n"
        "  snprintf(line, sizeof line, \"%d\", missingData);\n"
        "  return 0;\n"
        "}\n";
    for (const std::string flags : {"-O0", "-fno-pic -O0"}) {
        SCOPED_TRACE(flags);
        BuildOptions options;
        options.helpers = testHelpers(dir_, flags);
        // _fcls is in the set but unused; names in the set are never listed as open.
        options.runtimeNames = std::unordered_set<std::string>{"_fdelay", "_fcls"};
        EXPECT_EQ(buildError({compile(dir_, "prog", kProgram, flags)}, options),
                  "snprintf: not a runtime command or a helper\n"
                  "puts: not a runtime command or a helper\n"
                  "missingData: not a runtime command or a helper");
        // Without the runtime's names every open name is left for the runtime.
        options.runtimeNames.reset();
        // With runtimeNames reset, snprintf stays an open relative fix-up for the runtime, and
        // helper selection still brings helperB through helperA.
        const ModuleImage image = tarn::mod::buildModule({compile(dir_, "prog", kProgram, flags)}, options);
        EXPECT_TRUE(findOffset(image.relativeFixups, "snprintf").has_value());
        EXPECT_TRUE(hasSymbol(image, "helperB"));
    }
}

// The project's own helpers, run in-process against the C library's answers.
class ProjectHelpersTest : public TarnModTest {
protected:
    // Copies each embedded helper object's bytes into the options as an ObjectFile with its name.
    static BuildOptions projectHelpers() {
        BuildOptions options;
        for (const tarn::mod::EmbeddedObject& helper : tarn::mod::helperObjects()) {
            options.helpers.push_back(
                {helper.name, std::vector<std::uint8_t>(helper.bytes, helper.bytes + helper.size)});
        }
        return options;
    }
};

// Each function wraps one operation, so tests can call it through module.address. On i386, 64-bit
// division, modulo and bit counts, and calls to the C library's memory and string functions, all
// need routines the project helpers must supply. main just returns 0.
constexpr const char* kArithmeticProgram =
    "typedef unsigned int size_t;\n"
    "void* memcpy(void*, const void*, size_t);\n"
    "void* memmove(void*, const void*, size_t);\n"
    "void* memset(void*, int, size_t);\n"
    "int memcmp(const void*, const void*, size_t);\n"
    "size_t strlen(const char*);\n"
    "unsigned long long udiv(unsigned long long a, unsigned long long b) { return a / b; }\n"
    "unsigned long long umod(unsigned long long a, unsigned long long b) { return a % b; }\n"
    "long long sdiv(long long a, long long b) { return a / b; }\n"
    "long long smod(long long a, long long b) { return a % b; }\n"
    "void* move(void* d, const void* s, size_t n) { return memmove(d, s, n); }\n"
    "void* copy(void* d, const void* s, size_t n) { return memcpy(d, s, n); }\n"
    "void* fill(void* d, int c, size_t n) { return memset(d, c, n); }\n"
    "int compare(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }\n"
    "size_t length(const char* s) { return strlen(s); }\n"
    "void zero(int* a, int n) { for (int i = 0; i < n; ++i) a[i] = 0; }\n"
    "int pop(unsigned x) { return __builtin_popcount(x); }\n"
    "int pop64(unsigned long long x) { return __builtin_popcountll(x); }\n"
    "int ctz64(unsigned long long x) { return __builtin_ctzll(x); }\n"
    "int ffs64(unsigned long long x) { return __builtin_ffsll(x); }\n"
    "int main(void) { return 0; }\n";

TEST_F(ProjectHelpersTest, SixtyFourBitDivisionMatchesTheCLibrary) {
    // Edges around the 32- and 64-bit boundaries and the signed extremes, extended by random
    // values.
    const std::uint64_t values[] = {0,
                                    1,
                                    2,
                                    3,
                                    7,
                                    10,
                                    0x7fffffffu,
                                    0x80000000u,
                                    0xffffffffu,
                                    0x100000000ull,
                                    0x100000001ull,
                                    0x123456789abcdefull,
                                    0x7fffffffffffffffull,
                                    0x8000000000000000ull,
                                    0xfffffffeffffffffull,
                                    0xffffffffffffffffull};
    std::mt19937 random(18);
    std::vector<std::uint64_t> operands(std::begin(values), std::end(values));
    for (int i = 0; i < 48; ++i) {
        // Two 32-bit draws make a 64-bit value; shifting right by 0 to 63 bits spreads the
        // operands over many magnitudes.
        const std::uint64_t x = (std::uint64_t{random()} << 32 | random()) >> (random() % 64);
        operands.push_back(x);
    }
    for (const std::string flags : {"-O2", "-O2 -fno-pic"}) {
        SCOPED_TRACE(flags);
        const ModuleImage image =
            tarn::mod::buildModule({compile(dir_, "prog", kArithmeticProgram, flags)}, projectHelpers());
        // Loaded without the format round trip. Module symbols are looked up before fakeRuntime,
        // so helpers the image holds are the ones called.
        LoadedModule module(image, fakeRuntime());
        auto udiv = reinterpret_cast<std::uint64_t (*)(std::uint64_t, std::uint64_t)>(module.address("udiv"));
        auto umod = reinterpret_cast<std::uint64_t (*)(std::uint64_t, std::uint64_t)>(module.address("umod"));
        auto sdiv = reinterpret_cast<std::int64_t (*)(std::int64_t, std::int64_t)>(module.address("sdiv"));
        auto smod = reinterpret_cast<std::int64_t (*)(std::int64_t, std::int64_t)>(module.address("smod"));
        for (std::uint64_t a : operands) {
            for (std::uint64_t b : operands) {
                // Division by zero is skipped, since the C++ reference would be undefined.
                if (b == 0) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(a) + " by " + std::to_string(b));
                ASSERT_EQ(udiv(a, b), a / b);
                ASSERT_EQ(umod(a, b), a % b);
                const auto x = static_cast<std::int64_t>(a);
                const auto y = static_cast<std::int64_t>(b);
                // INT64_MIN / -1 overflows in C++, so it has no reference answer and is skipped.
                if (y == -1 && x == INT64_MIN) {
                    continue;
                }
                ASSERT_EQ(sdiv(x, y), x / y);
                ASSERT_EQ(smod(x, y), x % y);
            }
        }
    }
}

// Compares against gcc's builtins in this process. ctz64 of zero is skipped because
// __builtin_ctzll(0) is undefined; ffs of zero is defined as 0 and stays in. The image must hold
// __popcountsi2 and __ctzdi2, taken from the helpers.
TEST_F(ProjectHelpersTest, BitCountsMatchTheCompilersOwn) {
    const ModuleImage image =
        tarn::mod::buildModule({compile(dir_, "prog", kArithmeticProgram, "-O2")}, projectHelpers());
    LoadedModule module(image, fakeRuntime());
    auto pop = reinterpret_cast<int (*)(unsigned)>(module.address("pop"));
    auto pop64 = reinterpret_cast<int (*)(std::uint64_t)>(module.address("pop64"));
    auto ctz64 = reinterpret_cast<int (*)(std::uint64_t)>(module.address("ctz64"));
    auto ffs64 = reinterpret_cast<int (*)(std::uint64_t)>(module.address("ffs64"));
    std::mt19937 random(64);
    std::vector<std::uint64_t> values = {0, 1, 2, 0x80000000u, 0xffffffffu, 0x100000000ull, 0x8000000000000000ull,
                                         0xffffffffffffffffull, 0x00f0000000000000ull};
    // 200 random values are generated the same way as in the division test, from a fixed seed.
    for (int i = 0; i < 200; ++i) {
        values.push_back((std::uint64_t{random()} << 32 | random()) >> (random() % 64));
    }
    for (std::uint64_t v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(pop(static_cast<unsigned>(v)), __builtin_popcount(static_cast<unsigned>(v)));
        EXPECT_EQ(pop64(v), __builtin_popcountll(v));
        EXPECT_EQ(ffs64(v), __builtin_ffsll(static_cast<long long>(v)));
        if (v != 0) {
            EXPECT_EQ(ctz64(v), __builtin_ctzll(v));
        }
    }
    EXPECT_TRUE(hasSymbol(image, "__popcountsi2"));
    EXPECT_TRUE(hasSymbol(image, "__ctzdi2"));
}

TEST_F(ProjectHelpersTest, CopiesFillsAndComparisonsMatchTheCLibrary) {
    const ModuleImage image =
        tarn::mod::buildModule({compile(dir_, "prog", kArithmeticProgram, "-O2")}, projectHelpers());
    LoadedModule module(image, fakeRuntime());
    using Move = void* (*)(void*, const void*, std::size_t);
    auto move = reinterpret_cast<Move>(module.address("move"));
    auto copy = reinterpret_cast<Move>(module.address("copy"));
    auto fill = reinterpret_cast<void* (*)(void*, int, std::size_t)>(module.address("fill"));
    auto compare = reinterpret_cast<int (*)(const void*, const void*, std::size_t)>(module.address("compare"));
    auto length = reinterpret_cast<std::size_t (*)(const char*)>(module.address("length"));
    auto zero = reinterpret_cast<void (*)(int*, int)>(module.address("zero"));

    // Overlapping moves in both directions, at every distance and length.
    for (int from = 0; from < 12; ++from) {
        for (int to = 0; to < 12; ++to) {
            // Steps n by 3 while n + max(from, to) <= 16 keeps both ranges inside the 16
            // characters. The 17th byte is the NUL that lets the std::string comparison work.
            for (std::size_t n = 0; n + std::max(from, to) <= 16; n += 3) {
                char expected[17] = "0123456789abcdef";
                char got[17] = "0123456789abcdef";
                std::memmove(expected + to, expected + from, n);
                EXPECT_EQ(move(got + to, got + from, n), got + to);
                ASSERT_EQ(std::string(got), std::string(expected)) << from << " to " << to << ", " << n;
            }
        }
    }
    char target[8] = "-------";
    EXPECT_EQ(copy(target, "abc", 3), target);
    // memset uses only the low byte of its int argument, here '+', so two '+' bytes are written,
    // giving "abc++--".
    EXPECT_EQ(fill(target + 3, 0x12345600 | '+', 2), target + 3);
    EXPECT_EQ(std::string(target), "abc++--");
    EXPECT_EQ(compare("abc", "abc", 3), 0);
    // A zero length compares nothing and must give 0, even though the strings differ.
    EXPECT_EQ(compare("abc", "abd", 0), 0);
    EXPECT_LT(compare("abc", "abd", 3), 0);
    // The bytes are compared as unsigned char, so 0xff is greater than 0x01.
    EXPECT_GT(compare("ab\xff", "ab\x01", 3), 0);
    EXPECT_EQ(length(""), 0u);
    EXPECT_EQ(length("seven c"), 7u);
    int numbers[100];
    std::fill(std::begin(numbers), std::end(numbers), 7);
    // Zeroing 99 of 100 entries checks that the last one, still 7, is left alone.
    zero(numbers, 99);
    EXPECT_EQ(std::count(std::begin(numbers), std::end(numbers), 0), 99);
    EXPECT_EQ(numbers[99], 7);
    // The loop became a memset call, which only the helper can answer.
    EXPECT_TRUE(hasSymbol(image, "memset"));
    EXPECT_FALSE(hasSymbol(image, "__stack_chk_fail"));
}

}  // namespace
