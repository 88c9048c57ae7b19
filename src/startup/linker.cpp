#include "startup/linker.h"

#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarn {

namespace {

bool isAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the image's little-endian fields, never past its end.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::optional<std::int32_t> word() {
    if (size_ - pos_ < 4) return std::nullopt;
    const std::uint8_t* p = data_ + pos_;
    pos_ += 4;
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
  }
  std::optional<std::string_view> name() {
    const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!nul) return std::nullopt;
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data_ + pos_));
    std::string_view text(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length + 1;
    return text;
  }
  const std::uint8_t* take(std::size_t n) {
    if (size_ - pos_ < n) return nullptr;
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Entry {
  std::string_view name;
  std::int32_t offset;
};

bool readTable(Reader& in, std::vector<Entry>& out) {
  const auto count = in.word();
  if (!count || *count < 0) return false;
  for (std::int32_t i = 0; i < *count; ++i) {
    const auto name = in.name();
    if (!name) return false;
    const auto offset = in.word();
    if (!offset) return false;
    out.push_back({*name, *offset});
  }
  return true;
}

}  // namespace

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

  auto refuse = [&failure]() -> void* {
    failure = {kUnableToRunModule, -1};
    return nullptr;
  };

  Reader in(image, size);
  const auto codeSize = in.word();
  if (!codeSize || *codeSize < 0) return refuse();
  const std::uint8_t* code = in.take(static_cast<std::size_t>(*codeSize));
  if (!code) return refuse();
  std::vector<Entry> symbols, relative, absolute;
  if (!readTable(in, symbols) || !readTable(in, relative) || !readTable(in, absolute)) {
    return refuse();
  }
  const std::int32_t n = *codeSize;
  for (const auto& s : symbols) {
    if (s.offset < 0 || s.offset >= n) return refuse();
  }
  for (const auto* table : {&relative, &absolute}) {
    for (const auto& f : *table) {
      if (f.offset < 0 || n < 4 || f.offset > n - 4) return refuse();
    }
  }

  // The block stays for the life of the process: the program runs in it.
  const std::size_t blockSize = n > 0 ? static_cast<std::size_t>(n) : 1;
  void* mapped = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE | PROT_EXEC,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return refuse();
  auto* block = static_cast<std::uint8_t*>(mapped);
  std::memcpy(block, code, static_cast<std::size_t>(n));
  const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));

  std::unordered_map<std::string_view, std::uint32_t> moduleMap;
  for (const auto& s : symbols) moduleMap[s.name] = base + static_cast<std::uint32_t>(s.offset);

  auto lookup = [&](std::string_view name) -> std::optional<std::uint32_t> {
    if (auto it = moduleMap.find(name); it != moduleMap.end()) return it->second;
    if (auto it = runtimeMap.find(std::string(name)); it != runtimeMap.end()) {
      return static_cast<std::uint32_t>(it->second);
    }
    return std::nullopt;
  };
  auto patch = [block](std::int32_t offset, std::uint32_t add) {
    std::uint32_t word;
    std::memcpy(&word, block + offset, 4);
    word += add;
    std::memcpy(block + offset, &word, 4);
  };

  for (const auto& f : relative) {
    const auto value = lookup(f.name);
    if (!value) {
      failure = {"Can't find symbol: " + std::string(f.name), 0};
      return nullptr;
    }
    patch(f.offset, *value - (base + static_cast<std::uint32_t>(f.offset)));
  }
  for (const auto& f : absolute) {
    const auto value = lookup(f.name);
    if (!value) {
      failure = {"Can't find symbol: " + std::string(f.name), 0};
      return nullptr;
    }
    patch(f.offset, *value);
  }
  return block;
}

}  // namespace tarn
