#include "startup/program_segment.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "startup/elf_sections.h"

// The runtime's own note. Its alignment of 8 keeps it out of the PT_NOTE of
// the system's notes (aligned to 4), so the linker makes one for it alone:
// that program header is the one tarn-bind turns into the program segment.
// A name of 12 bytes puts the word at the same place whichever alignment a
// reader assumes.
__asm__(
    ".pushsection .note.tarn,\"a\",@note\n"
    ".balign 8\n"
    ".long 12\n"           // name size
    ".long 8\n"            // descriptor size
    ".long 1\n"            // type
    ".asciz \"TarnRuntime\"\n"
    ".globl tarnRuntimeNoteWord\n"
    ".hidden tarnRuntimeNoteWord\n"
    "tarnRuntimeNoteWord:\n"
    ".long 0\n"            // 0: the bare runtime; 1: a bound game
    ".long 0\n"
    ".popsection\n");

extern "C" const volatile std::uint32_t tarnRuntimeNoteWord;

namespace tarn {

namespace {

constexpr std::uint8_t kSegmentMagic[8] = {'T', 'A', 'R', 'N', 'P', 'R', 'O', 'G'};
constexpr std::uint32_t kSegmentVersion = 1;
constexpr char kNoteName[12] = "TarnRuntime";
constexpr std::uint32_t kNoteType = 1;

constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr std::uint32_t kLoad = 1;          // PT_LOAD
constexpr std::uint32_t kNote = 4;          // PT_NOTE
constexpr std::uint32_t kReadable = 4;      // PF_R
constexpr std::uint32_t kPage = 0x1000;
constexpr std::uint32_t kAllocated = 2;     // SHF_ALLOC
constexpr std::uint32_t kMaxProgramHeaders = 0xFFFF;

struct ProgramHeader {
  std::uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

ProgramHeader programHeaderAt(const std::uint8_t* p) {
  return {littleWord(p),      littleWord(p + 4),  littleWord(p + 8),  littleWord(p + 12),
          littleWord(p + 16), littleWord(p + 20), littleWord(p + 24), littleWord(p + 28)};
}

void setWord(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putProgramHeader(std::uint8_t* p, const ProgramHeader& h) {
  const std::uint32_t words[8] = {h.type, h.offset, h.vaddr, h.paddr, h.filesz, h.memsz, h.flags, h.align};
  for (int i = 0; i < 8; ++i) setWord(p + 4 * i, words[i]);
}

bool identIsElf32(const std::uint8_t* ident) {
  return ident[0] == 0x7F && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F' && ident[4] == 1 &&
         ident[5] == 1;
}

// The program header table, checked to lie inside the file.
bool readProgramHeaders(const ByteSource& file, std::vector<ProgramHeader>& out, bool& elf) {
  std::uint8_t header[kHeaderSize];
  elf = file.read(0, sizeof header, header) && identIsElf32(header);
  if (!elf) return false;
  const std::uint32_t tableAt = littleWord(header + 28);
  const std::uint32_t count = littleHalf(header + 44);
  if (tableAt == 0 || count == 0) return true;
  if (littleHalf(header + 42) != kProgramHeaderSize) return false;
  std::vector<std::uint8_t> table;
  if (!file.readInto(tableAt, std::uint64_t{count} * kProgramHeaderSize, table)) return false;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(programHeaderAt(&table[i * kProgramHeaderSize]));
  return true;
}

// Whether a PT_NOTE segment holds the runtime's note; gives the file offset
// of its word.
bool findRuntimeNote(const ByteSource& file, const ProgramHeader& segment, std::uint64_t& wordAt) {
  if (segment.type != kNote) return false;
  std::vector<std::uint8_t> notes;
  if (!file.readInto(segment.offset, segment.filesz, notes)) return false;
  const std::size_t align = segment.align == 8 ? 8 : 4;
  auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
  std::uint64_t at = 0;
  while (notes.size() - at >= 12) {
    const std::uint32_t nameSize = littleWord(&notes[at]);
    const std::uint32_t descSize = littleWord(&notes[at + 4]);
    const std::uint32_t type = littleWord(&notes[at + 8]);
    const std::uint64_t nameAt = at + 12;
    const std::uint64_t descAt = padded(nameAt + nameSize);
    if (descAt > notes.size() || descSize > notes.size() - descAt) return false;
    if (nameSize == sizeof kNoteName && std::memcmp(&notes[nameAt], kNoteName, sizeof kNoteName) == 0 &&
        type == kNoteType && descSize >= 4) {
      wordAt = segment.offset + descAt;
      return true;
    }
    at = padded(descAt + descSize);
  }
  return false;
}

}  // namespace

bool isProgramSegmentHeader(const std::uint8_t* bytes, std::size_t size) {
  return size >= kSegmentHeaderSize && std::memcmp(bytes, kSegmentMagic, sizeof kSegmentMagic) == 0 &&
         littleWord(bytes + 8) == kSegmentVersion;
}

SegmentLookup findProgramSegment(const ByteSource& file, std::uint64_t& tableBegin, std::uint64_t& tableEnd) {
  std::vector<ProgramHeader> headers;
  bool elf = false;
  if (!readProgramHeaders(file, headers, elf)) return elf ? SegmentLookup::damaged : SegmentLookup::notElf;
  for (const ProgramHeader& h : headers) {
    if (h.type != kLoad || h.filesz < kSegmentHeaderSize) continue;
    std::uint8_t head[kSegmentHeaderSize];
    // A segment whose start is cut off the file is no longer there to know.
    if (!file.read(h.offset, sizeof head, head) || !isProgramSegmentHeader(head, sizeof head)) continue;
    const std::uint32_t length = littleWord(head + 12);
    const std::uint64_t begin = std::uint64_t{h.offset} + kSegmentHeaderSize;
    if (length > h.filesz - kSegmentHeaderSize || begin + length > file.size()) return SegmentLookup::damaged;
    tableBegin = begin;
    tableEnd = begin + length;
    return SegmentLookup::found;
  }
  return SegmentLookup::none;
}

bool putProgramSegment(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& table,
                       std::string& error) {
  auto refuse = [&error](const char* why) {
    error = why;
    return false;
  };
  const MemoryBytes source(file.data(), file.size());
  std::vector<ProgramHeader> headers;
  bool elf = false;
  if (!readProgramHeaders(source, headers, elf)) {
    return refuse(elf ? "its program headers run past the end of the file" : "not a 32-bit ELF file");
  }
  // The slot: a program segment already there (a game bound again), or the
  // runtime's reserved note.
  std::optional<std::size_t> slot;
  std::optional<std::uint64_t> noteWord;
  for (std::size_t i = 0; i < headers.size() && !slot; ++i) {
    const ProgramHeader& h = headers[i];
    if (h.type == kLoad && h.filesz >= kSegmentHeaderSize && h.offset <= file.size() &&
        file.size() - h.offset >= kSegmentHeaderSize && isProgramSegmentHeader(&file[h.offset], kSegmentHeaderSize)) {
      slot = i;
    }
  }
  for (std::size_t i = 0; i < headers.size() && !slot; ++i) {
    std::uint64_t wordAt = 0;
    if (findRuntimeNote(source, headers[i], wordAt)) {
      slot = i;
      noteWord = wordAt;
    }
  }
  if (!slot) return refuse("it has no room for a program (not a runtime of this version of Tarn)");

  // Above everything else the loader maps, at a page of its own.
  std::uint64_t top = 0;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i != *slot && headers[i].type == kLoad) top = std::max(top, std::uint64_t{headers[i].vaddr} + headers[i].memsz);
  }
  const std::uint64_t size = kSegmentHeaderSize + table.size();
  const std::uint64_t offset = (file.size() + kPage - 1) / kPage * kPage;
  const std::uint64_t vaddr = (top + kPage - 1) / kPage * kPage;
  if (offset + size > 0xFFFFFFFFu) return refuse("the result would exceed 4 GB");
  if (vaddr + size > 0xFFFFFFFFu) return refuse("the program does not fit in the address space");

