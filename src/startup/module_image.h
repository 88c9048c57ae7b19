// Reading a module image: the one check of what a valid image is. The linker
// runs it before it writes anything, and tarn-mod runs it on what it reads
// (--dump) and on what it writes, so no tool can accept an image that the
// runtime refuses, or refuse one that it runs.
//
// Layout (signed 32-bit little-endian integers, no padding, no header):
//   code size N, N code bytes,
//   symbol count S, S x (NUL-terminated name, offset),
//   relative fix-up count R, R x (NUL-terminated name, offset of a word),
//   absolute fix-up count A, A x (NUL-terminated name, offset of a word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

struct ModuleEntry {
  std::string_view name;  // points into the image's bytes
  std::int32_t offset;
};

struct ModuleTables {
  std::span<const std::uint8_t> code;
  std::vector<ModuleEntry> symbols;
  std::vector<ModuleEntry> relative;
  std::vector<ModuleEntry> absolute;
  // Bytes after the absolute table. Nothing reads them, so they do not make
  // an image invalid.
  std::size_t trailing = 0;
};

// Splits an image into its tables and checks that every table lies inside
// the bytes, every symbol inside the code (0 <= offset < N) and every fix-up
// word wholly inside it (0 <= offset <= N - 4). On failure `why` says what is
// wrong and where, e.g. "at byte 4: symbol table count 9 does not fit in
// the file".
bool readModuleImage(std::span<const std::uint8_t> bytes, ModuleTables& out, std::string& why);

}  // namespace tarn
