// Dim arrays and fixed-size vectors. The compiler computes element addresses
// and checks indices itself; the runtime owns the element storage, clears it,
// and releases the strings and objects that elements still hold.
#include <algorithm>
#include <cstdint>
#include <new>

#include "basic/blocks.h"
#include "basic/support.h"
#include "core/error.h"

namespace tarn {

namespace {

// Releases what count elements of the given tag still hold.
void releaseElements(std::int32_t* elements, std::int32_t count, std::int32_t tag) {
  if (tag == kTagStr) {
    for (std::int32_t i = 0; i < count; ++i) releaseString(reinterpret_cast<tnStr*>(elements[i]));
  } else if (tag == kTagObject) {
    for (std::int32_t i = 0; i < count; ++i) _tnObjRelease(reinterpret_cast<tnObj*>(elements[i]));
  }
}

// Element storage in bytes; a size beyond the 32-bit address space cannot be
// allocated, and a wrapped size would be smaller than the bounds the compiled
// code checks against.
std::size_t storageBytes(std::int64_t count) {
  if (count > INT32_MAX / 4) throw std::bad_alloc();
  return static_cast<std::size_t>(count) * 4;
}

}  // namespace

int _tnDimArray(tnArray* array) {
  const std::int32_t dimensions = array->dimensions;
  std::int32_t* sizes = array->sizes();
  std::int64_t total = dimensions > 0 ? 1 : 0;
  for (std::int32_t k = 0; k < dimensions; ++k) {
    // A highest index below -1 gives an empty dimension rather than a negative
    // size, which unsigned bound checks would take for a huge one.
    const std::int64_t size = std::max<std::int64_t>(std::int64_t{sizes[k]} + 1, 0);
    total *= size;
    if (total > INT32_MAX) throw std::bad_alloc();
    sizes[k] = static_cast<std::int32_t>(total);
  }
  array->elements = static_cast<std::int32_t*>(allocZeroedBlock(storageBytes(total)));
  return 0;
}

void _tnUndimArray(tnArray* array) {
  std::int32_t* elements = array->elements;
  if (!elements) return;
  const std::int32_t count = array->dimensions > 0 ? array->sizes()[array->dimensions - 1] : 0;
  releaseElements(elements, count, array->elementTag);
  freeBlock(elements);
  array->elements = nullptr;
}

void _tnArrayBoundsEx() { raiseError("Array index out of bounds"); }

std::int32_t* _tnVecAlloc(const tnVecType* vector) {
  return static_cast<std::int32_t*>(allocZeroedBlock(storageBytes(std::max(vector->count, 0))));
}

void _tnVecFree(std::int32_t* storage, const tnVecType* vector) {
  if (!storage) return;
  releaseElements(storage, vector->count, *vector->elementType);
  freeBlock(storage);
}

void _tnVecBoundsEx() { raiseError("Tarn array index out of bounds"); }

}  // namespace tarn
