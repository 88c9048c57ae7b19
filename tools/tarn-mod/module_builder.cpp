/*
 * Links one or more i386 ELF relocatable objects into a flat module image: a code buffer that
 * begins with a jump to the entry function, plus tables of exported symbol offsets and of relative
 * and absolute fix-ups that the runtime completes by name. ElfObject parses and bounds-checks one
 * object's headers, symbols, relocations and section groups. Builder then runs a fixed series of
 * passes over all objects: it classifies sections and merges duplicate COMDAT groups, merges
 * globals and lays out sections. It then resolves relocations in two passes around placing the
 * GOT, and finally emits symbols; each pass reads members that earlier passes filled. buildModule
 * repeats whole links, adding helper objects that define names still left open. serializeModule,
 * parseModule and describeModule convert an image to and from the byte format checked by
 * readModuleImage, and print it.
 */
#include "module_builder.h"

#include "startup/module_image.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <unordered_map>
#include <utility>

namespace tarn::mod {
namespace {

// --- ELF vocabulary (only what i386 relocatable objects use) ---------------

constexpr std::size_t kEhdrSize = 52;
// Byte sizes of a 32-bit ELF section header, symbol and REL entry; a REL entry is just an offset
// and an info word with no addend field, so addends live in the bytes being patched.
constexpr std::size_t kShdrSize = 40;
constexpr std::size_t kSymSize = 16;
constexpr std::size_t kRelSize = 8;

// The only ELF file type and machine accepted: relocatable objects for i386.
constexpr std::uint16_t kEtRel = 1;
constexpr std::uint16_t kEm386 = 3;

// Section type values; kShtUnwind lies in the processor-specific range and is dropped like
// .eh_frame.
constexpr std::uint32_t kShtNull = 0;
constexpr std::uint32_t kShtProgbits = 1;
constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint32_t kShtStrtab = 3;
constexpr std::uint32_t kShtRela = 4;
constexpr std::uint32_t kShtNote = 7;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint32_t kShtRel = 9;
constexpr std::uint32_t kShtInitArray = 14;
constexpr std::uint32_t kShtFiniArray = 15;
constexpr std::uint32_t kShtPreinitArray = 16;
constexpr std::uint32_t kShtGroup = 17;
constexpr std::uint32_t kShtSymtabShndx = 18;
constexpr std::uint32_t kShtUnwind = 0x70000001;

// Section flag bits tested by classify and categoryOf; kShfExclude marks sections that must never
// reach the image.
constexpr std::uint32_t kShfWrite = 0x1;
constexpr std::uint32_t kShfAlloc = 0x2;
constexpr std::uint32_t kShfExecInstr = 0x4;
constexpr std::uint32_t kShfTls = 0x400;
constexpr std::uint32_t kShfExclude = 0x80000000;

// Special st_shndx values: indices at or above kShnLoReserve are reserved, and kShnXIndex means
// the real index lives elsewhere (the SHT_SYMTAB_SHNDX table for symbols, section 0 for header
// counts).
constexpr std::uint32_t kShnUndef = 0;
constexpr std::uint32_t kShnLoReserve = 0xff00;
constexpr std::uint32_t kShnAbs = 0xfff1;
constexpr std::uint32_t kShnCommon = 0xfff2;
constexpr std::uint32_t kShnXIndex = 0xffff;

// Symbol bindings, taken from the high nibble of st_info; GNU unique is handled like global
// throughout.
constexpr std::uint8_t kStbLocal = 0;
constexpr std::uint8_t kStbGlobal = 1;
constexpr std::uint8_t kStbWeak = 2;
constexpr std::uint8_t kStbGnuUnique = 10;

// Symbol types, taken from the low nibble of st_info.
constexpr std::uint8_t kSttSection = 3;
constexpr std::uint8_t kSttTls = 6;
constexpr std::uint8_t kSttGnuIfunc = 10;

// Group flag word bit marking a COMDAT group, whose later copies in other objects are discarded.
constexpr std::uint32_t kGrpComdat = 1;

// Relocation types that scan accepts; every other type makes the link fail.
constexpr std::uint32_t kR386None = 0;
constexpr std::uint32_t kR38632 = 1;
constexpr std::uint32_t kR386Pc32 = 2;
constexpr std::uint32_t kR386Got32 = 3;
constexpr std::uint32_t kR386Plt32 = 4;
constexpr std::uint32_t kR386GotOff = 9;
constexpr std::uint32_t kR386GotPc = 10;
constexpr std::uint32_t kR386Got32X = 43;

// Objects this big are certainly not game programs; the cap also keeps the
// 32-bit offsets of the image format far away from overflow.
constexpr std::uint64_t kMaxImageSize = std::uint64_t{1} << 28;
// Section and common alignments larger than this are rejected in classify and collectGlobals.
constexpr std::uint32_t kMaxAlignment = std::uint32_t{1} << 24;

// The image starts with a 5-byte jmp rel32 (one opcode byte plus a 32-bit displacement) to the
// entry function, so layout begins at offset 5.
constexpr std::uint32_t kEntryStubSize = 5;
constexpr std::uint8_t kJmpRel32 = 0xE9;
// Gaps between functions are filled with int3 so a stray jump traps at once
// instead of sliding into the next function.
constexpr std::uint8_t kCodeFill = 0xCC;

// Maps a relocation type to its ELF name for error messages; kNames is indexed by type number,
// e.g. 43 gives R_386_GOT32X, the last entry.
const char* relocationName(std::uint32_t type) {
    static constexpr const char* kNames[] = {
        "R_386_NONE",         "R_386_32",           "R_386_PC32",
        "R_386_GOT32",        "R_386_PLT32",        "R_386_COPY",
        "R_386_GLOB_DAT",     "R_386_JMP_SLOT",     "R_386_RELATIVE",
        "R_386_GOTOFF",       "R_386_GOTPC",        "R_386_32PLT",
        nullptr,              nullptr,              "R_386_TLS_TPOFF",
        "R_386_TLS_IE",       "R_386_TLS_GOTIE",    "R_386_TLS_LE",
        "R_386_TLS_GD",       "R_386_TLS_LDM",      "R_386_16",
        "R_386_PC16",         "R_386_8",            "R_386_PC8",
        "R_386_TLS_GD_32",    "R_386_TLS_GD_PUSH",  "R_386_TLS_GD_CALL",
        "R_386_TLS_GD_POP",   "R_386_TLS_LDM_32",   "R_386_TLS_LDM_PUSH",
        "R_386_TLS_LDM_CALL", "R_386_TLS_LDM_POP",  "R_386_TLS_LDO_32",
        "R_386_TLS_IE_32",    "R_386_TLS_LE_32",    "R_386_TLS_DTPMOD32",
        "R_386_TLS_DTPOFF32", "R_386_TLS_TPOFF32",  "R_386_SIZE32",
        "R_386_TLS_GOTDESC",  "R_386_TLS_DESC_CALL", "R_386_TLS_DESC",
        "R_386_IRELATIVE",    "R_386_GOT32X",
    };
    // Types 12 and 13 hit the nullptr entries and, like any number past the table, yield the
    // generic text.
    if (type < std::size(kNames) && kNames[type] != nullptr) {
        return kNames[type];
    }
    return "unknown relocation";
}

// True for the type numbers whose kNames entries are TLS relocations (R_386_TLS_TPOFF through
// R_386_TLS_LDM, R_386_TLS_GD_32 through R_386_TLS_TPOFF32, and the three TLS descriptor types);
// used only to add a hint to the unsupported-relocation error.
bool isTlsRelocation(std::uint32_t type) {
    return (type >= 14 && type <= 19) || (type >= 24 && type <= 37) ||
           (type >= 39 && type <= 41);
}

// Formats a value as 0x-prefixed lowercase hex for messages; 32 bytes hold the 18 characters of
// the largest 64-bit value plus the terminator.
std::string hex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(value));
    return buffer;
}

// substr clamps to the text's length, so a prefix longer than the text simply compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool hasSectionPrefix(std::string_view name, std::string_view base) {
    // ".ctors" and ".ctors.65535" are the same kind; ".ctorsx" is not.
    return name == base ||
           (startsWith(name, base) && name.size() > base.size() &&
            name[base.size()] == '.');
}

// Reads a little-endian 32-bit word, e.g. bytes 78 56 34 12 give 0x12345678; span indexing is
// unchecked, so callers must have made sure at + 4 lies within bytes.
std::uint32_t loadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Little-endian 16-bit read; the bytes promote to int before the shift, so the high byte is not
// lost before the cast.
std::uint16_t loadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Inverse of loadU32: writes value little-endian into four bytes starting at at, which must all
// lie inside bytes.
void storeU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 3] = static_cast<std::uint8_t>(value >> 24);
}

