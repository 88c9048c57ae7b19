// Memory for objects whose addresses programs hold as handles (buffers,
// fonts, and later images). A freed object's memory is held back for a
// while before the allocator may reuse it, so that a handle a program kept
// after a free or a mode change does not at once name a new object of the
// same kind: the live-handle checks can then still tell it is dead.
#pragma once

#include <cstddef>

namespace tarn {

void* allocateHandleMemory(std::size_t size);
void releaseHandleMemory(void* memory);

// Gives a class handle memory through its own operator new and delete.
#define TARN_HANDLE_MEMORY                                                              \
  static void* operator new(std::size_t size) { return ::tarn::allocateHandleMemory(size); } \
  static void operator delete(void* memory) { ::tarn::releaseHandleMemory(memory); }

}  // namespace tarn
