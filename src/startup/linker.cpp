/*
 * Loads a module image into freshly mapped executable memory and resolves its fixups there.
 * Runtime symbols are gathered first, keyed by linkKey. The image is then parsed, its code is
 * copied into the block, and the module symbols become absolute addresses. Each relative fixup and
 * then each absolute fixup is patched, with module symbols taking precedence over runtime ones.
 * The code handles every address as a 32-bit word.
 */
#include "startup/linker.h"

#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "startup/module_image.h"

namespace tarn {

namespace {

bool isAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// "_tnFoo" becomes "__tnFoo". Otherwise one leading non-alphanumeric sigil is dropped, letters are
// lowercased, and the key stops at the first character that is not alphanumeric or '_', so "#Sin#"
// becomes "_fsin".
std::string linkKey(const char* name) {
  if (name[0] == '_') return std::string("_") + name;
  const char* p = name;
  if (*p && !isAlnum(static_cast<unsigned char>(*p))) ++p;
  std::string key = "_f";
  for (; *p && (isAlnum(static_cast<unsigned char>(*p)) || *p == '_'); ++p) {
    const char c = *p;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

void* linkModuleImage(const std::uint8_t* image, std::size_t size, RuntimeInterface& runtime,
                      LinkFailure& failure) {
  // The runtime's symbols first, complete before the image is read.
  std::unordered_map<std::string, std::int32_t> runtimeMap;
  while (const char* name = runtime.nextSymbol()) {
    runtimeMap[linkKey(name)] = runtime.symbolValue(name);
  }

  ModuleTables tables;
  std::string why;
  // Any parse failure gives the generic message and the exit code -1.
  if (!readModuleImage({image, size}, tables, why)) {
    failure = {kUnableToRunModule, -1};
    return nullptr;
  }
  const auto n = static_cast<std::int32_t>(tables.code.size());
  const std::uint8_t* code = tables.code.data();
  const auto& symbols = tables.symbols;
  const auto& relative = tables.relative;
  const auto& absolute = tables.absolute;

  // The block stays for the life of the process: the program runs in it.
  const std::size_t blockSize = n > 0 ? static_cast<std::size_t>(n) : 1;
  void* mapped = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE | PROT_EXEC,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    failure = {kUnableToRunModule, -1};
    return nullptr;
  }
  auto* block = static_cast<std::uint8_t*>(mapped);
  std::memcpy(block, code, static_cast<std::size_t>(n));
  const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));

  std::unordered_map<std::string_view, std::uint32_t> moduleMap;
  // A symbol named twice takes its later offset.
  for (const auto& s : symbols) moduleMap[s.name] = base + static_cast<std::uint32_t>(s.offset);

  auto lookup = [&](std::string_view name) -> std::optional<std::uint32_t> {
    if (auto it = moduleMap.find(name); it != moduleMap.end()) return it->second;
    if (auto it = runtimeMap.find(std::string(name)); it != runtimeMap.end()) {
      return static_cast<std::uint32_t>(it->second);
    }
    return std::nullopt;
  };
  // The patch adds to the word already in the code, so a stored addend survives. memcpy allows
  // unaligned offsets.
  auto patch = [block](std::int32_t offset, std::uint32_t add) {
    std::uint32_t word;
    std::memcpy(&word, block + offset, 4);
    word += add;
    std::memcpy(block + offset, &word, 4);
  };

  // A link that fails gives its block back: a host that links again (the
  // next program of a run of tests, a debugger's second try) must not lose
  // the memory of every failed attempt.
  auto unresolved = [&](std::string_view name) {
    // A missing symbol exits with code 0.
    failure = {"Can't find symbol: " + std::string(name), 0};
    ::munmap(mapped, blockSize);
    return nullptr;
  };
  for (const auto& f : relative) {
    const auto value = lookup(f.name);
    if (!value) return unresolved(f.name);
    // A relative fixup stores the target minus the field's own address: with base 0x10000, offset
    // 0x20 and target 0x10100, 0xE0 is added.
    patch(f.offset, *value - (base + static_cast<std::uint32_t>(f.offset)));
  }
  for (const auto& f : absolute) {
    const auto value = lookup(f.name);
    if (!value) return unresolved(f.name);
    patch(f.offset, *value);
  }
  return block;
}

}  // namespace tarn