// Rounds value up to a multiple of alignment, e.g. 13 with alignment 4 gives (13 + 3) / 4 * 4 =
// 16; alignment must be nonzero, which holds because section and common alignments are clamped to
// at least 1 and placeGot passes 4.
std::uint64_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// --- Validated view of one relocatable object ------------------------------

struct SectionHeader {
    // Resolved from the section-name string table; stays empty for section 0.
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    // File offset of the contents; readHeaders checks offset + size against the file length for
    // every section but NOBITS, NULL and section 0.
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    // link and info hold type-dependent indices: for a REL section the symbol table and the
    // patched section, for a group the symbol table and the signature symbol.
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    // Never 0: readHeaders turns a stored 0 into 1 so alignUp never divides by zero.
    std::uint32_t align = 1;
    std::uint32_t entsize = 0;
};

// Where a symbol is defined, decoded from st_shndx; for Common the symbol's value holds its
// required alignment rather than an offset.
enum class SymbolPlace { Undefined, Section, Absolute, Common };

struct SymbolEntry {
    std::string name;
    // Offset within the section for section symbols; alignment for common symbols, as
    // collectGlobals reads it.
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t bind = kStbLocal;
    std::uint8_t type = 0;
    SymbolPlace place = SymbolPlace::Undefined;
    std::uint32_t section = 0;  // valid when place == Section
};

// One REL entry: the offset within the patched section, the type from the low byte of r_info, and
// the symbol index from its upper 24 bits.
struct RelocEntry {
    std::uint32_t offset = 0;
    std::uint32_t type = 0;
    std::uint32_t symbol = 0;
};

// Parses one object eagerly in its constructor and throws ModuleError, prefixed with the object's
// name, on any malformed header, string or symbol, so a constructed ElfObject has validated
// sections and symbols. It keeps a span over the caller's bytes, so those bytes must outlive it;
// contents() hands out subspans of them.
class ElfObject {
public:
    ElfObject(std::string name, std::span<const std::uint8_t> bytes)
        : name_(std::move(name)), bytes_(bytes) {
        // Order matters: readSymbols needs the section table and symtab_ that readHeaders fills.
        readHeaders();
        readSymbols();
    }

    const std::string& name() const { return name_; }
    const std::vector<SectionHeader>& sections() const { return sections_; }
    const std::vector<SymbolEntry>& symbols() const { return symbols_; }

    // Sections with no file bytes (NOBITS, NULL) yield an empty span; all others were
    // bounds-checked in readHeaders, so the subspan stays inside the file.
    std::span<const std::uint8_t> contents(std::uint32_t index) const {
        const SectionHeader& section = sections_[index];
        if (section.type == kShtNobits || section.type == kShtNull) {
            return {};
        }
        return bytes_.subspan(section.offset, section.size);
    }

    // Messages carry both name and index because several sections may share a name.
    std::string sectionLabel(std::uint32_t index) const {
        return "section '" + sections_[index].name + "' (#" + std::to_string(index) + ")";
    }

    // Unnamed symbols, typically locals without a name, fall back to their index.
    std::string symbolLabel(std::uint32_t index) const {
        const SymbolEntry& symbol = symbols_[index];
        if (!symbol.name.empty()) {
            return "'" + symbol.name + "'";
        }
        return "symbol #" + std::to_string(index);
    }

    // Every parse error goes through here so the message names the object; callers rely on it not
    // returning.
    [[noreturn]] void fail(const std::string& what) const {
        throw ModuleError(name_ + ": " + what);
    }

    // Decodes a REL section after checking its shape; entsize 0 is accepted as unspecified, but
    // the size must still be a whole number of 8-byte entries.
    std::vector<RelocEntry> relocations(std::uint32_t index) const {
        const SectionHeader& section = sections_[index];
        if ((section.entsize != kRelSize && section.entsize != 0) ||
            section.size % kRelSize != 0) {
            fail(sectionLabel(index) + " has a malformed relocation table");
        }
        // The REL section must link to this object's single symbol table, so symbol indices can be
        // checked against symbols_ below.
        if (!symtab_ || section.link != *symtab_) {
            fail(sectionLabel(index) + " does not refer to the symbol table");
        }
        std::span<const std::uint8_t> data = contents(index);
        std::vector<RelocEntry> result;
        result.reserve(data.size() / kRelSize);
        for (std::size_t at = 0; at < data.size(); at += kRelSize) {
            const std::uint32_t info = loadU32(data, at + 4);
            // r_info holds the type in its low 8 bits and the symbol in the upper 24, e.g.
            // 0x00000502 is type 2 (R_386_PC32) against symbol 5.
            RelocEntry entry{loadU32(data, at), info & 0xff, info >> 8};
            // Index 0 passes here; resolve rejects it later with a message naming the relocation
            // type.
            if (entry.symbol >= symbols_.size()) {
                fail(sectionLabel(index) + " entry " + std::to_string(at / kRelSize) +
                     " uses symbol index " + std::to_string(entry.symbol) +
                     ", beyond the symbol table");
            }
            result.push_back(entry);
        }
        return result;
    }

    // Returns the group flags word and the member section indices.
    std::pair<std::uint32_t, std::vector<std::uint32_t>> groupMembers(
        std::uint32_t index) const {
        // The first word is the flags word, so a group needs at least 4 bytes and a whole number
        // of words.
        const SectionHeader& section = sections_[index];
        if (section.size < 4 || section.size % 4 != 0) {
            fail(sectionLabel(index) + " is a malformed section group");
        }
        // info names the signature symbol whose name keys COMDAT deduplication in registerGroup.
        if (!symtab_ || section.link != *symtab_ || section.info >= symbols_.size()) {
            fail(sectionLabel(index) + " has an invalid group signature symbol");
        }
        std::span<const std::uint8_t> data = contents(index);
        std::vector<std::uint32_t> members;
        // Members follow the flags word; index 0 and out-of-range indices are rejected so roles_
        // can be indexed by them without further checks.
        for (std::size_t at = 4; at < data.size(); at += 4) {
            const std::uint32_t member = loadU32(data, at);
            if (member == 0 || member >= sections_.size()) {
                fail(sectionLabel(index) + " lists nonexistent section " +
                     std::to_string(member));
            }
            members.push_back(member);
        }
        // data holds at least 4 bytes here, so reading the flags word cannot overrun.
        return {loadU32(data, 0), std::move(members)};
    }

private:
    // Validates the identification and header of a 32-bit little-endian i386 relocatable object,
    // then reads every section header, names the sections and finds the symbol table.
    void readHeaders() {
        // Magic is checked before the 52-byte minimum so that short non-ELF files still get the
        // bad-magic message.
        if (bytes_.size() < 4 || bytes_[0] != 0x7f || bytes_[1] != 'E' ||
            bytes_[2] != 'L' || bytes_[3] != 'F') {
            fail("not an ELF object file (bad magic)");
        }
        if (bytes_.size() < kEhdrSize) {
            fail("truncated ELF header");
        }
        // e_ident bytes 4, 5 and 6 are the class (1 is 32-bit), the data encoding (1 is
        // little-endian) and the ELF version.
        if (bytes_[4] != 1) {
            fail("not a 32-bit ELF object (compile with gcc -m32)");
        }
        if (bytes_[5] != 1) {
            fail("not a little-endian ELF object");
        }
        if (bytes_[6] != 1) {
            fail("unsupported ELF version " + std::to_string(bytes_[6]));
        }
        // e_type sits at offset 16 and e_machine at 18 in the 32-bit header.
        const std::uint16_t type = loadU16(bytes_, 16);
        if (type != kEtRel) {
            fail("not a relocatable object (ELF type " + std::to_string(type) +
                 "); pass the .o files made by gcc -c");
        }
        const std::uint16_t machine = loadU16(bytes_, 18);
        if (machine != kEm386) {
            fail("not an i386 object (ELF machine " + std::to_string(machine) + ")");
        }
        // e_shoff, e_shentsize, e_shnum and e_shstrndx at their 32-bit header offsets.
        const std::uint32_t shoff = loadU32(bytes_, 32);
        const std::uint16_t shentsize = loadU16(bytes_, 46);
        std::uint32_t shnum = loadU16(bytes_, 48);
        std::uint32_t shstrndx = loadU16(bytes_, 50);
        if (shoff == 0) {
            fail("has no section header table");
        }
        if (shentsize != kShdrSize) {
            fail("unexpected section header size " + std::to_string(shentsize));
        }
        // Section 0 must be readable before it is consulted for the extended counts below.
        if (std::uint64_t{shoff} + kShdrSize > bytes_.size()) {
            fail("section header table lies outside the file");
        }
        // Counts that do not fit the header fields live in section 0.
        if (shnum == 0) {
            // sh_size of section 0 (offset 20) holds the real count and its sh_link (offset 24)
            // the real string table index.
            shnum = loadU32(bytes_, shoff + 20);
        }
        if (shstrndx == kShnXIndex) {
            shstrndx = loadU32(bytes_, shoff + 24);
        }
        // The end of the table is computed in 64 bits so a huge shnum cannot wrap around and pass
        // the file-size check.
        if (shnum == 0 ||
            std::uint64_t{shoff} + std::uint64_t{shnum} * kShdrSize > bytes_.size()) {
            fail("section header table lies outside the file");
        }
        sections_.resize(shnum);
        for (std::uint32_t i = 0; i < shnum; ++i) {
            const std::size_t at = shoff + std::size_t{i} * kShdrSize;
            SectionHeader& section = sections_[i];
            section.type = loadU32(bytes_, at + 4);
            section.flags = loadU32(bytes_, at + 8);
            section.offset = loadU32(bytes_, at + 16);
            section.size = loadU32(bytes_, at + 20);
            section.link = loadU32(bytes_, at + 24);
            section.info = loadU32(bytes_, at + 28);
            section.align = std::max<std::uint32_t>(loadU32(bytes_, at + 32), 1);
            section.entsize = loadU32(bytes_, at + 36);
            // Section 0 is skipped because its fields may carry the extended counts rather than a
            // location.
            if (i != 0 && section.type != kShtNobits && section.type != kShtNull &&
                std::uint64_t{section.offset} + section.size > bytes_.size()) {
                fail("section #" + std::to_string(i) + " lies outside the file");
            }
        }
        // The name table must be a real string table, or readString would fail on every section
        // name.
        if (shstrndx == 0 || shstrndx >= shnum ||
            sections_[shstrndx].type != kShtStrtab) {
            fail("invalid section name string table index");
        }
        // Names are read only after every header is loaded, since readString checks the string
        // table's type and size; section 0 keeps its empty name.
        for (std::uint32_t i = 1; i < shnum; ++i) {
            const std::uint32_t nameOffset = loadU32(bytes_, shoff + std::size_t{i} * kShdrSize);
            sections_[i].name = readString(shstrndx, nameOffset);
        }
        // At most one SHT_SYMTAB is allowed; an object with none just has no symbols, and any REL
        // or group section in it then fails its link check.
        for (std::uint32_t i = 1; i < shnum; ++i) {
            if (sections_[i].type != kShtSymtab) {
                continue;
            }
            if (symtab_) {
                fail("has more than one symbol table");
            }
            symtab_ = i;
        }
    }

