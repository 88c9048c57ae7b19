// Turns i386 ELF relocatable objects into a Tarn module image.
//
// Image layout (all integers signed 32-bit little-endian, no padding):
//   code size N, N code bytes (execution starts at byte 0),
//   symbol count S, S x (NUL-terminated name, offset),
//   relative fix-up count R, R x (NUL-terminated name, offset of word),
//   absolute fix-up count A, A x (NUL-terminated name, offset of word).
// The runtime copies the code to base B, adds lookup(name) - (B + offset)
// to each relative fix-up word and lookup(name) to each absolute one, where
// lookup consults the module's own symbols before the runtime's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarn::mod {

// Every refusal (bad input, unsupported construct, link error) is reported
// through this type; what() is a complete one-line message without prefix.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ObjectFile {
    std::string name;  // only used to make messages point at the culprit
    std::vector<std::uint8_t> bytes;
};

struct BuildOptions {
    std::string entry = "main";
    // Objects that supply names the given objects use but do not define
    // (the routines gcc calls on its own): like members of an archive, only
    // those that define such a name are linked in, and then those their own
    // references need. A name the objects define is never taken from here.
    std::vector<ObjectFile> helpers;
    // The names the runtime resolves (link keys, e.g. "_fdelay"). When set,
    // every name that neither the objects, the helpers nor the runtime
    // define is reported as a ModuleError naming each one.
    std::optional<std::unordered_set<std::string>> runtimeNames;
};

struct NamedOffset {
    std::string name;
    std::int32_t offset = 0;

    bool operator==(const NamedOffset&) const = default;
};

struct ModuleImage {
    std::vector<std::uint8_t> code;
    std::vector<NamedOffset> symbols;
    std::vector<NamedOffset> relativeFixups;
    std::vector<NamedOffset> absoluteFixups;
    // Bytes that followed the tables in a parsed file: nothing reads them.
    std::size_t trailingBytes = 0;
};

// Name under which offset 0 (the jump to the entry function) is exported.
inline constexpr std::string_view kMainSymbol = "__MAIN";

// Prefix of the synthetic symbols that anchor absolute references to
// sections without global names; C identifiers cannot start with it.
inline constexpr std::string_view kSyntheticPrefix = "@";

// Name of the synthetic symbol at the start of the in-image GOT.
inline constexpr std::string_view kGotSymbol = "@got";

// Links the objects (in order), then the helpers they need, into one image.
// Throws ModuleError; unresolved names give one line each, as
// "NAME: not a runtime command or a helper".
ModuleImage buildModule(const std::vector<ObjectFile>& objects,
                        const BuildOptions& options = {});

// The global names an object defines, in symbol table order. Throws
// ModuleError for a malformed object.
std::vector<std::string> definedNames(const ObjectFile& object);

// The image's bytes; throws ModuleError for an image the linker would refuse.
std::vector<std::uint8_t> serializeModule(const ModuleImage& image);

// Reads a serialized image with the runtime linker's own check: every table
// and every offset within bounds. Throws ModuleError.
ModuleImage parseModule(std::span<const std::uint8_t> bytes);

// Human-readable listing of the tables, as printed by `tarn-mod --dump`.
std::string describeModule(const ModuleImage& image);

}  // namespace tarn::mod
