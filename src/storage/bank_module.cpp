// The bank module: memory banks, their Peek and Poke commands in the stream
// byte layouts, and bank transfers to and from any Stream.
//
// In debug mode every access is checked and a bad one raises an error.
// Without it no handle is checked, but an offset or count that reaches
// outside the bank's contents never touches memory: reads give 0, writes and
// copies do nothing.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "core/error.h"
#include "core/module_entries.h"
#include "storage/bank.h"
#include "storage/stream.h"

namespace tarn {
namespace {

std::unordered_set<tnBank*> gBanks;

tnBank* fromHandle(int handle) {
  return reinterpret_cast<tnBank*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}

tnBank* bankArg(int handle) {
  tnBank* bank = fromHandle(handle);
  if (debugFlag && !gBanks.count(bank)) raiseMissing("tnBank does not exist", handle);
  return bank;
}

// Whether width bytes at offset lie inside the contents. In debug mode an
// access that does not raises "Offset out of range" (a negative offset too).
bool inRange(const tnBank* bank, int offset, int width) {
  const bool ok = offset >= 0 && static_cast<std::int64_t>(offset) + width <= bank->size;
  if (!ok && debugFlag) raiseError("Offset out of range");
  return ok;
}

// Rounds up to a multiple of 16; false when that no longer fits in memory.
bool roundCapacity(std::uint64_t bytes, std::uint32_t& capacity) {
  const std::uint64_t rounded = (bytes + 15) & ~std::uint64_t{15};
  if (rounded > SIZE_MAX || rounded > UINT32_MAX) return false;
  capacity = static_cast<std::uint32_t>(rounded);
  return true;
}

void freeBank(tnBank* bank) {
  std::free(bank->data);
  delete bank;
}

std::uint32_t peek(int handle, int offset, int width) {
  tnBank* bank = bankArg(handle);
  if (!inRange(bank, offset, width)) return 0;
  const std::uint8_t* p = bank->data + offset;
  std::uint32_t value = 0;
  for (int i = width; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

void poke(int handle, int offset, std::uint32_t value, int width) {
  tnBank* bank = bankArg(handle);
  if (!inRange(bank, offset, width)) return;
  std::uint8_t* p = bank->data + offset;
  for (int i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int CreateBank(int size) {
  size = std::max(size, 0);
  std::uint32_t capacity = 0;
  if (!roundCapacity(static_cast<std::uint64_t>(size), capacity)) return 0;
  std::uint8_t* data = nullptr;
  if (capacity > 0) {
    // Zeroed by the allocator: a large bank costs no writes until it is used.
    data = static_cast<std::uint8_t*>(std::calloc(1, capacity));
    if (!data) return 0;
  }
  auto* bank = new (std::nothrow) tnBank{data, size, capacity};
  if (!bank) {
    std::free(data);
    return 0;
  }
  gBanks.insert(bank);
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(bank));
}

void FreeBank(int handle) {
  tnBank* bank = fromHandle(handle);
  if (gBanks.erase(bank)) freeBank(bank);
}

int BankSize(int bank) { return bankArg(bank)->size; }

void ResizeBank(int handle, int size) {
  tnBank* bank = bankArg(handle);
  const std::int32_t n = std::max(size, 0);
  const std::int32_t s = bank->size;
  if (n > s && static_cast<std::uint32_t>(n) > bank->capacity) {
    // Half as much again, at least n, in whole 16-byte steps.
    const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{bank->capacity} * 3 / 2, n);
    std::uint32_t capacity = 0;
    if (!roundCapacity(grown, capacity)) throw std::bad_alloc();
    auto* data = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (!data) throw std::bad_alloc();
    if (s > 0) std::memcpy(data, bank->data, static_cast<std::size_t>(s));
    std::free(bank->data);
    bank->data = data;
    bank->capacity = capacity;
  }
  // Bytes that come (back) into view are zero, never older contents.
  if (n > s) std::memset(bank->data + s, 0, static_cast<std::size_t>(n - s));
  bank->size = n;
}

void CopyBank(int srcBank, int srcOffset, int destBank, int destOffset, int count) {
  tnBank* from = bankArg(srcBank);
  if (count < 0) count = 0;
  const bool fromOk = inRange(from, srcOffset, count);
  tnBank* to = bankArg(destBank);
  const bool toOk = inRange(to, destOffset, count);
  if (!fromOk || !toOk || count == 0) return;
  // The ranges may overlap within one bank: move, not copy.
  std::memmove(to->data + destOffset, from->data + srcOffset, static_cast<std::size_t>(count));
}

int PeekByte(int bank, int offset) { return static_cast<int>(peek(bank, offset, 1)); }

int PeekShort(int bank, int offset) { return static_cast<int>(peek(bank, offset, 2)); }

int PeekInt(int bank, int offset) { return static_cast<int>(peek(bank, offset, 4)); }

float PeekFloat(int bank, int offset) { return std::bit_cast<float>(peek(bank, offset, 4)); }

void PokeByte(int bank, int offset, int value) { poke(bank, offset, static_cast<std::uint32_t>(value), 1); }

void PokeShort(int bank, int offset, int value) { poke(bank, offset, static_cast<std::uint32_t>(value), 2); }

void PokeInt(int bank, int offset, int value) { poke(bank, offset, static_cast<std::uint32_t>(value), 4); }

void PokeFloat(int bank, int offset, float value) { poke(bank, offset, std::bit_cast<std::uint32_t>(value), 4); }

int ReadBytes(int handle, int file, int offset, int count) {
  tnBank* bank = bankArg(handle);
  if (count < 0) count = 0;
  const bool ok = inRange(bank, offset, count);
  Stream* stream = streamArg(file);
  if (!ok || count == 0) return 0;
  return std::clamp(stream->read(bank->data + offset, count), 0, count);
}

int WriteBytes(int handle, int file, int offset, int count) {
  tnBank* bank = bankArg(handle);
  if (count < 0) count = 0;
  const bool ok = inRange(bank, offset, count);
  Stream* stream = streamArg(file);
  if (!ok || count == 0) return 0;
  return std::clamp(stream->write(bank->data + offset, count), 0, count);
}

const SymbolEntry kSymbols[] = {
    TN_ENTRY("%CreateBank%size=0", CreateBank),
    TN_ENTRY("FreeBank%bank", FreeBank),
    TN_ENTRY("%BankSize%bank", BankSize),
    TN_ENTRY("ResizeBank%bank%size", ResizeBank),
    TN_ENTRY("CopyBank%src_bank%src_offset%dest_bank%dest_offset%count", CopyBank),
    TN_ENTRY("%PeekByte%bank%offset", PeekByte),
    TN_ENTRY("%PeekShort%bank%offset", PeekShort),
    TN_ENTRY("%PeekInt%bank%offset", PeekInt),
    TN_ENTRY("#PeekFloat%bank%offset", PeekFloat),
    TN_ENTRY("PokeByte%bank%offset%value", PokeByte),
    TN_ENTRY("PokeShort%bank%offset%value", PokeShort),
    TN_ENTRY("PokeInt%bank%offset%value", PokeInt),
    TN_ENTRY("PokeFloat%bank%offset#value", PokeFloat),
    TN_ENTRY("%ReadBytes%bank%file%offset%count", ReadBytes),
    TN_ENTRY("%WriteBytes%bank%file%offset%count", WriteBytes),
};

}  // namespace
}  // namespace tarn

bool bank_create() { return true; }

void bank_destroy() {
  while (!tarn::gBanks.empty()) {
    tarn::tnBank* bank = *tarn::gBanks.begin();
    tarn::gBanks.erase(tarn::gBanks.begin());
    tarn::freeBank(bank);
  }
}

std::span<const tarn::SymbolEntry> bank_symbols() { return tarn::kSymbols; }
