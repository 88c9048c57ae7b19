// The basic module's registry of memory blocks. String pools, object pools,
// arrays and vectors all come from here, so that whatever a program leaves
// behind is freed in one sweep when the module is destroyed.
#pragma once

#include <cstddef>

namespace tarn {

// A block of bytes (zero bytes allowed: the result is still a distinct
// address), aligned for any object. Throws std::bad_alloc when no memory is left.
void* allocBlock(std::size_t bytes);
// Same, with every byte zero.
void* allocZeroedBlock(std::size_t bytes);
// Frees a block made by allocBlock. Null is ignored, and so is a pointer
// whose header does not name a live block of the registry.
void freeBlock(void* block);
// Frees every block still registered (the module's destroy).
void freeAllBlocks();
// Number of blocks currently registered.
std::size_t liveBlocks();

}  // namespace tarn
