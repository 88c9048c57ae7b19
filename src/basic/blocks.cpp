// Each block carries a small header holding its slot in the registry, so
// that registering and freeing are constant time and a free can tell a live
// block from a stray pointer without searching.
#include "basic/blocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace tarn {

namespace {

// 16 bytes, so the block proper keeps malloc's alignment.
struct alignas(16) BlockHeader {
  std::uint32_t slot;
};
static_assert(sizeof(BlockHeader) == 16);

std::vector<BlockHeader*> gBlocks;

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* allocBlock(std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) throw std::bad_alloc();
  gBlocks.reserve(gBlocks.size() + 1);
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) throw std::bad_alloc();
  header->slot = static_cast<std::uint32_t>(gBlocks.size());
  gBlocks.push_back(header);
  return header + 1;
}

void* allocZeroedBlock(std::size_t bytes) {
  void* block = allocBlock(bytes);
  std::memset(block, 0, bytes);
  return block;
}

void freeBlock(void* block) {
  if (!block) return;
  BlockHeader* header = headerOf(block);
  const std::uint32_t slot = header->slot;
  if (slot >= gBlocks.size() || gBlocks[slot] != header) return;
  BlockHeader* last = gBlocks.back();
  gBlocks[slot] = last;
  last->slot = slot;
  gBlocks.pop_back();
  std::free(header);
}

void freeAllBlocks() {
  for (BlockHeader* header : gBlocks) std::free(header);
  gBlocks.clear();
}

std::size_t liveBlocks() { return gBlocks.size(); }

}  // namespace tarn
