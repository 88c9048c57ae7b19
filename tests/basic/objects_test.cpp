// Objects and types, with type descriptors laid out as compiled code has them.
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "basic/blocks.h"
#include "basic_fixture.h"

namespace tarn::testing {
namespace {

using Objects = BasicTest;

// The header and its twelve 4-byte words (0 to 11) fill 48 bytes, so the per-field type pointers
// start right after word 11; a header change that moves them fails the build instead of the layout
// checks below.
static_assert(offsetof(TypeDescriptor<3>, fieldTypes) == 48, "field descriptors follow word 11");

// Forward walk through the public iterators; deleted objects that are still linked are skipped, so
// the result can be shorter than usedList.
std::vector<tnObj*> walk(tnObjType* type) {
  std::vector<tnObj*> seen;
  for (tnObj* o = _tnObjFirst(type); o; o = _tnObjNext(o)) seen.push_back(o);
  return seen;
}

// The same walk from the last object back through prev links; it shows that inserts keep both link
// directions consistent.
std::vector<tnObj*> walkBack(tnObjType* type) {
  std::vector<tnObj*> seen;
  for (tnObj* o = _tnObjLast(type); o; o = _tnObjPrev(o)) seen.push_back(o);
  return seen;
}

// The raw used list, deleted objects included.
std::vector<tnObj*> usedList(tnObjType* type) {
  std::vector<tnObj*> seen;
  // The used list is circular with the type's own used member as its sentinel, so the loop stops
  // on returning to that address; it follows raw next links and so also lists deleted objects that
  // something still holds.
  for (tnObj* o = type->used.next; o != &type->used; o = o->next) seen.push_back(o);
  return seen;
}

TEST_F(Objects, NewLaysOutTheHeaderAndClearsTheFields) {
  const tnVecType vec{kTagVector, 3, &kIntType};
  TypeDescriptor<4> thing({&kIntType, &kFltType, &kStrType, &vec});
  tnObj* obj = _tnObjNew(&thing.type);
  auto* words = reinterpret_cast<std::int32_t*>(obj);
  // The fields word is word 0 and points at word 5, so the header is five words; the record
  // strides checked later agree (5 + 2 fields = 28 bytes, 5 + 1 = 24). Casting a pointer to int32
  // here assumes 32-bit pointers.
  EXPECT_EQ(words[0], reinterpret_cast<std::int32_t>(words + 5)) << "fields word points at word 5";
  EXPECT_EQ(obj->type, &thing.type);
  EXPECT_EQ(obj->refs, 1);
  EXPECT_EQ(obj->fields[0], 0);
  EXPECT_EQ(obj->fields[1], 0);
  EXPECT_EQ(obj->fields[2], 0);
  // A vector field does not hold its elements inline: New stores a pointer to separate storage of
  // three zeroed ints.
  auto* vector = reinterpret_cast<std::int32_t*>(obj->fields[3]);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(std::vector<std::int32_t>(vector, vector + 3), std::vector<std::int32_t>(3, 0));
  // activeObjects counts objects not yet deleted; unreleasedObjects counts records not yet back on
  // the free list, which includes deleted ones still held.
  EXPECT_EQ(activeObjects, 1);
  EXPECT_EQ(unreleasedObjects, 1);
  // With one object, it is both neighbour links of the sentinel.
  EXPECT_EQ(thing.type.used.next, obj);
  EXPECT_EQ(thing.type.used.prev, obj);
}

TEST_F(Objects, TheFirstNewAllocatesABlockOf512AndThe513thAnother) {
  TypeDescriptor<2> thing({&kIntType, &kIntType});
  // Measured against the count before, so blocks the fixture already holds do not matter.
  const std::size_t before = liveBlocks();
  std::vector<tnObj*> made;
  for (int i = 0; i < 512; ++i) made.push_back(_tnObjNew(&thing.type));
  EXPECT_EQ(liveBlocks(), before + 1);
  for (int i = 1; i < 512; ++i) {
    // Records of one block are handed out in address order, 28 bytes apart: five header words plus
    // two fields.
    ASSERT_EQ(reinterpret_cast<char*>(made[i]) - reinterpret_cast<char*>(made[i - 1]), 7 * 4);
  }
  made.push_back(_tnObjNew(&thing.type));
  EXPECT_EQ(liveBlocks(), before + 2);
  // Creation order is kept across the block boundary.
  EXPECT_EQ(walk(&thing.type), made);
  EXPECT_EQ(activeObjects, 513);
}

TEST_F(Objects, ADeletedObjectComparesEqualToNullAndTheWalksSkipIt) {
  TypeDescriptor<1> thing({&kIntType});
  tnObj* a = _tnObjNew(&thing.type);
  tnObj* b = _tnObjNew(&thing.type);
  tnObj* c = _tnObjNew(&thing.type);
  tnObj* var = nullptr;
  _tnObjStore(&var, b);
  EXPECT_EQ(b->refs, 2);
  _tnObjDelete(b);
  // Delete clears the fields pointer; a null fields word is what marks a deleted object.
  EXPECT_EQ(b->fields, nullptr);
  // A deleted object held in a variable compares equal to null in either argument order.
  EXPECT_EQ(_tnObjCompare(var, nullptr), 0);
  EXPECT_EQ(_tnObjCompare(nullptr, var), 0);
  // Two different live objects give 1 and an object compared with itself gives 0.
  EXPECT_EQ(_tnObjCompare(a, c), 1);
  EXPECT_EQ(_tnObjCompare(a, a), 0);
  EXPECT_EQ(_tnObjNext(a), c);
  EXPECT_EQ(_tnObjPrev(c), a);
  EXPECT_EQ(walk(&thing.type), (std::vector<tnObj*>{a, c}));
  // Delete dropped only the list's hold: var still has b, so b stays linked and unreleased.
  EXPECT_EQ(usedList(&thing.type), (std::vector<tnObj*>{a, b, c})) << "held by var, still linked";
  EXPECT_EQ(activeObjects, 2);
  EXPECT_EQ(unreleasedObjects, 3);
  // Dropping the last hold on a deleted object unlinks it and returns its record.
  _tnObjStore(&var, nullptr);
  EXPECT_EQ(usedList(&thing.type), (std::vector<tnObj*>{a, c}));
  EXPECT_EQ(unreleasedObjects, 2);
  // Deleting twice, or null, does nothing more.
  _tnObjDelete(b);
  _tnObjDelete(nullptr);
  EXPECT_EQ(activeObjects, 2);
}

TEST_F(Objects, ReturnedObjectsAreReusedAfterTheBlocksUnusedOnes) {
  TypeDescriptor<1> thing({&kIntType});
  std::vector<tnObj*> made;
  for (int i = 0; i < 510; ++i) made.push_back(_tnObjNew(&thing.type));
  _tnObjDelete(made[7]);
  _tnObjDelete(made[3]);
  auto* base = reinterpret_cast<char*>(made[0]);
  // 510 records are used, so the next two come from the block's unused slots at 510 × 24 and 511 ×
  // 24 bytes, ahead of any returned record.
  EXPECT_EQ(reinterpret_cast<char*>(_tnObjNew(&thing.type)), base + 510 * 24);
  EXPECT_EQ(reinterpret_cast<char*>(_tnObjNew(&thing.type)), base + 511 * 24);
  // Returned records come back in the order they were deleted: made[7] before made[3].
  EXPECT_EQ(_tnObjNew(&thing.type), made[7]);
  EXPECT_EQ(_tnObjNew(&thing.type), made[3]);
  const std::size_t blocks = liveBlocks();
  // The block is now full (512 records), so one more New needs a new block.
  _tnObjNew(&thing.type);
  EXPECT_EQ(liveBlocks(), blocks + 1);
}

TEST_F(Objects, DeletingEveryObjectInsideEachVisitsEachOnce) {
  TypeDescriptor<1> thing({&kIntType});
  std::vector<tnObj*> made;
  for (int i = 0; i < 5; ++i) {
    made.push_back(_tnObjNew(&thing.type));
    made.back()->fields[0] = i;
  }
  std::vector<int> visited;
  tnObj* var = nullptr;
  for (int more = _tnObjEachFirst(&var, &thing.type); more; more = _tnObjEachNext(&var)) {
    visited.push_back(var->fields[0]);
    _tnObjDelete(var);
    // The deleted object is held only by the loop variable; EachNext lets go of it as it moves on,
    // which is why the counts reach zero only after the loop.
    EXPECT_EQ(var->refs, 1) << "only the loop variable holds it";
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(activeObjects, 0);
  EXPECT_EQ(unreleasedObjects, 0);
  EXPECT_TRUE(usedList(&thing.type).empty());
}

TEST_F(Objects, TheLastObjectReturnsOnlyWhenTheLoopMovesPastIt) {
  TypeDescriptor<1> thing({&kIntType});
  _tnObjNew(&thing.type);
  tnObj* last = _tnObjNew(&thing.type);
  tnObj* var = nullptr;
  ASSERT_EQ(_tnObjEachFirst(&var, &thing.type), 1);
  _tnObjDelete(var);
  ASSERT_EQ(_tnObjEachNext(&var), 1);
  EXPECT_EQ(var, last);
  _tnObjDelete(var);
  EXPECT_EQ(activeObjects, 0);
  // The last object is deleted but var still holds it; the final EachNext returns 0, releases it
  // and clears var.
  EXPECT_EQ(unreleasedObjects, 1);
  EXPECT_EQ(_tnObjEachNext(&var), 0);
  EXPECT_EQ(unreleasedObjects, 0);
}

TEST_F(Objects, EachOverAnEmptyTypeReleasesTheVariable) {
  TypeDescriptor<1> thing({&kIntType});
  TypeDescriptor<1> other({&kIntType});
  tnObj* held = _tnObjNew(&other.type);
  tnObj* var = nullptr;
  _tnObjStore(&var, held);
  // Over a type with no objects, EachFirst still releases the object var held before, from any
  // type, and sets var to null.
  EXPECT_EQ(_tnObjEachFirst(&var, &thing.type), 0);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(held->refs, 1);
}

TEST_F(Objects, DeleteEachDeletesEveryExistingObjectEvenWhenTheyReferToEachOther) {
  TypeDescriptor<1> node({nullptr});
  // The field's type is this descriptor itself, so objects of the type can point at each other.
  node.fieldTypes[0] = &node.type.tag;  // a field referring to the same type
  std::vector<tnObj*> made;
  for (int i = 0; i < 4; ++i) made.push_back(_tnObjNew(&node.type));
  // A ring of four: each object's field holds the next, made[3] holds made[0], so every object has
  // two holders before DeleteEach.
  for (int i = 0; i < 4; ++i) _tnObjStore(reinterpret_cast<tnObj**>(&made[i]->fields[0]), made[(i + 1) % 4]);
  tnObj* var = nullptr;
  _tnObjStore(&var, made[2]);
  _tnObjDeleteEach(&node.type);
  EXPECT_EQ(activeObjects, 0);
  EXPECT_EQ(walk(&node.type), std::vector<tnObj*>{});
  // Deleting an object releases what its fields hold, so the ring's holds all go; only made[2],
  // still held by var, stays linked.
  EXPECT_EQ(usedList(&node.type), (std::vector<tnObj*>{made[2]}));
  _tnObjStore(&var, nullptr);
  EXPECT_EQ(unreleasedObjects, 0);
}

TEST_F(Objects, DeleteReleasesStringsObjectsAndVectorsTheFieldsHold) {
  const tnVecType names{kTagVector, 2, &kStrType};
  TypeDescriptor<1> leaf({&kIntType});
  TypeDescriptor<3> thing({&kStrType, &leaf.type, &names});
  tnObj* obj = _tnObjNew(&thing.type);
  _tnStrStore(reinterpret_cast<tnStr**>(&obj->fields[0]), _tnStrConst("name"));
  tnObj* child = _tnObjNew(&leaf.type);
  _tnObjStore(reinterpret_cast<tnObj**>(&obj->fields[1]), child);
  // fields[2] holds the vector storage's address; +1 is the second of its two string slots.
  _tnStrStore(reinterpret_cast<tnStr**>(obj->fields[2]) + 1, _tnStrConst("in the vector"));
  const std::size_t blocks = liveBlocks();
  EXPECT_EQ(activeStrings, 2);
  EXPECT_EQ(child->refs, 2);
  _tnObjDelete(obj);
  EXPECT_EQ(activeStrings, 0);
  EXPECT_EQ(child->refs, 1);
  // The vector storage is a block of its own and is freed with the object.
  EXPECT_EQ(liveBlocks(), blocks - 1) << "the vector's storage is freed";
  // The child survives with the list's hold only, and obj, held by nothing else, is released at
  // once.
  EXPECT_EQ(activeObjects, 1);
  EXPECT_EQ(unreleasedObjects, 1);
}

TEST_F(Objects, InsertMovesAnObjectBeforeOrAfterAnother) {
  TypeDescriptor<1> thing({&kIntType});
  tnObj* a = _tnObjNew(&thing.type);
  tnObj* b = _tnObjNew(&thing.type);
  tnObj* c = _tnObjNew(&thing.type);
  // InsBefore moves its first argument to just before the second; InsAfter moves it to just after.
  _tnObjInsBefore(c, a);
  EXPECT_EQ(walk(&thing.type), (std::vector<tnObj*>{c, a, b}));
  _tnObjInsAfter(c, b);
  EXPECT_EQ(walk(&thing.type), (std::vector<tnObj*>{a, b, c}));
  _tnObjInsAfter(a, c);
  EXPECT_EQ(walk(&thing.type), (std::vector<tnObj*>{b, c, a}));
  // Moving an object relative to itself changes nothing.
  _tnObjInsBefore(b, b);
  _tnObjInsAfter(b, b);
  EXPECT_EQ(walk(&thing.type), (std::vector<tnObj*>{b, c, a}));
  EXPECT_EQ(walkBack(&thing.type), (std::vector<tnObj*>{a, c, b}));
}

TEST_F(Objects, FirstAndLastSkipDeletedObjectsAndGiveNullForNone) {
  TypeDescriptor<1> thing({&kIntType});
  EXPECT_EQ(_tnObjFirst(&thing.type), nullptr);
  EXPECT_EQ(_tnObjLast(&thing.type), nullptr);
  tnObj* a = _tnObjNew(&thing.type);
  tnObj* b = _tnObjNew(&thing.type);
  tnObj* c = _tnObjNew(&thing.type);
  tnObj* holdA = nullptr;
  tnObj* holdC = nullptr;
  _tnObjStore(&holdA, a);
  _tnObjStore(&holdC, c);
  _tnObjDelete(a);
  _tnObjDelete(c);
  // a and c are held and still linked, but First, Last, Next and Prev all pass over them.
  EXPECT_EQ(_tnObjFirst(&thing.type), b);
  EXPECT_EQ(_tnObjLast(&thing.type), b);
  EXPECT_EQ(_tnObjNext(b), nullptr);
  EXPECT_EQ(_tnObjPrev(b), nullptr);
}

TEST_F(Objects, HandlesAreStableNeverReusedAndCheckTheType) {
  TypeDescriptor<1> thing({&kIntType});
  TypeDescriptor<1> other({&kIntType});
  tnObj* a = _tnObjNew(&thing.type);
  tnObj* b = _tnObjNew(&thing.type);
  // Handles are numbered from 1 in the order they are first asked for, not in creation order.
  const int ha = _tnObjToHandle(a);
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(_tnObjToHandle(a), ha);
  const int hb = _tnObjToHandle(b);
  EXPECT_EQ(hb, 2);
  EXPECT_EQ(_tnObjFromHandle(ha, &thing.type), a);
  // A handle given with the wrong type, 0, or a number never issued yields null.
  EXPECT_EQ(_tnObjFromHandle(ha, &other.type), nullptr);
  EXPECT_EQ(_tnObjFromHandle(0, &thing.type), nullptr);
  EXPECT_EQ(_tnObjFromHandle(99, &thing.type), nullptr);
  EXPECT_EQ(_tnObjToHandle(nullptr), 0);

  _tnObjDelete(a);
  EXPECT_EQ(_tnObjFromHandle(ha, &thing.type), nullptr);
  EXPECT_EQ(_tnObjToHandle(a), 0) << "a deleted object has no handle";
  // Reuse a's record: the 510 unused ones of its block go first.
  for (int i = 0; i < 510; ++i) _tnObjNew(&thing.type);
  tnObj* c = _tnObjNew(&thing.type);
  EXPECT_EQ(c, a);
  EXPECT_EQ(_tnObjToHandle(c), 3) << "the record is reused, but its handle is new and higher";
  EXPECT_EQ(_tnObjFromHandle(hb, &thing.type), b);

  // Handles start again at 1 in the next run.
  basic_destroy();
  // Destroying and recreating the runtime resets the handle counter.
  ASSERT_TRUE(basic_create());
  TypeDescriptor<1> fresh({&kIntType});
  EXPECT_EQ(_tnObjToHandle(_tnObjNew(&fresh.type)), 1);
}

TEST_F(Objects, TextShowsFieldsByType) {
  TypeDescriptor<1> leaf({&kIntType});
  const tnVecType vec{kTagVector, 1, &kIntType};
  TypeDescriptor<7> thing({&kIntType, &kFltType, &kStrType, &kStrType, &leaf.type, &vec, &kCStrType});
  tnObj* obj = _tnObjNew(&thing.type);
  obj->fields[0] = 3;
  obj->fields[1] = std::bit_cast<std::int32_t>(1.5f);
  _tnStrStore(reinterpret_cast<tnStr**>(&obj->fields[2]), _tnStrConst("abc"));
  EXPECT_EQ(takeString(_tnObjToStr(obj)), "[3,1.500000,\"abc\",\"\",[NULL],???,???]");
  tnObj* child = _tnObjNew(&leaf.type);
  child->fields[0] = -7;
  _tnObjStore(reinterpret_cast<tnObj**>(&obj->fields[4]), child);
  EXPECT_EQ(takeString(_tnObjToStr(obj)), "[3,1.500000,\"abc\",\"\",[-7],???,???]");
  EXPECT_EQ(takeString(_tnObjToStr(nullptr)), "[NULL]");
  _tnObjDelete(child);
  // A deleted object prints as [NULL], both on its own and inside another object's field.
  EXPECT_EQ(takeString(_tnObjToStr(child)), "[NULL]");
  EXPECT_EQ(takeString(_tnObjToStr(obj)), "[3,1.500000,\"abc\",\"\",[NULL],???,???]");
  // takeString releases each converted text, so only the "abc" held by the field stays live.
  EXPECT_EQ(activeStrings, 1) << "only the field's string; the object is not released";
  EXPECT_EQ(activeObjects, 1);
}

TEST_F(Objects, TextMarksTheRootAndCutsDeepChains) {
  TypeDescriptor<2> node({&kIntType, nullptr});
  // Field 1 refers to this same type, so nodes can form chains and cycles.
  node.fieldTypes[1] = &node.type.tag;
  std::vector<tnObj*> chain;
  for (int i = 0; i < 9; ++i) {
    chain.push_back(_tnObjNew(&node.type));
    chain.back()->fields[0] = i + 1;
  }
  for (int i = 0; i < 8; ++i) _tnObjStore(reinterpret_cast<tnObj**>(&chain[i]->fields[1]), chain[i + 1]);
  // At most eight objects are printed from the root; where a ninth would start, "...." is written
  // instead.
  EXPECT_EQ(takeString(_tnObjToStr(chain[0])),
            "[1,[2,[3,[4,[5,[6,[7,[8,....]]]]]]]]");
  EXPECT_EQ(takeString(_tnObjToStr(chain[7])), "[8,[9,[NULL]]]");

  // A cycle back to the object being converted.
  _tnObjStore(reinterpret_cast<tnObj**>(&chain[8]->fields[1]), chain[6]);
  // Reaching the object being converted again prints ROOT instead of recursing.
  EXPECT_EQ(takeString(_tnObjToStr(chain[6])), "[7,[8,[9,[ROOT]]]]");
  // A cycle that does not pass the root ends at the depth limit.
  EXPECT_EQ(takeString(_tnObjToStr(chain[5])), "[6,[7,[8,[9,[7,[8,[9,[7,....]]]]]]]]");
  // The conversion state is back to nothing after each call.
  EXPECT_EQ(takeString(_tnObjToStr(chain[8])), "[9,[7,[8,[ROOT]]]]");
}

// What the body of an Each loop does to the objects ahead of the loop
// variable, and what the loop then visits.
TEST_F(Objects, EachStepsOverObjectsTheBodyDeletesOrMoves) {
  // Each case gives a body run on every visit and the order of field values the loop is expected
  // to visit.
  struct Case {
    const char* name;
    std::function<void(int visiting, std::vector<tnObj*>& made)> body;
    std::vector<int> visited;
  };
  // Deleting objects ahead of the loop makes it skip them; moving one changes where it is visited;
  // moving the current one to the end ends the loop, since nothing follows it.
  const Case cases[] = {
      {"nothing", [](int, std::vector<tnObj*>&) {}, {0, 1, 2, 3, 4, 5}},
      {"delete the next one", [](int v, std::vector<tnObj*>& m) { if (v == 1) _tnObjDelete(m[2]); }, {0, 1, 3, 4, 5}},
      {"delete the next two",
       [](int v, std::vector<tnObj*>& m) {
         if (v == 0) {
           _tnObjDelete(m[1]);
           _tnObjDelete(m[2]);
         }
       },
       {0, 3, 4, 5}},
      {"delete the last one", [](int v, std::vector<tnObj*>& m) { if (v == 3) _tnObjDelete(m[5]); }, {0, 1, 2, 3, 4}},
      {"delete all the others",
       [](int v, std::vector<tnObj*>& m) {
         if (v == 0) {
           for (std::size_t i = 1; i < m.size(); ++i) _tnObjDelete(m[i]);
         }
       },
       {0}},
      {"move the next one to the end",
       [](int v, std::vector<tnObj*>& m) { if (v == 2) _tnObjInsAfter(m[3], m[5]); }, {0, 1, 2, 4, 5, 3}},
      {"move the current one to the end",
       [](int v, std::vector<tnObj*>& m) { if (v == 2) _tnObjInsAfter(m[2], m[5]); }, {0, 1, 2}},
      {"a new object is visited too",
       [](int v, std::vector<tnObj*>& m) {
         // An object created while the last one is visited is linked at the end and so is still
         // reached.
         if (v == 5) {
           tnObj* added = _tnObjNew(m[0]->type);
           added->fields[0] = 6;
         }
       },
       {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeDescriptor<1> thing({&kIntType});
    std::vector<tnObj*> made;
    for (int i = 0; i < 6; ++i) {
      made.push_back(_tnObjNew(&thing.type));
      made.back()->fields[0] = i;
    }
    std::vector<int> visited;
    tnObj* var = nullptr;
    for (int more = _tnObjEachFirst(&var, &thing.type); more; more = _tnObjEachNext(&var)) {
      ASSERT_NE(var->fields, nullptr);
      visited.push_back(var->fields[0]);
      // During a visit the object has two holders: the list and the loop variable.
      EXPECT_EQ(var->refs, 2) << "the list and the loop variable hold it";
      c.body(var->fields[0], made);
    }
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(var, nullptr);
    // Deleted objects went back to the free list once the loop let go.
    EXPECT_EQ(unreleasedObjects, activeObjects);
    for (tnObj* o : usedList(&thing.type)) EXPECT_EQ(o->refs, 1);
    // Clearing the type between cases checks that every record can be returned.
    _tnObjDeleteEach(&thing.type);
    EXPECT_EQ(unreleasedObjects, 0);
  }
}

TEST_F(Objects, AnObjectHeldElsewhereStaysLinkedAfterEachDeletesIt) {
  TypeDescriptor<1> thing({&kIntType});
  tnObj* made[3];
  for (int i = 0; i < 3; ++i) made[i] = _tnObjNew(&thing.type);
  tnObj* holder = nullptr;
  _tnObjStore(&holder, made[1]);
  tnObj* var = nullptr;
  int visits = 0;
  for (int more = _tnObjEachFirst(&var, &thing.type); more; more = _tnObjEachNext(&var)) {
    ++visits;
    _tnObjDelete(var);
  }
  // Each still visits all three objects, each deleted in turn.
  EXPECT_EQ(visits, 3);
  EXPECT_EQ(activeObjects, 0);
  EXPECT_EQ(unreleasedObjects, 1);
  // Only made[1], kept by holder, stays linked, now with that single hold.
  EXPECT_EQ(usedList(&thing.type), std::vector<tnObj*>{made[1]});
  EXPECT_EQ(made[1]->refs, 1);
  _tnObjStore(&holder, nullptr);
  EXPECT_EQ(unreleasedObjects, 0);
  EXPECT_TRUE(usedList(&thing.type).empty());
}

// The list walks know a sentinel by its zero fields word; a descriptor whose
// sentinels carry something else there still ends its walks at the sentinel.
TEST_F(Objects, WalksEndAtASentinelWhateverItsFieldsWordHeldBefore) {
  TypeDescriptor<1> thing({&kIntType});
  // Static, so the stray fields word points at storage that lasts the whole test.
  static std::int32_t stray = 7;
  thing.type.used.fields = &stray;
  thing.type.free.fields = &stray;
  tnObj* a = _tnObjNew(&thing.type);
  tnObj* b = _tnObjNew(&thing.type);
  std::vector<tnObj*> visited;
  tnObj* var = nullptr;
  for (int more = _tnObjEachFirst(&var, &thing.type); more; more = _tnObjEachNext(&var)) visited.push_back(var);
  EXPECT_EQ(visited, (std::vector<tnObj*>{a, b}));
  // b has only the list's hold afterwards: the loop stopped at the sentinel and released b instead
  // of treating the sentinel as an object.
  EXPECT_EQ(b->refs, 1);
}

}  // namespace
}  // namespace tarn::testing
