// Fuzzes the readers that find a program inside an executable file: the
// Windows executable's resource tree, and the program segment and the older
// section of a bound game. The input is the whole file. Whatever they report
// found is read, so an offset or size that escaped the checks shows up as an
// out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "startup/byte_source.h"
#include "startup/elf_sections.h"
#include "startup/pe_resources.h"
#include "startup/program_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarn::MemoryBytes file(data, size);
  std::vector<std::uint8_t> bytes;
  std::uint32_t sum = 0;

  tarn::FileRange where;
  (void)tarn::hasPeSignature(file);
  if (tarn::findPeResource(file, 10, 1111, where) == tarn::PeLookup::found) {
    if (!file.readInto(where.offset, where.size, bytes)) __builtin_trap();  // found must be readable
    // Straight from the input too: the range must lie inside it.
    for (std::uint32_t i = 0; i < where.size; ++i) sum += data[where.offset + i];
  }

  tarn::ElfSection section;
  if (tarn::findElfSection(file, tarn::kProgramSectionName, section) == tarn::ElfLookup::found) {
    if (!file.readInto(section.offset, section.size, bytes)) __builtin_trap();
    for (std::uint64_t i = 0; i < section.size; ++i) sum += data[section.offset + i];
  }
  std::uint64_t begin = 0, end = 0;
  if (tarn::findProgramSegment(file, begin, end) == tarn::SegmentLookup::found) {
    if (begin > end || !file.readInto(begin, end - begin, bytes)) __builtin_trap();
    for (std::uint64_t i = begin; i < end; ++i) sum += data[i];
  }
  volatile std::uint32_t sink = sum;
  (void)sink;
  return 0;
}