    // Returns the NUL-terminated string at offset in a string table; the offset must lie strictly
    // inside the table and a terminator must appear before its end, otherwise the object is
    // rejected.
    std::string readString(std::uint32_t table, std::uint32_t offset) const {
        const SectionHeader& section = sections_[table];
        if (section.type != kShtStrtab) {
            fail(sectionLabel(table) + " is not a string table");
        }
        if (offset >= section.size) {
            fail("string offset " + std::to_string(offset) + " lies outside " +
                 sectionLabel(table));
        }
        // A string table is never NOBITS here (its type was checked), so contents gives its file
        // bytes and the subspan is in range after the check above.
        std::span<const std::uint8_t> tail = contents(table).subspan(offset);
        const auto end = std::find(tail.begin(), tail.end(), std::uint8_t{0});
        if (end == tail.end()) {
            fail("unterminated string in " + sectionLabel(table));
        }
        return std::string(tail.begin(), end);
    }

    // Decodes every symbol into symbols_, resolving names and turning st_shndx into a SymbolPlace
    // plus section index; entry 0, the null symbol, keeps its defaults (unnamed, local,
    // Undefined).
    void readSymbols() {
        if (!symtab_) {
            return;
        }
        const SectionHeader& symtab = sections_[*symtab_];
        // Unlike REL sections, the symbol table's entsize must be exactly 16.
        if (symtab.entsize != kSymSize || symtab.size % kSymSize != 0) {
            fail("malformed symbol table");
        }
        // Only the range of link is checked here; readString checks its type when the first named
        // symbol is read.
        if (symtab.link == 0 || symtab.link >= sections_.size()) {
            fail("symbol table has an invalid string table index");
        }
        const std::size_t count = symtab.size / kSymSize;
        std::optional<std::uint32_t> shndxTable;
        // Finds the extended index table linked to this symbol table; it is needed only by symbols
        // whose st_shndx is kShnXIndex and must hold one 4-byte word per symbol.
        for (std::uint32_t i = 1; i < sections_.size(); ++i) {
            if (sections_[i].type == kShtSymtabShndx && sections_[i].link == *symtab_) {
                if (sections_[i].size / 4 < count) {
                    fail("extended section index table is too short");
                }
                shndxTable = i;
            }
        }
        std::span<const std::uint8_t> data = contents(*symtab_);
        symbols_.resize(count);
        for (std::size_t i = 1; i < count; ++i) {
            const std::size_t at = i * kSymSize;
            SymbolEntry& symbol = symbols_[i];
            const std::uint32_t nameOffset = loadU32(data, at);
            symbol.value = loadU32(data, at + 4);
            symbol.size = loadU32(data, at + 8);
            // st_info packs binding in the high nibble and type in the low one, e.g. 0x12 is a
            // global (1) function (2).
            symbol.bind = data[at + 12] >> 4;
            symbol.type = data[at + 12] & 0xf;
            // st_shndx is 16 bits at offset 14; it is widened so an extended index can replace it.
            std::uint32_t shndx = loadU16(data, at + 14);
            // Name offset 0 means no name; unnamed section symbols get their section's name below.
            if (nameOffset != 0) {
                symbol.name = readString(symtab.link, nameOffset);
            }
            if (shndx == kShnXIndex) {
                if (!shndxTable) {
                    fail("symbol #" + std::to_string(i) +
                         " needs an extended section index table, which is missing");
                }
                // An extended index is always a section index, so it goes through the same range
                // check as an ordinary one below.
                shndx = loadU32(contents(*shndxTable), i * 4);
                symbol.place = SymbolPlace::Section;
            } else if (shndx == kShnUndef) {
                symbol.place = SymbolPlace::Undefined;
            } else if (shndx == kShnAbs) {
                symbol.place = SymbolPlace::Absolute;
            } else if (shndx == kShnCommon) {
                symbol.place = SymbolPlace::Common;
            } else if (shndx >= kShnLoReserve) {
                fail("symbol " + symbolLabel(static_cast<std::uint32_t>(i)) +
                     " has unsupported section index " + hex(shndx));
            } else {
                symbol.place = SymbolPlace::Section;
            }
            if (symbol.place == SymbolPlace::Section) {
                if (shndx == 0 || shndx >= sections_.size()) {
                    fail("symbol " + symbolLabel(static_cast<std::uint32_t>(i)) +
                         " refers to nonexistent section " + std::to_string(shndx));
                }
                symbol.section = shndx;
                // Gives section symbols a readable name for messages and COMDAT signatures; an
                // explicit name is kept.
                if (symbol.type == kSttSection && symbol.name.empty()) {
                    symbol.name = sections_[shndx].name;
                }
            }
        }
    }

    std::string name_;
    // View over the caller's bytes; every span handed out points into it.
    std::span<const std::uint8_t> bytes_;
    std::vector<SectionHeader> sections_;
    std::vector<SymbolEntry> symbols_;
    // Index of the single SHT_SYMTAB, empty when the object has none; REL and group sections must
    // link to it.
    std::optional<std::uint32_t> symtab_;
};

// --- The linker proper -----------------------------------------------------

struct SectionRef {
    // Identifies a section by its object's position in objects_ and its section index; ordered so
    // it can key redirects_ and usedAnchors_.
    std::size_t object = 0;
    std::uint32_t index = 0;

    // Defaulted comparison orders by object first, then by section index.
    auto operator<=>(const SectionRef&) const = default;
};

// Drop: not placed in the image (non-allocatable, unwind, notes, groups); Load: placed in the
// image; Discarded: member of a duplicate COMDAT group, whose references may be redirected to the
// kept copy.
enum class Role { Drop, Load, Discarded };

// The winning definition of one global name after define's merging rules; object records the
// defining file for duplicate-symbol messages.
struct GlobalDefinition {
    enum class Kind { Section, Common };
    Kind kind = Kind::Section;
    SectionRef section;
    std::uint32_t value = 0;  // offset within the section
    std::uint32_t size = 0;   // common symbols only
    std::uint32_t align = 1;  // common symbols only
    bool weak = false;
    std::size_t object = 0;
};

// Where a relocation points. Global symbols keep their name so that
// absolute references can stay overridable and external ones can be
// resolved by the runtime.
struct Target {
    // Section and Common lie inside the image, Got is the GOT base, External is a name the runtime
    // must supply, and Absolute is a fixed value from a local absolute symbol.
    enum class Kind { Section, Common, Got, External, Absolute };
    Kind kind = Kind::External;
    std::string name;  // empty for local symbols
    SectionRef section;
    std::uint32_t value = 0;  // offset within the section, or absolute value