  std::vector<std::uint8_t> edited = file;
  if (noteWord) setWord(&edited[*noteWord], 1);
  edited.resize(offset, 0);
  edited.insert(edited.end(), std::begin(kSegmentMagic), std::end(kSegmentMagic));
  edited.resize(edited.size() + 8, 0);
  setWord(&edited[offset + 8], kSegmentVersion);
  setWord(&edited[offset + 12], static_cast<std::uint32_t>(table.size()));
  edited.insert(edited.end(), table.begin(), table.end());

  // Loadable segments must stay in ascending order of address: the segment
  // goes after the last other one.
  ProgramHeader segment{kLoad,
                        static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(vaddr),
                        static_cast<std::uint32_t>(vaddr),
                        static_cast<std::uint32_t>(size),
                        static_cast<std::uint32_t>(size),
                        kReadable,
                        kPage};
  headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(*slot));
  std::size_t at = 0;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i].type == kLoad) at = i + 1;
  }
  headers.insert(headers.begin() + static_cast<std::ptrdiff_t>(at), segment);
  const std::uint32_t tableAt = littleWord(edited.data() + 28);
  for (std::size_t i = 0; i < headers.size() && i < kMaxProgramHeaders; ++i) {
    putProgramHeader(&edited[tableAt + i * kProgramHeaderSize], headers[i]);
  }

  // Named too, while the file has section headers: tools that go by
  // sections then see the bytes as part of the program.
  if (littleWord(edited.data() + 32) != 0) {
    std::string why;
    if (!putElfSectionHeader(edited, kProgramSectionName, {offset, size}, kAllocated,
                             static_cast<std::uint32_t>(vaddr), why)) {
      error = why;
      return false;
    }
  }
  file = std::move(edited);
  return true;
}

bool runtimeIsBoundGame() { return tarnRuntimeNoteWord == 1; }

}  // namespace tarn
