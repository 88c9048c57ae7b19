// Objects of user-defined types. Each type descriptor, in the program's data,
// carries the sentinels of two circular lists: the used list (every object
// made and not yet returned, in program order) and the free list. A deleted
// object keeps its place in the used list, invisible to the walks, until the
// last variable holding it lets go; that is what makes deleting the current
// object of an Each loop safe.
#include <algorithm>
#include <bit>
#include <string>
#include <unordered_map>

#include "basic/blocks.h"
#include "basic/number_text.h"
#include "basic/support.h"
#include "core/error.h"

namespace tarn {

std::int32_t activeObjects = 0;
std::int32_t unreleasedObjects = 0;

namespace {

constexpr int kObjectsPerBlock = 512;
// Deeper object text is cut short; it also keeps reference cycles finite.
constexpr int kMaxTextDepth = 8;

std::int32_t gHandleCounter = 0;
std::unordered_map<const tnObj*, int> gHandleOf;
std::unordered_map<int, tnObj*> gObjectOf;

// The conversion in progress in _tnObjToStr.
int gTextDepth = 0;
const tnObj* gTextRoot = nullptr;

bool isSentinel(const tnObj* obj) { return obj->type == nullptr; }

int fieldCount(const tnObjType* type) { return std::max(type->fieldCount, 0); }

void unlink(tnObj* obj) {
  obj->prev->next = obj->next;
  obj->next->prev = obj->prev;
}

void linkBefore(tnObj* obj, tnObj* at) {
  obj->next = at;
  obj->prev = at->prev;
  at->prev->next = obj;
  at->prev = obj;
}

tnObj* existingForward(tnObj* obj) {
  while (!isSentinel(obj) && !obj->fields) obj = obj->next;
  return isSentinel(obj) ? nullptr : obj;
}

tnObj* existingBackward(tnObj* obj) {
  while (!isSentinel(obj) && !obj->fields) obj = obj->prev;
  return isSentinel(obj) ? nullptr : obj;
}

[[gnu::noinline]] void addBlock(tnObjType* type) {
  // The Each step tells a sentinel by its zero fields word, as the compiler
  // lays it out; a type's first block makes sure of it.
  type->used.fields = nullptr;
  type->free.fields = nullptr;
  const std::size_t objectBytes = sizeof(tnObj) + 4 * static_cast<std::size_t>(fieldCount(type));
  auto* block = static_cast<char*>(allocBlock(kObjectsPerBlock * objectBytes));
  for (int i = 0; i < kObjectsPerBlock; ++i) {
    auto* obj = reinterpret_cast<tnObj*>(block + i * objectBytes);
    obj->fields = nullptr;
    obj->type = type;
    obj->refs = 0;
    linkBefore(obj, &type->free);
  }
}

// Kept out of line: the walks release an object at every step, and only the
// last release takes this path.
[[gnu::noinline]] void returnToFreeList(tnObj* obj) {
  unlink(obj);
  linkBefore(obj, &obj->type->free);
  --unreleasedObjects;
}

void forgetHandle(const tnObj* obj) {
  if (gHandleOf.empty()) return;
  const auto it = gHandleOf.find(obj);
  if (it == gHandleOf.end()) return;
  gObjectOf.erase(it->second);
  gHandleOf.erase(it);
}

void appendText(std::string& out, const tnObj* obj);

void appendFieldText(std::string& out, std::int32_t tag, std::int32_t word) {
  switch (tag) {
    case kTagInt:
      out += formatInt(word);
      break;
    case kTagFloat:
      out += formatFloat(std::bit_cast<float>(word));
      break;
    case kTagStr: {
      out += '"';
      if (const auto* str = reinterpret_cast<const tnStr*>(word)) out += str->text;
      out += '"';
      break;
    }
    case kTagObject:
      appendText(out, reinterpret_cast<const tnObj*>(word));
      break;
    default:
      out += "???";
      break;
  }
}

void appendText(std::string& out, const tnObj* obj) {
  if (!obj || !obj->fields) {
    out += "[NULL]";
    return;
  }
  if (obj == gTextRoot) {
    out += "[ROOT]";
    return;
  }
  if (gTextDepth >= kMaxTextDepth) {
    out += "....";
    return;
  }
  // Restores the conversion state however this level is left.
  struct Level {
    const tnObj* savedRoot = gTextRoot;
    Level(const tnObj* obj) {
      ++gTextDepth;
      if (!gTextRoot) gTextRoot = obj;
    }
    ~Level() {
      --gTextDepth;
      gTextRoot = savedRoot;
    }
  } level(obj);
  out += '[';
  const int n = fieldCount(obj->type);
  const std::int32_t* const* types = obj->type->fieldTypes();
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    appendFieldText(out, *types[i], obj->fields[i]);
  }
  out += ']';
}

}  // namespace

tnObj* _tnObjNew(tnObjType* type) {
  if (type->free.next == &type->free) addBlock(type);
  tnObj* obj = type->free.next;
  unlink(obj);
  obj->type = type;
  obj->refs = 1;
  obj->fields = obj->fieldWords();
  const int n = fieldCount(type);
  const std::int32_t* const* types = type->fieldTypes();
  for (int i = 0; i < n; ++i) {
    const std::int32_t* fieldType = types[i];
    obj->fields[i] = *fieldType == kTagVector
                         ? reinterpret_cast<std::int32_t>(_tnVecAlloc(reinterpret_cast<const tnVecType*>(fieldType)))
                         : 0;
  }
  ++unreleasedObjects;
  ++activeObjects;
  linkBefore(obj, &type->used);
  return obj;
}