    // Exactly the kinds whose address locationOf can compute from the layout.
    bool inImage() const {
        return kind == Kind::Section || kind == Kind::Common || kind == Kind::Got;
    }

    // Identity of a GOT slot: one per distinct symbol.
    std::string gotKey() const {
        // Unnamed section targets are keyed by object, section and offset, e.g. offset 8 in
        // section 3 of object 0 gives "sec:0:3:8"; named targets share one slot per name,
        // whichever section defines them.
        switch (kind) {
        case Kind::Got:
            return "got";
        case Kind::Absolute:
            return "abs:" + std::to_string(value);
        case Kind::Section:
            if (name.empty()) {
                return "sec:" + std::to_string(section.object) + ":" +
                       std::to_string(section.index) + ":" + std::to_string(value);
            }
            break;
        default:
            break;
        }
        return "name:" + name;
    }
};

// The first copy seen of a COMDAT group, with its member sections by name so later duplicate
// copies can map their members onto it.
struct ComdatGroup {
    std::size_t object = 0;
    std::map<std::string, std::uint32_t> membersByName;
};

// Performs one link of the given objects into result_; each pass reads members filled by the
// passes before it, so the order of calls in build() is required.
class Builder {
public:
    Builder(std::span<const ObjectFile> inputs, const BuildOptions& options)
        : options_(options) {
        objects_.reserve(inputs.size());
        for (const ObjectFile& input : inputs) {
            // Each ElfObject parses and validates its input here, so a malformed object fails
            // before any pass runs.
            objects_.emplace_back(input.name, input.bytes);
        }
    }

    ModuleImage build() {
        if (objects_.empty()) {
            throw ModuleError("no object files given");
        }
        // Roles come first because definitions in discarded copies are skipped; globals come
        // before checkEntry and layOut, which needs common sizes; layOut comes before any
        // relocation can be turned into an offset.
        classifySections();
        collectGlobals();
        checkEntry();
        layOut();
        // The first relocation pass only records GOT needs; the GOT's place depends on how many
        // slots exist, so values are applied in a second pass after placeGot.
        forEachRelocation([this](const RelocationSite& site) { scan(site); });
        placeGot();
        copyContents();
        // The stub is written after copyContents, because copyContents resets the whole code
        // buffer.
        writeEntryStub();
        forEachRelocation([this](const RelocationSite& site) { apply(site); });
        // GOT slots are filled after copyContents for the same reason, and each slot's fix-up is
        // added by addAbsolute.
        fillGot();
        emitSymbols();
        // Runs after emitSymbols so it sees every exported offset, including anchors and the GOT
        // symbol.
        coverEndLabels();
        auto byOffset = [](const NamedOffset& a, const NamedOffset& b) {
            return a.offset < b.offset;
        };
        // Fix-up tables are emitted in image order; the stable sort keeps emission order among
        // entries at the same offset.
        std::stable_sort(result_.relativeFixups.begin(), result_.relativeFixups.end(), byOffset);
        std::stable_sort(result_.absoluteFixups.begin(), result_.absoluteFixups.end(), byOffset);
        return std::move(result_);
    }

private:
    // One relocation together with its object and the section it patches (the REL section's info),
    // not the REL section itself.
    struct RelocationSite {
        std::size_t object;
        std::uint32_t section;  // the section being patched
        RelocEntry entry;
    };

    const ElfObject& object(std::size_t index) const { return objects_[index]; }
    // ref.index must be a valid section index of that object.
    Role role(SectionRef ref) const { return roles_[ref.object][ref.index]; }

    // Prefixes messages with the object, the patched section and the relocation's offset within
    // it.
    [[noreturn]] void failAt(const RelocationSite& site, const std::string& what) const {
        const ElfObject& obj = object(site.object);
        obj.fail(obj.sectionLabel(site.section) + " offset " + hex(site.entry.offset) +
                 ": " + what);
    }

    // Groups are registered before any section is classified, so duplicate COMDAT members are
    // already Discarded and keep that role instead of becoming Load.
    void classifySections() {
        roles_.resize(objects_.size());
        for (std::size_t o = 0; o < objects_.size(); ++o) {
            const ElfObject& obj = object(o);
            const auto& sections = obj.sections();
            roles_[o].assign(sections.size(), Role::Drop);
            // Section 0 is never classified and stays Drop.
            for (std::uint32_t i = 1; i < sections.size(); ++i) {
                if (sections[i].type == kShtGroup) {
                    registerGroup(o, i);
                }
            }
            for (std::uint32_t i = 1; i < sections.size(); ++i) {
                if (roles_[o][i] != Role::Discarded) {
                    roles_[o][i] = classify(obj, i);
                }
            }
        }
    }

    // The first object, in input order, whose COMDAT group carries a given signature keeps it;
    // every member of a later group with that signature becomes Discarded, and each discarded
    // member whose name also appears in the kept group is redirected to that section.
    void registerGroup(std::size_t o, std::uint32_t index) {
        const ElfObject& obj = object(o);
        auto [flags, members] = obj.groupMembers(index);
        if ((flags & kGrpComdat) == 0) {
            return;  // a plain group is just kept like ungrouped sections
        }
        // The signature symbol's name; for a section symbol this is the section name supplied by
        // readSymbols.
        const std::string& signature = obj.symbols()[obj.sections()[index].info].name;
        auto kept = comdats_.find(signature);
        if (kept == comdats_.end()) {
            ComdatGroup group{o, {}};
            for (std::uint32_t member : members) {
                // emplace keeps the first member if two members share a name.
                group.membersByName.emplace(obj.sections()[member].name, member);
            }
            comdats_.emplace(signature, std::move(group));
            return;
        }
        // Local references into a dropped copy (e.g. section symbols) are
        // redirected to the same-named section of the copy that is kept.
        for (std::uint32_t member : members) {
            roles_[o][member] = Role::Discarded;
            auto match = kept->second.membersByName.find(obj.sections()[member].name);
            if (match != kept->second.membersByName.end()) {
                redirects_[SectionRef{o, member}] = SectionRef{kept->second.object, match->second};
            }
        }
    }

    // Decides Load or Drop for a section not already Discarded, and throws for sections the image
    // cannot represent. RELA and LTO sections fail even when not allocatable; only allocatable,
    // non-excluded sections reach the checks after the flag test.
    Role classify(const ElfObject& obj, std::uint32_t index) const {
        const SectionHeader& section = obj.sections()[index];
        const std::string& name = section.name;
        if (section.type == kShtRela) {
            obj.fail(obj.sectionLabel(index) +
                     " holds RELA relocations; only REL relocations (as gcc -m32 "
                     "makes them) are supported");
        }
        // Without this, an -flto object would only fail later with a
        // puzzling "main is not defined".
        if (startsWith(name, ".gnu.lto_")) {
            obj.fail("is a link-time-optimization object (" + name +
                     "); compile without -flto");
        }
        if ((section.flags & kShfAlloc) == 0 || (section.flags & kShfExclude) != 0) {
            return Role::Drop;
        }
        // The runtime has no unwinder, so unwind tables would be dead weight.
        if (name == ".eh_frame" || section.type == kShtUnwind) {
            return Role::Drop;
        }
        // Notes match by type or by a name of .note or .note.<anything>.
        if (section.type == kShtNote || hasSectionPrefix(name, ".note")) {
            return Role::Drop;
        }
        // Group sections only steer COMDAT handling, which registerGroup has already done.
        if (section.type == kShtGroup) {
            return Role::Drop;
        }
        // Nothing would ever call these: the module starts at its entry and
        // the runtime does not run initializers or finalizers.
        if (section.type == kShtInitArray || section.type == kShtFiniArray ||
            section.type == kShtPreinitArray || name == ".init" || name == ".fini" ||
            hasSectionPrefix(name, ".init_array") || hasSectionPrefix(name, ".fini_array") ||
            hasSectionPrefix(name, ".preinit_array") || hasSectionPrefix(name, ".ctors") ||
            hasSectionPrefix(name, ".dtors")) {
            obj.fail(obj.sectionLabel(index) +
                     " holds constructor/destructor code or tables (e.g. "
                     "__attribute__((constructor))), which Tarn modules never run; "
                     "remove them");
        }
        if ((section.flags & kShfTls) != 0) {
            obj.fail(obj.sectionLabel(index) +
                     " holds thread-local data, which Tarn modules do not support");
        }
        // After the checks above only PROGBITS and NOBITS may be loaded; NOBITS space stays as
        // laid down by copyContents.
        if (section.type != kShtProgbits && section.type != kShtNobits) {
            obj.fail(obj.sectionLabel(index) + " is allocatable but has unsupported type " +
                     hex(section.type));
        }
        // Alignment must be a power of two no larger than kMaxAlignment; 1 is accepted, since
        // readHeaders turned 0 into 1.
        if (!std::has_single_bit(section.align) || section.align > kMaxAlignment) {
            obj.fail(obj.sectionLabel(index) + " has unsupported alignment " +
                     std::to_string(section.align));
        }
        return Role::Load;
    }

