// The string pool. Records are carved from registered blocks of 512 and move
// between the live list and the free list in constant time; a record is
// taken from the free list's head and given back at its tail, so records are
// reused in the order in which they were freed.
#include "basic/str.h"

#include <new>
#include <vector>

#include "basic/blocks.h"
#include "basic/support.h"

namespace tarn {

std::int32_t activeStrings = 0;

namespace {

constexpr int kPoolSize = 512;
const std::size_t kInlineCapacity = std::string().capacity();

struct StrList {
  tnStr* head = nullptr;
  tnStr* tail = nullptr;

  void append(tnStr* s) {
    s->next = nullptr;
    s->prev = tail;
    if (tail) {
      tail->next = s;
    } else {
      head = s;
    }
    tail = s;
  }
  void unlink(tnStr* s) {
    if (s->prev) {
      s->prev->next = s->next;
    } else {
      head = s->next;
    }
    if (s->next) {
      s->next->prev = s->prev;
    } else {
      tail = s->prev;
    }
  }
};

StrList gLive;
StrList gFree;
std::size_t gFreeCount = 0;
// The pools, so that their records' destructors run before the registry
// frees the memory.
std::vector<tnStr*> gPools;

[[gnu::noinline]] void addPool() {
  gPools.reserve(gPools.size() + 1);
  auto* pool = static_cast<tnStr*>(allocBlock(kPoolSize * sizeof(tnStr)));
  for (int i = 0; i < kPoolSize; ++i) gFree.append(new (&pool[i]) tnStr{});
  gPools.push_back(pool);
  gFreeCount += kPoolSize;
}

}  // namespace

tnStr* newString(std::string_view text) {
  if (!gFree.head) addPool();
  tnStr* s = gFree.head;
  gFree.head = s->next;
  if (gFree.head) {
    gFree.head->prev = nullptr;
  } else {
    gFree.tail = nullptr;
  }
  --gFreeCount;
  gLive.append(s);
  // Records in the free list hold no text already.
  if (!text.empty()) s->text.assign(text.data(), text.size());
  ++activeStrings;
  return s;
}

void releaseString(tnStr* s) {
  if (!s) return;
  // Short texts live inside the record; only a longer one has storage to free.
  if (s->text.capacity() > kInlineCapacity) {
    std::string().swap(s->text);
  } else {
    s->text.clear();
  }
  --activeStrings;
  gLive.unlink(s);
  gFree.append(s);
  ++gFreeCount;
}

// The string routines that only take, fill and give back records live beside
// the pool, so that its list operations are inlined into them.
tnStr* _tnStrConst(const char* text) { return newString(text ? std::string_view(text) : std::string_view()); }

tnStr* _tnStrLoad(tnStr** var) {
  const tnStr* held = *var;
  return held ? newString(held->text) : newString();
}

void _tnStrStore(tnStr** var, tnStr* str) {
  tnStr* old = *var;
  *var = str;
  if (old != str) releaseString(old);
}

void _tnStrRelease(tnStr* str) { releaseString(str); }

tnStr* _tnStrConcat(tnStr* a, tnStr* b) {
  a->text.append(b->text);
  releaseString(b);
  return a;
}

std::string takeString(tnStr* s) {
  if (!s) return {};
  std::string text = std::move(s->text);
  releaseString(s);
  return text;
}

const tnStr* oldestLiveString() { return gLive.head; }

std::size_t freeStringRecords() { return gFreeCount; }

std::size_t stringPools() { return gPools.size(); }

void freeAllStrings() {
  while (gLive.head) releaseString(gLive.head);
  for (tnStr* pool : gPools) {
    for (int i = 0; i < kPoolSize; ++i) pool[i].~tnStr();
    freeBlock(pool);
  }
  gPools.clear();
  gLive = {};
  gFree = {};
  gFreeCount = 0;
  activeStrings = 0;
}

void resetStrings() { freeAllStrings(); }

}  // namespace tarn