void _tnObjDelete(tnObj* obj) {
  if (!obj || !obj->fields) return;
  std::int32_t* fields = obj->fields;
  const int n = fieldCount(obj->type);
  const std::int32_t* const* types = obj->type->fieldTypes();
  for (int i = 0; i < n; ++i) {
    switch (*types[i]) {
      case kTagStr:
        releaseString(reinterpret_cast<tnStr*>(fields[i]));
        break;
      case kTagObject:
        _tnObjRelease(reinterpret_cast<tnObj*>(fields[i]));
        break;
      case kTagVector:
        _tnVecFree(reinterpret_cast<std::int32_t*>(fields[i]), reinterpret_cast<const tnVecType*>(types[i]));
        break;
      default:
        break;
    }
  }
  forgetHandle(obj);
  obj->fields = nullptr;
  _tnObjRelease(obj);
  --activeObjects;
}

void _tnObjDeleteEach(tnObjType* type) {
  // The object being deleted is held while the next one is found, so that it
  // keeps its place in the list until then.
  tnObj* obj = existingForward(type->used.next);
  if (obj) ++obj->refs;
  while (obj) {
    _tnObjDelete(obj);
    tnObj* next = existingForward(obj->next);
    if (next) ++next->refs;
    _tnObjRelease(obj);
    obj = next;
  }
}

void _tnObjRelease(tnObj* obj) {
  if (obj && --obj->refs == 0) returnToFreeList(obj);
}

void _tnObjStore(tnObj** var, tnObj* obj) {
  if (obj) ++obj->refs;
  tnObj* old = *var;
  *var = obj;
  _tnObjRelease(old);
}

int _tnObjCompare(tnObj* a, tnObj* b) {
  const std::int32_t* fa = a ? a->fields : nullptr;
  const std::int32_t* fb = b ? b->fields : nullptr;
  return fa == fb ? 0 : 1;
}

tnObj* _tnObjNext(tnObj* obj) { return existingForward(obj->next); }

tnObj* _tnObjPrev(tnObj* obj) { return existingBackward(obj->prev); }

tnObj* _tnObjFirst(tnObjType* type) { return existingForward(type->used.next); }

tnObj* _tnObjLast(tnObjType* type) { return existingBackward(type->used.prev); }

void _tnObjInsBefore(tnObj* a, tnObj* b) {
  if (a == b) return;
  unlink(a);
  linkBefore(a, b);
}

void _tnObjInsAfter(tnObj* a, tnObj* b) {
  if (a == b) return;
  unlink(a);
  linkBefore(a, b->next);
}

int _tnObjEachFirst(tnObj** var, tnObjType* type) {
  tnObj* found = existingForward(type->used.next);
  if (found) ++found->refs;
  tnObj* old = *var;
  *var = found;
  _tnObjRelease(old);
  return found ? 1 : 0;
}

namespace {

[[gnu::noinline]] int eachNextSlow(tnObj** var, tnObj* current) {
  tnObj* found = existingForward(current->next);
  if (found) ++found->refs;
  *var = found;
  _tnObjRelease(current);
  return found ? 1 : 0;
}

}  // namespace

int _tnObjEachNext(tnObj** var) {
  // The common step, kept to a few instructions because programs take it for
  // every object of every loop: the next object exists (a sentinel's fields
  // word is 0 like a deleted object's, so one test covers both) and the
  // current one stays held by something besides this loop.
  tnObj* current = *var;
  // The body set the variable to Null: the walk ends there.
  if (!current) return 0;
  tnObj* next = current->next;
  const std::int32_t refs = current->refs;
  if (next->fields && refs > 1) {
    ++next->refs;
    *var = next;
    current->refs = refs - 1;
    return 1;
  }
  return eachNextSlow(var, current);
}

tnStr* _tnObjToStr(tnObj* obj) {
  std::string text;
  appendText(text, obj);
  return newString(text);
}

int _tnObjToHandle(tnObj* obj) {
  if (!obj || !obj->fields) return 0;
  if (const auto it = gHandleOf.find(obj); it != gHandleOf.end()) return it->second;
  const int handle = ++gHandleCounter;
  gObjectOf.emplace(handle, obj);
  gHandleOf.emplace(obj, handle);
  return handle;
}

tnObj* _tnObjFromHandle(int handle, tnObjType* type) {
  const auto it = gObjectOf.find(handle);
  if (it == gObjectOf.end()) return nullptr;
  return it->second->type == type ? it->second : nullptr;
}

void _tnNullObjEx() { raiseError("Object does not exist"); }

void resetObjects() {
  activeObjects = 0;
  unreleasedObjects = 0;
  gHandleCounter = 0;
  gHandleOf.clear();
  gObjectOf.clear();
  gTextDepth = 0;
  gTextRoot = nullptr;
}

void freeAllObjects() { resetObjects(); }

}  // namespace tarn