    // Builds globals_ from every defined global, weak or unique symbol of every object and rejects
    // kinds the image cannot hold; undefined ones are left for resolve. Definitions inside
    // discarded COMDAT copies are skipped but remembered, and fail at the end only if no object
    // supplied that name.
    void collectGlobals() {
        std::vector<std::pair<std::string, std::size_t>> onlyInDroppedCopies;
        for (std::size_t o = 0; o < objects_.size(); ++o) {
            const ElfObject& obj = object(o);
            const auto& symbols = obj.symbols();
            for (std::uint32_t i = 1; i < symbols.size(); ++i) {
                const SymbolEntry& symbol = symbols[i];
                if (symbol.bind != kStbGlobal && symbol.bind != kStbWeak &&
                    symbol.bind != kStbGnuUnique) {
                    continue;
                }
                if (symbol.place == SymbolPlace::Undefined) {
                    continue;
                }
                if (symbol.name.empty()) {
                    obj.fail("global symbol #" + std::to_string(i) + " has no name");
                }
                if (symbol.type == kSttGnuIfunc) {
                    obj.fail("symbol '" + symbol.name +
                             "' is an indirect function (ifunc), which is not supported");
                }
                if (symbol.type == kSttTls) {
                    obj.fail("symbol '" + symbol.name +
                             "' is thread-local, which Tarn modules do not support");
                }
                // kMainSymbol (exported at offset 0) and names starting with kSyntheticPrefix
                // (section anchors) are emitted by this linker itself, so inputs may not define
                // them.
                if (symbol.name == kMainSymbol || startsWith(symbol.name, kSyntheticPrefix)) {
                    obj.fail("symbol name '" + symbol.name + "' is reserved by tarn-mod");
                }
                GlobalDefinition definition;
                definition.weak = symbol.bind == kStbWeak;
                definition.object = o;
                if (symbol.place == SymbolPlace::Absolute) {
                    obj.fail("global symbol '" + symbol.name +
                             "' has an absolute value, which module images cannot express");
                }
                if (symbol.place == SymbolPlace::Common) {
                    definition.kind = GlobalDefinition::Kind::Common;
                    definition.size = symbol.size;
                    // For a common symbol st_value holds the required alignment; 0 is treated as
                    // 1.
                    definition.align = std::max<std::uint32_t>(symbol.value, 1);
                    if (!std::has_single_bit(definition.align) ||
                        definition.align > kMaxAlignment) {
                        obj.fail("common symbol '" + symbol.name +
                                 "' has unsupported alignment " +
                                 std::to_string(definition.align));
                    }
                } else {
                    const SectionRef ref{o, symbol.section};
                    if (role(ref) == Role::Discarded) {
                        onlyInDroppedCopies.emplace_back(symbol.name, o);
                        continue;
                    }
                    if (role(ref) != Role::Load) {
                        obj.fail("global symbol '" + symbol.name + "' is defined in " +
                                 obj.sectionLabel(symbol.section) +
                                 ", which is not loaded into the module");
                    }
                    // A value equal to the section size is allowed, which lets end-of-section
                    // labels through; coverEndLabels later gives them a byte.
                    if (symbol.value > obj.sections()[symbol.section].size) {
                        obj.fail("global symbol '" + symbol.name + "' lies outside " +
                                 obj.sectionLabel(symbol.section));
                    }
                    definition.section = ref;
                    definition.value = symbol.value;
                }
                define(symbol.name, definition);
            }
        }
        // Checked only after all objects, so a definition in any later object still counts.
        for (const auto& [name, o] : onlyInDroppedCopies) {
            if (!globals_.contains(name)) {
                object(o).fail("symbol '" + name +
                               "' is defined only in a duplicate COMDAT group whose kept "
                               "copy lacks it");
            }
        }
    }

    // Merges one definition into globals_; globalOrder_ keeps first-seen order for common layout
    // and symbol output. Two commons merge to the larger size and larger alignment, e.g. sizes 4
    // and 16 with alignments 4 and 8 give size 16, alignment 8.
    void define(const std::string& name, const GlobalDefinition& incoming) {
        using Kind = GlobalDefinition::Kind;
        auto found = globals_.find(name);
        if (found == globals_.end()) {
            globals_.emplace(name, incoming);
            globalOrder_.push_back(name);
            return;
        }
        GlobalDefinition& existing = found->second;
        if (existing.kind == Kind::Common && incoming.kind == Kind::Common) {
            existing.size = std::max(existing.size, incoming.size);
            existing.align = std::max(existing.align, incoming.align);
            return;
        }
        // A real definition beats a tentative (common) one, and a strong one
        // beats a weak one, as with the system linker.
        if (incoming.kind == Kind::Common) {
            return;
        }
        if (existing.kind == Kind::Common) {
            existing = incoming;
            return;
        }
        // Both are real definitions here: a weak newcomer never replaces anything, so the first of
        // two weak ones stays, while a strong newcomer replaces a weak one.
        if (incoming.weak) {
            return;
        }
        if (existing.weak) {
            existing = incoming;
            return;
        }
        // Two strong definitions of one name end the link, naming both objects.
        throw ModuleError("duplicate symbol " + name + " (defined in " +
                          object(existing.object).name() + " and " +
                          object(incoming.object).name() + ")");
    }

    // The entry must be a global defined in an executable section; common and undefined entries
    // are rejected before layout, so writeEntryStub can look it up unconditionally.
    void checkEntry() const {
        auto found = globals_.find(options_.entry);
        if (found == globals_.end()) {
            throw ModuleError("entry symbol '" + options_.entry +
                              "' is not defined by any object (it must be a global "
                              "function)");
        }
        const GlobalDefinition& definition = found->second;
        if (definition.kind != GlobalDefinition::Kind::Section ||
            (object(definition.section.object).sections()[definition.section.index].flags &
             kShfExecInstr) == 0) {
            throw ModuleError("entry symbol '" + options_.entry + "' is not a function");
        }
    }

    // Layout order of section kinds; Zero comes last so writable zero-filled space follows the
    // initialized data.
    enum class Category { Code, ReadOnly, Data, Zero };

    // The executable test comes first, so writable code still counts as Code; non-executable
    // NOBITS is Zero whatever its write flag.
    static Category categoryOf(const SectionHeader& section) {
        if ((section.flags & kShfExecInstr) != 0) {
            return Category::Code;
        }
        if (section.type == kShtNobits) {
            return Category::Zero;
        }
        if ((section.flags & kShfWrite) != 0) {
            return Category::Data;
        }
        return Category::ReadOnly;
    }

    // Gives each loaded section an image offset, starting after the entry stub, in one pass per
    // category, then places commons after everything in first-definition order. E.g. with the
    // cursor at 13, a section with align 16 and size 40 gets offset 16 and leaves the cursor at
    // 56.
    void layOut() {
        std::uint64_t cursor = kEntryStubSize;
        offsets_.resize(objects_.size());
        for (std::size_t o = 0; o < objects_.size(); ++o) {
            offsets_[o].assign(object(o).sections().size(), 0);
        }
        // Grouping by kind keeps the code contiguous and the writable data
        // together, in command-line order within each kind.
        for (Category category :
             {Category::Code, Category::ReadOnly, Category::Data, Category::Zero}) {
            for (std::size_t o = 0; o < objects_.size(); ++o) {
                const auto& sections = object(o).sections();
                for (std::uint32_t i = 1; i < sections.size(); ++i) {
                    if (roles_[o][i] != Role::Load || categoryOf(sections[i]) != category) {
                        continue;
                    }
                    cursor = alignUp(cursor, sections[i].align);
                    offsets_[o][i] = static_cast<std::uint32_t>(cursor);
                    cursor += sections[i].size;
                    // Checking after every step keeps the cursor within the cap, so the 32-bit
                    // casts of offsets never truncate.
                    checkSize(cursor);
                }
            }
            // codeEnd_ marks where code stops, so copyContents fills only that span with int3.
            if (category == Category::Code) {
                codeEnd_ = static_cast<std::uint32_t>(cursor);
            }
        }
        for (const std::string& name : globalOrder_) {
            const GlobalDefinition& definition = globals_.at(name);
            if (definition.kind != GlobalDefinition::Kind::Common) {
                continue;
            }
            cursor = alignUp(cursor, definition.align);
            commonOffsets_[name] = static_cast<std::uint32_t>(cursor);
            // A zero-size common still takes one byte, so distinct commons get distinct addresses.
            cursor += std::max<std::uint32_t>(definition.size, 1);
            checkSize(cursor);
        }
        // placeGot may still extend the image past this point.
        imageEnd_ = static_cast<std::uint32_t>(cursor);
    }

