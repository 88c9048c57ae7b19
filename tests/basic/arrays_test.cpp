// Dim arrays and vectors, with descriptors laid out as compiled code has them.
#include <vector>

#include "basic/blocks.h"
#include "basic_fixture.h"

namespace tarn::testing {
namespace {

using Arrays = BasicTest;

// The first test builds descriptors as bare int32 words (elements pointer, element tag, dimension
// count, then the sizes), so the struct must put the size words right after those three header
// words for the cast to line up.
static_assert(offsetof(ArrayDescriptor<3>, sizes) == 12, "size words follow the three header words");

// Copies the first count elements as int32 words, so a failed comparison shows every value rather
// than only the first mismatch.
std::vector<std::int32_t> elements(const tnArray& a, int count) { return {a.elements, a.elements + count}; }

TEST_F(Arrays, DimTurnsHighestIndicesIntoCumulativeSizesAndClearsTheElements) {
  struct Case {
    std::vector<std::int32_t> highest;
    std::vector<std::int32_t> sizes;
  };
  // Each size word becomes (highest + 1) times the word before it, and a dimension below zero
  // counts as 0; for example, {1, 2, 3} gives 2, 2*3 = 6 and 6*4 = 24, and {7, -3, 2} gives 8,
  // then 8*0 = 0 and 0*3 = 0.
  const Case cases[] = {
      {{10}, {11}},
      {{0}, {1}},
      {{-1}, {0}},
      {{3, 4}, {4, 20}},
      {{1, 2, 3}, {2, 6, 24}},
      {{4, -1}, {5, 0}},
      // A highest index below -1 makes an empty dimension, never a negative size.
      {{-5}, {0}},
      {{7, -3, 2}, {8, 0, 0}},
  };
  for (const auto& c : cases) {
    // A null elements pointer, the element tag and the dimension count come first, followed by the
    // highest indices that the dim overwrites in place.
    std::vector<std::int32_t> words = {0, kTagInt, static_cast<std::int32_t>(c.highest.size())};
    words.insert(words.end(), c.highest.begin(), c.highest.end());
    auto* a = reinterpret_cast<tnArray*>(words.data());
    EXPECT_EQ(_tnDimArray(a), 0);
    EXPECT_EQ(std::vector<std::int32_t>(words.begin() + 3, words.end()), c.sizes);
    ASSERT_NE(a->elements, nullptr) << "even an empty array has a storage block";
    // The last cumulative size is the total element count, so only that many words are checked for
    // zero.
    const int count = c.sizes.back();
    EXPECT_EQ(elements(*a, count), std::vector<std::int32_t>(count, 0));
    _tnUndimArray(a);
    // Undim clears the pointer, which is what lets the same descriptor be dimmed again.
    EXPECT_EQ(a->elements, nullptr);
  }
  // No blocks are left after all cases, so each dim and undim pair frees its block, including the
  // blocks of the empty arrays.
  EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Arrays, AnArrayTooLargeForTheAddressSpaceIsAnAllocationFailure) {
  // 65536 * 65536 is 2^32 elements, more than a 32-bit count can hold; the test expects bad_alloc
  // with elements left null, not a wrapped small size.
  ArrayDescriptor<2> a(kTagInt, {65535, 65535});
  EXPECT_THROW(_tnDimArray(&a.array), std::bad_alloc);
  EXPECT_EQ(a.array.elements, nullptr);
  // A highest index of 2147483647 asks for 2^31 elements, one past the int32 range.
  ArrayDescriptor<1> b(kTagInt, {2147483647});
  EXPECT_THROW(_tnDimArray(&b.array), std::bad_alloc);
}

TEST_F(Arrays, UndimReleasesExactlyTheStringsHeldAndTwiceIsHarmless) {
  ArrayDescriptor<1> a(kTagStr, {4});
  _tnDimArray(&a.array);
  tnStr** slots = reinterpret_cast<tnStr**>(a.array.elements);
  _tnStrStore(&slots[0], _tnStrConst("zero"));
  _tnStrStore(&slots[3], _tnStrConst("three"));
  tnStr* other = _tnStrConst("not in the array");
  // Two strings sit in slots 0 and 3 and one is outside the array, so the undim must drop the
  // count from 3 to 1.
  EXPECT_EQ(activeStrings, 3);
  _tnUndimArray(&a.array);
  EXPECT_EQ(activeStrings, 1);
  EXPECT_EQ(a.array.elements, nullptr);
  // The highest index was 4, so the stored size is 5.
  EXPECT_EQ(a.sizes[0], 5) << "the size words keep their cumulative values";
  // The elements pointer is already null, so the second undim releases nothing.
  _tnUndimArray(&a.array);
  EXPECT_EQ(activeStrings, 1);
  releaseString(other);
}

TEST_F(Arrays, UndimOfAnObjectArrayReleasesItsElements) {
  TypeDescriptor<1> thing({&kIntType});
  ArrayDescriptor<1> a(kTagObject, {2});
  _tnDimArray(&a.array);
  tnObj** slots = reinterpret_cast<tnObj**>(a.array.elements);
  tnObj* obj = _tnObjNew(&thing.type);
  _tnObjStore(&slots[1], obj);
  // Deleting the object lowers the active count, but the reference held by slot 1 keeps it
  // unreleased until the undim releases that slot.
  _tnObjDelete(obj);
  EXPECT_EQ(activeObjects, 0);
  EXPECT_EQ(unreleasedObjects, 1) << "the element still holds it";
  _tnUndimArray(&a.array);
  EXPECT_EQ(unreleasedObjects, 0);
}

TEST_F(Arrays, ADimmedArrayCanBeDimmedAgainAfterUndim) {
  ArrayDescriptor<1> a(kTagFloat, {2});
  _tnDimArray(&a.array);
  a.array.elements[2] = 5;
  _tnUndimArray(&a.array);
  // After the undim the word still holds the cumulative size 3, while dim reads it as a highest
  // index; the 5 written here gives 6 elements, all zero even though element 2 was set earlier.
  a.sizes[0] = 5;  // the compiler writes the new highest index
  _tnDimArray(&a.array);
  EXPECT_EQ(a.sizes[0], 6);
  EXPECT_EQ(elements(a.array, 6), std::vector<std::int32_t>(6, 0));
}

TEST_F(Arrays, VectorsAreClearedAndFreeReleasesWhatTheyHold) {
  // A vector type has a tag, an element count of 5 and an element type; the string element type is
  // what makes free release the stored strings.
  const tnVecType strings{kTagVector, 5, &kStrType};
  std::int32_t* storage = _tnVecAlloc(&strings);
  EXPECT_EQ(std::vector<std::int32_t>(storage, storage + 5), std::vector<std::int32_t>(5, 0));
  auto** slots = reinterpret_cast<tnStr**>(storage);
  _tnStrStore(&slots[2], _tnStrConst("held"));
  _tnStrStore(&slots[4], _tnStrConst("held too"));
  EXPECT_EQ(activeStrings, 2);
  const std::size_t blocks = liveBlocks();
  _tnVecFree(storage, &strings);
  EXPECT_EQ(activeStrings, 0);
  // Free returns exactly one block, the vector's storage.
  EXPECT_EQ(liveBlocks(), blocks - 1);

  const tnVecType none{kTagVector, 0, &kIntType};
  // A zero-length vector still gets storage, and freeing a null vector is accepted.
  std::int32_t* empty = _tnVecAlloc(&none);
  EXPECT_NE(empty, nullptr);
  _tnVecFree(empty, &none);
  _tnVecFree(nullptr, &none);
}

TEST_F(Arrays, BoundErrorsCarryTheirMessages) {
  EXPECT_EQ(errorOf([] { _tnArrayBoundsEx(); }), "Array index out of bounds");
  EXPECT_EQ(errorOf([] { _tnVecBoundsEx(); }), "Tarn array index out of bounds");
}

TEST_F(Arrays, TheModuleFreesStorageAProgramLeftBehind) {
  ArrayDescriptor<1> a(kTagStr, {100});
  _tnDimArray(&a.array);
  _tnStrStore(reinterpret_cast<tnStr**>(a.array.elements), _tnStrConst("left"));
  const tnVecType ints{kTagVector, 3, &kIntType};
  _tnVecAlloc(&ints);
  // The array was never undimmed and the vector never freed, yet destroying the module frees both
  // along with the string stored in the array.
  basic_destroy();
  EXPECT_EQ(liveBlocks(), 0u);
  EXPECT_EQ(activeStrings, 0);
  // Recreates the module so the fixture's TearDown destroys a created module, as it does after
  // every other test.
  ASSERT_TRUE(basic_create());
}

}  // namespace
}  // namespace tarn::testing