    static void checkSize(std::uint64_t size) {
        if (size > kMaxImageSize) {
            throw ModuleError("module image would exceed " + std::to_string(kMaxImageSize) +
                              " bytes");
        }
    }

    // Calls visit for every entry of every REL section whose patched section is Load, in object
    // then section order; scan and apply therefore see the same set of sites.
    template <typename Visit>
    void forEachRelocation(Visit visit) const {
        for (std::size_t o = 0; o < objects_.size(); ++o) {
            const ElfObject& obj = object(o);
            const auto& sections = obj.sections();
            for (std::uint32_t r = 1; r < sections.size(); ++r) {
                if (sections[r].type != kShtRel) {
                    continue;
                }
                // sh_info of a REL section names the section it patches.
                const std::uint32_t target = sections[r].info;
                if (target == 0 || target >= sections.size()) {
                    obj.fail(obj.sectionLabel(r) + " applies to nonexistent section " +
                             std::to_string(target));
                }
                // Relocations for debug info, unwind tables and dropped COMDAT
                // copies go away with their sections.
                if (roles_[o][target] != Role::Load) {
                    continue;
                }
                // relocations() validates the table each time it decodes it, so both passes decode
                // it afresh.
                for (const RelocEntry& entry : obj.relocations(r)) {
                    visit(RelocationSite{o, target, entry});
                }
            }
        }
    }

    // Turns a relocation's symbol into a Target. Locals resolve within their own object, following
    // a COMDAT redirect when their section was discarded; globals are looked up by name in
    // globals_, and a name with no definition becomes External for the runtime to supply.
    Target resolve(const RelocationSite& site) const {
        const ElfObject& obj = object(site.object);
        const std::uint32_t index = site.entry.symbol;
        // Symbol 0 is the null symbol, which names nothing.
        if (index == 0) {
            failAt(site, std::string(relocationName(site.entry.type)) +
                             " relocation has no symbol");
        }
        const SymbolEntry& symbol = obj.symbols()[index];
        Target target;
        if (symbol.bind == kStbLocal) {
            switch (symbol.place) {
            case SymbolPlace::Absolute:
                target.kind = Target::Kind::Absolute;
                target.value = symbol.value;
                return target;
            case SymbolPlace::Section: {
                SectionRef ref{site.object, symbol.section};
                // A local in a dropped COMDAT copy is usable only through a same-named section of
                // the kept copy.
                if (role(ref) == Role::Discarded) {
                    auto redirect = redirects_.find(ref);
                    if (redirect == redirects_.end()) {
                        failAt(site, "refers to " + obj.symbolLabel(index) +
                                         " in a duplicate COMDAT section that was dropped");
                    }
                    ref = redirect->second;
                }
                // Catches locals in sections that are not loaded, such as debug or unwind
                // sections.
                if (role(ref) != Role::Load) {
                    failAt(site, "refers to " + obj.symbolLabel(index) + " in " +
                                     obj.sectionLabel(symbol.section) +
                                     ", which is not loaded into the module");
                }
                target.kind = Target::Kind::Section;
                target.section = ref;
                target.value = symbol.value;
                return target;
            }
            // Local symbols that are undefined or common cannot be given an address.
            default:
                failAt(site, "refers to local symbol " + obj.symbolLabel(index) +
                                 " that has no definition");
            }
        }
        // Checked before the globals_ lookup: this name stands for the GOT base and is never
        // defined by an object, so it must not become External.
        if (symbol.name == "_GLOBAL_OFFSET_TABLE_") {
            target.kind = Target::Kind::Got;
            return target;
        }
        // Global targets keep their name even when defined here, so addAbsolute can emit them as
        // named fix-ups.
        target.name = symbol.name;
        auto found = globals_.find(symbol.name);
        if (found == globals_.end()) {
            target.kind = Target::Kind::External;
        } else if (found->second.kind == GlobalDefinition::Kind::Common) {
            target.kind = Target::Kind::Common;
        } else {
            target.kind = Target::Kind::Section;
            target.section = found->second.section;
            target.value = found->second.value;
        }
        return target;
    }

    // Image offset of an in-image target; External and Absolute return 0, and callers handle those
    // kinds before they need an address.
    std::uint32_t locationOf(const Target& target) const {
        switch (target.kind) {
        case Target::Kind::Section:
            return offsets_[target.section.object][target.section.index] + target.value;
        case Target::Kind::Common:
            return commonOffsets_.at(target.name);
        case Target::Kind::Got:
            return gotOffset_;
        default:
            return 0;
        }
    }

    // First relocation pass: rejects unsupported types and sites that do not fit, resolves the
    // symbol so errors surface before any bytes are written, and records whether a GOT is needed
    // and which distinct targets need slots, numbered in first-use order.
    void scan(const RelocationSite& site) {
        const std::uint32_t type = site.entry.type;
        if (type == kR386None) {
            return;
        }
        if (type != kR38632 && type != kR386Pc32 && type != kR386Plt32 &&
            type != kR386GotPc && type != kR386GotOff && type != kR386Got32 &&
            type != kR386Got32X) {
            std::string what = std::string("unsupported relocation ") + relocationName(type) +
                               " (type " + std::to_string(type) + ")";
            if (isTlsRelocation(type)) {
                what += "; thread-local storage is not supported";
            }
            failAt(site, what);
        }
        const SectionHeader& section = object(site.object).sections()[site.section];
        if (section.type == kShtNobits) {
            failAt(site, "relocation applies to a section without contents");
        }
        // Every accepted type patches a 4-byte word; the sum is 64-bit so offsets near 2^32 cannot
        // wrap.
        if (std::uint64_t{site.entry.offset} + 4 > section.size) {
            failAt(site, std::string(relocationName(type)) +
                             " relocation lies outside its section");
        }
        const Target target = resolve(site);
        // GOTPC and GOTOFF use the GOT's address without needing a slot, so the GOT is placed even
        // when it has no entries.
        if (type == kR386GotPc || type == kR386GotOff) {
            gotNeeded_ = true;
        }
        if (type == kR386Got32 || type == kR386Got32X) {
            gotNeeded_ = true;
            const std::string key = target.gotKey();
            if (!gotSlots_.contains(key)) {
                gotSlots_.emplace(key, static_cast<std::uint32_t>(gotEntries_.size()));
                gotEntries_.push_back(target);
            }
        }
    }

    // Places the GOT 4-byte aligned after the image, one word per slot; e.g. an end of 1021 and 3
    // slots give a GOT at 1024 and a new end of 1036. With no GOT use gotOffset_ is just the end
    // and takes no space.
    void placeGot() {
        if (!gotNeeded_) {
            gotOffset_ = imageEnd_;
            return;
        }
        const std::uint64_t start = alignUp(imageEnd_, 4);
        const std::uint64_t end = start + std::uint64_t{4} * gotEntries_.size();
        checkSize(end);
        gotOffset_ = static_cast<std::uint32_t>(start);
        imageEnd_ = static_cast<std::uint32_t>(end);
    }

    // Zero-fills the whole image, which also provides NOBITS space, commons and GOT slots, fills
    // the code span after the stub with int3, then copies each loaded section's bytes to its
    // offset; NOBITS sections copy nothing and keep the fill beneath them.
    void copyContents() {
        std::vector<std::uint8_t>& code = result_.code;
        code.assign(imageEnd_, 0);
        std::fill(code.data() + kEntryStubSize, code.data() + codeEnd_, kCodeFill);
        for (std::size_t o = 0; o < objects_.size(); ++o) {
            const ElfObject& obj = object(o);
            for (std::uint32_t i = 1; i < obj.sections().size(); ++i) {
                if (roles_[o][i] != Role::Load) {
                    continue;
                }
                std::span<const std::uint8_t> bytes = obj.contents(i);
                std::copy(bytes.begin(), bytes.end(), code.data() + offsets_[o][i]);
            }
        }
    }

    // The rel32 of a jmp counts from the end of the 5-byte instruction, hence entry minus 5; e.g.
    // an entry at 0x40 stores 0x3b.
    void writeEntryStub() {
        const GlobalDefinition& definition = globals_.at(options_.entry);
        const std::uint32_t entry =
            offsets_[definition.section.object][definition.section.index] + definition.value;
        result_.code[0] = kJmpRel32;
        storeU32(result_.code, 1, entry - kEntryStubSize);
    }

    // Accessors over result_.code; at must leave 4 bytes in the buffer.
    std::uint32_t word(std::uint32_t at) const { return loadU32(result_.code, at); }
    void setWord(std::uint32_t at, std::uint32_t value) { storeU32(result_.code, at, value); }

    // Image offsets are bounded by kMaxImageSize, so they fit the format's
    // signed fields.
    static void addEntry(std::vector<NamedOffset>& table, std::string name,
                         std::uint32_t offset) {
        table.push_back({std::move(name), static_cast<std::int32_t>(offset)});
    }

    // Name of a synthetic symbol marking a section's start, e.g. object 1, section 4 gives the
    // prefix followed by "s1.4"; used for absolute references to unnamed local targets.
    std::string anchorName(SectionRef ref) const {
        return std::string(kSyntheticPrefix) + "s" + std::to_string(ref.object) + "." +
               std::to_string(ref.index);
    }

    // Makes the word at `at` (holding an addend) end up as the target's
    // absolute address plus that addend once the runtime has placed the image.
    void addAbsolute(std::uint32_t at, const Target& target) {
        // Absolute targets need no runtime help; GOT and unnamed section targets get synthetic
        // names; everything else is fixed up by its own name.
        switch (target.kind) {
        case Target::Kind::Absolute:
            setWord(at, word(at) + target.value);
            return;
        case Target::Kind::Got:
            gotAnchorUsed_ = true;
            // The GOT base is named by kGotSymbol, which emitSymbols exports once gotAnchorUsed_
            // is set.
            addEntry(result_.absoluteFixups, std::string(kGotSymbol), at);
            return;
        case Target::Kind::Section:
            if (target.name.empty()) {
                // The symbol's offset within its section joins the addend, and the runtime adds
                // the section start through the anchor; e.g. a local at offset 8 with addend 4
                // leaves 12 in the word.
                usedAnchors_.insert(target.section);
                setWord(at, word(at) + target.value);
                addEntry(result_.absoluteFixups, anchorName(target.section), at);
                return;
            }
            break;
        default:
            break;
        }
        // By name, so a module definition (found first by the runtime's
        // lookup) and a runtime one are both honoured.
        addEntry(result_.absoluteFixups, target.name, at);
    }

    // A GOT load without a base register (`mov foo@GOT, %eax`, made by
    // -fno-pic -fno-plt) wants the slot's absolute address, as in the
    // system linker, which tells the forms apart by the ModRM byte.
    bool isBaselessGotLoad(const RelocationSite& site) const {
        // A site at offset 0 has no preceding byte to read as ModRM.
        if (site.entry.offset == 0) {
            return false;
        }
        const std::span<const std::uint8_t> bytes = object(site.object).contents(site.section);
        // The ModRM byte comes from the object's own bytes; mod 00 with r/m 101 encodes a bare
        // disp32 with no base register.
        const std::uint8_t modrm = bytes[site.entry.offset - 1];
        return (modrm & 0xc7) == 0x05;
    }

    // Second relocation pass: patches each site in result_.code using the addend already stored
    // there, since REL keeps addends in place, and emits fix-ups where the runtime must finish the
    // job.
    void apply(const RelocationSite& site) {
        const std::uint32_t type = site.entry.type;
        if (type == kR386None) {
            return;
        }
        // Image offset of the word being patched.
        const std::uint32_t place = offsets_[site.object][site.section] + site.entry.offset;
        const std::uint32_t addend = word(place);
        const Target target = resolve(site);
        switch (type) {
        case kR38632:
            addAbsolute(place, target);
            return;
        case kR386Pc32:
        case kR386Plt32:
            if (target.inImage()) {
                // S + A - P with all three as image offsets, which stays correct wherever the
                // image is loaded; e.g. target 0x100, addend -4 and place 0x20 give 0xdc.
                setWord(place, locationOf(target) + addend - place);
            } else if (target.kind == Target::Kind::External) {
                // The word keeps its addend; the runtime supplies the external address relative to
                // the site.
                addEntry(result_.relativeFixups, target.name, place);
            } else {
                failAt(site, std::string(relocationName(type)) +
                                 " relocation against an absolute symbol is not supported");
            }
            return;
        case kR386GotPc:
            // GOT + A - P; gotOffset_ is meaningful because scan set gotNeeded_ for this type.
            setWord(place, gotOffset_ + addend - place);
            return;
        case kR386GotOff:
            if (!target.inImage()) {
                failAt(site, "R_386_GOTOFF relocation against '" + target.name +
                                 "', which is not defined in the module");
            }
            // S + A - GOT, a distance within the image that needs no runtime fix-up.
            setWord(place, locationOf(target) + addend - gotOffset_);
            return;
        case kR386Got32:
        case kR386Got32X: {
            // The word becomes the slot's offset from the GOT base plus the addend, which suits
            // forms that add a base register holding the GOT address.
            const std::uint32_t slot = gotSlots_.at(target.gotKey()) * 4;
            setWord(place, slot + addend);
            // Without a base register the runtime must also add the GOT's absolute address,
            // through kGotSymbol.
            if (isBaselessGotLoad(site)) {
                gotAnchorUsed_ = true;
                addEntry(result_.absoluteFixups, std::string(kGotSymbol), place);
            }
            return;
        }
        default:
            failAt(site, std::string("unsupported relocation ") + relocationName(type));
        }
    }

    // Each slot receives its target's absolute address through addAbsolute, starting from the zero
    // addend copyContents left there.
    void fillGot() {
        for (std::size_t i = 0; i < gotEntries_.size(); ++i) {
            addAbsolute(gotOffset_ + static_cast<std::uint32_t>(i * 4), gotEntries_[i]);
        }
    }

    // Exports kMainSymbol at offset 0 (the entry stub), every global in first-definition order,
    // one anchor per section used by an absolute local reference, and the GOT base when a fix-up
    // names it.
    void emitSymbols() {
        std::vector<NamedOffset>& symbols = result_.symbols;
        symbols.push_back({std::string(kMainSymbol), 0});
        for (const std::string& name : globalOrder_) {
            const GlobalDefinition& definition = globals_.at(name);
            Target target;
            target.name = name;
            if (definition.kind == GlobalDefinition::Kind::Common) {
                target.kind = Target::Kind::Common;
            } else {
                target.kind = Target::Kind::Section;
                target.section = definition.section;
                target.value = definition.value;
            }
            addEntry(symbols, name, locationOf(target));
        }
        // usedAnchors_ is an ordered set, so anchors come out in object, then section, order.
        for (const SectionRef& ref : usedAnchors_) {
            addEntry(symbols, anchorName(ref), offsets_[ref.object][ref.index]);
        }
        if (gotAnchorUsed_) {
            addEntry(symbols, std::string(kGotSymbol), gotOffset_);
        }
    }

    // A label at the very end of the last section names no byte of the image,
    // and the linker takes a symbol only inside the code: one more zero byte
    // gives it one. Its address stays the end of what precedes it.
    void coverEndLabels() {
        std::vector<std::uint8_t>& code = result_.code;
        for (const NamedOffset& symbol : result_.symbols) {
            // Offsets here are nonnegative, being image offsets bounded by kMaxImageSize.
            const auto offset = static_cast<std::uint64_t>(symbol.offset);
            if (offset >= code.size()) {
                // Only symbols at or past the end grow the buffer, by one zero byte beyond the
                // farthest one.
                checkSize(offset + 1);
                code.resize(offset + 1, 0);
            }
        }
    }

    BuildOptions options_;
    std::vector<ElfObject> objects_;
    // Role of each section, indexed by object and then by section index.
    std::vector<std::vector<Role>> roles_;
    // Kept COMDAT groups keyed by signature name.
    std::map<std::string, ComdatGroup> comdats_;
    // Discarded COMDAT members mapped to the same-named member of the kept copy.
    std::map<SectionRef, SectionRef> redirects_;
    std::unordered_map<std::string, GlobalDefinition> globals_;
    // Names in the order they were first defined; globals_ alone has no order.
    std::vector<std::string> globalOrder_;
    // Image offset of each loaded section, 0 for all others.
    std::vector<std::vector<std::uint32_t>> offsets_;
    std::unordered_map<std::string, std::uint32_t> commonOffsets_;
    // End of the code category; starts at the stub size for an image with no code.
    std::uint32_t codeEnd_ = kEntryStubSize;
    // Set by layOut and extended by placeGot; it sizes result_.code before coverEndLabels.
    std::uint32_t imageEnd_ = kEntryStubSize;
    bool gotNeeded_ = false;
    std::uint32_t gotOffset_ = 0;
    // Targets in slot order; slot i lives at gotOffset_ + 4 * i.
    std::vector<Target> gotEntries_;
    // Maps a target's gotKey to its slot index in gotEntries_.
    std::unordered_map<std::string, std::uint32_t> gotSlots_;
    std::set<SectionRef> usedAnchors_;
    // Set when a fix-up names kGotSymbol, so emitSymbols exports the GOT base.
    bool gotAnchorUsed_ = false;
    ModuleImage result_;
};

// --- Module image (de)serialization ----------------------------------------

void appendI32(std::vector<std::uint8_t>& out, std::int32_t value) {
    // Writes the two's-complement bits little-endian, e.g. -4 gives FC FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

// A table is its entry count followed, for each entry, by the NUL-terminated name and a 32-bit
// offset.
void appendTable(std::vector<std::uint8_t>& out, const std::vector<NamedOffset>& table) {
    appendI32(out, static_cast<std::int32_t>(table.size()));
    for (const NamedOffset& entry : table) {
        // A NUL inside a name would end it early in this terminated encoding.
        if (entry.name.find('\0') != std::string::npos) {
            throw ModuleError("symbol name contains a NUL byte");
        }
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.push_back(0);
        appendI32(out, entry.offset);
    }
}

// Turns a table read by readModuleImage into NamedOffset entries with their own strings.
std::vector<NamedOffset> copyTable(const std::vector<tarn::ModuleEntry>& table) {
    std::vector<NamedOffset> out;
    out.reserve(table.size());
    for (const tarn::ModuleEntry& entry : table) {
        out.push_back({std::string(entry.name), entry.offset});
    }
    return out;
}

// The names the image's fix-ups use that its own symbols do not define, each
// once, in the order of their first fix-up.
std::vector<std::string> externalNames(const ModuleImage& image) {
    // Seeding with defined names means the insert below succeeds only for each open name's first
    // use.
    std::unordered_set<std::string> defined;
    for (const NamedOffset& symbol : image.symbols) {
        defined.insert(symbol.name);
    }
    // Both fix-up tables are merged and sorted by offset so the names come out in order of first
    // use.
    std::vector<NamedOffset> uses = image.relativeFixups;
    uses.insert(uses.end(), image.absoluteFixups.begin(), image.absoluteFixups.end());
    std::stable_sort(uses.begin(), uses.end(),
                     [](const NamedOffset& a, const NamedOffset& b) { return a.offset < b.offset; });
    std::vector<std::string> names;
    for (const NamedOffset& use : uses) {
        if (defined.insert(use.name).second) {
            names.push_back(use.name);
        }
    }
    return names;
}

}  // namespace

// Lists the named global, weak or unique symbols an object defines, commons included; it parses
// the whole object, so a malformed helper throws here.
std::vector<std::string> definedNames(const ObjectFile& object) {
    const ElfObject elf(object.name, object.bytes);
    std::vector<std::string> names;
    for (const SymbolEntry& symbol : elf.symbols()) {
        const bool global = symbol.bind == kStbGlobal || symbol.bind == kStbWeak ||
                            symbol.bind == kStbGnuUnique;
        if (global && symbol.place != SymbolPlace::Undefined && !symbol.name.empty()) {
            names.push_back(symbol.name);
        }
    }
    return names;
}

// Links the objects, pulling in helper objects on demand, and optionally checks that every name
// left open is one the runtime provides. E.g. if main.o calls f and only helper 2 defines f, the
// first link leaves f open and the second links main.o together with helper 2.
ModuleImage buildModule(const std::vector<ObjectFile>& objects, const BuildOptions& options) {
    // Which helper defines what; the first helper to define a name supplies it.
    std::unordered_map<std::string, std::size_t> suppliers;
    for (std::size_t h = 0; h < options.helpers.size(); ++h) {
        for (const std::string& name : definedNames(options.helpers[h])) {
            // emplace keeps the first helper that defines a name.
            suppliers.emplace(name, h);
        }
    }
    // Link, see which names are still open, add the helpers that define them,
    // and link again until no helper is added: each round takes at least one
    // more helper, so this ends.
    std::vector<ObjectFile> inputs = objects;
    std::vector<bool> taken(options.helpers.size(), false);
    for (;;) {
        // A fresh Builder per round, since its members belong to a single link.
        ModuleImage image = Builder(inputs, options).build();
        const std::vector<std::string> open = externalNames(image);
        bool added = false;
        for (const std::string& name : open) {
            auto supplier = suppliers.find(name);
            // A helper already taken is never added twice.
            if (supplier != suppliers.end() && !taken[supplier->second]) {
                taken[supplier->second] = true;
                inputs.push_back(options.helpers[supplier->second]);
                added = true;
            }
        }
        if (added) {
            continue;
        }
        // Without runtimeNames, open names stay in the image unchecked.
        if (options.runtimeNames) {
            std::string missing;
            // Every missing name is collected, one per line, so a single error reports them all.
            for (const std::string& name : open) {
                if (options.runtimeNames->contains(name)) {
                    continue;
                }
                if (!missing.empty()) {
                    missing += '\n';
                }
                missing += name + ": not a runtime command or a helper";
            }
            if (!missing.empty()) {
                throw ModuleError(missing);
            }
        }
        return image;
    }
}

// Writes the code size and bytes, then the symbol, relative and absolute tables, and reads the
// result back with readModuleImage before returning it.
std::vector<std::uint8_t> serializeModule(const ModuleImage& image) {
    std::vector<std::uint8_t> out;
    // The size is stored as a signed 32-bit word, so larger images cannot be written.
    if (image.code.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw ModuleError("code image too large");
    }
    appendI32(out, static_cast<std::int32_t>(image.code.size()));
    out.insert(out.end(), image.code.begin(), image.code.end());
    appendTable(out, image.symbols);
    appendTable(out, image.relativeFixups);
    appendTable(out, image.absoluteFixups);
    // Never write what the runtime would refuse to link.
    tarn::ModuleTables tables;
    std::string why;
    if (!tarn::readModuleImage(out, tables, why)) {
        throw ModuleError("the module image would not link: " + why);
    }
    return out;
}

// Inverse of serializeModule; trailingBytes records how many bytes readModuleImage reported after
// the tables.
ModuleImage parseModule(std::span<const std::uint8_t> bytes) {
    tarn::ModuleTables tables;
    std::string why;
    if (!tarn::readModuleImage(bytes, tables, why)) {
        throw ModuleError("malformed module image: " + why);
    }
    ModuleImage image;
    image.code.assign(tables.code.begin(), tables.code.end());
    image.symbols = copyTable(tables.symbols);
    image.relativeFixups = copyTable(tables.relative);
    image.absoluteFixups = copyTable(tables.absolute);
    image.trailingBytes = tables.trailing;
    return image;
}

// Renders an image as readable text: code size, entry target, symbols, both fix-up tables and any
// trailing bytes.
std::string describeModule(const ModuleImage& image) {
    std::string out;
    char line[64];
    std::snprintf(line, sizeof line, "code size: %zu (0x%zx) bytes\n", image.code.size(),
                  image.code.size());
    out += line;
    // Decodes the stub as rel32 + 5, e.g. a stored 0x3b prints jmp 0x00000040.
    if (image.code.size() >= kEntryStubSize && image.code[0] == kJmpRel32) {
        const std::uint32_t target = loadU32(image.code, 1) + kEntryStubSize;
        std::snprintf(line, sizeof line, "entry: jmp 0x%08x\n", static_cast<unsigned>(target));
        out += line;
    }
    out += "module symbols: " + std::to_string(image.symbols.size()) + "\n";
    for (const NamedOffset& symbol : image.symbols) {
        std::snprintf(line, sizeof line, "  0x%08x  ", static_cast<unsigned>(symbol.offset));
        out += line + symbol.name + "\n";
    }
    auto fixups = [&](const char* title, const std::vector<NamedOffset>& table) {
        out += std::string(title) + ": " + std::to_string(table.size()) + "\n";
        for (const NamedOffset& fixup : table) {
            // Shows the word stored at each fix-up site, which holds the addend the runtime adds
            // to; sites that do not fit in the code show 0.
            std::int32_t addend = 0;
            if (fixup.offset >= 0 &&
                static_cast<std::size_t>(fixup.offset) + 4 <= image.code.size()) {
                addend = static_cast<std::int32_t>(
                    loadU32(image.code, static_cast<std::size_t>(fixup.offset)));
            }
            std::snprintf(line, sizeof line, "  0x%08x  ", static_cast<unsigned>(fixup.offset));
            out += line + fixup.name;
            std::snprintf(line, sizeof line, "  (word %d)\n", addend);
            out += line;
        }
    };
    fixups("relative fix-ups", image.relativeFixups);
    fixups("absolute fix-ups", image.absoluteFixups);
    // Reported only when the parsed input had bytes after its tables.
    if (image.trailingBytes != 0) {
        out += "after the tables: " + std::to_string(image.trailingBytes) + " bytes (ignored)\n";
    }
    return out;
}

}  // namespace tarn::mod
