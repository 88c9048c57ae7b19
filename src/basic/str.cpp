// The string pool. Records are carved from registered blocks of 512 and move
// between the live list and the free list in constant time; a record is
// taken from the free list's head and given back at its tail, so records are
// reused in the order in which they were freed.
#include "basic/str.h"

#include <new>
#include <vector>

#include "basic/blocks.h"
#include "basic/support.h"
#include "core/registry.h"

namespace tarn {

std::int32_t activeStrings = 0;

namespace {

constexpr int kPoolSize = 512;
const std::size_t kInlineCapacity = std::string().capacity();
// A released record keeps text storage up to this size for its next use:
// programs build the same short texts again and again (a score line every
// frame), and a record that needed the storage once will likely again. What
// a pool keeps is bounded by this size per record; larger storage is freed.
constexpr std::size_t kKeptCapacity = 128;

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
// The pools, so that their records' destructors run before the registry
// frees the memory.
std::vector<tnStr*> gPools;

[[gnu::noinline]] void addPool() {
  gPools.reserve(gPools.size() + 1);
  auto* pool = static_cast<tnStr*>(allocBlock(kPoolSize * sizeof(tnStr)));
  for (int i = 0; i < kPoolSize; ++i) gFree.append(new (&pool[i]) tnStr{});
  gPools.push_back(pool);
}

// The two list steps of every record's life, inlined into every routine that
// takes or gives back records.
inline tnStr* takeRecord() {
  if (!gFree.head) addPool();
  tnStr* s = gFree.head;
  tnStr* next = s->next;
  gFree.head = next;
  if (next) {
    next->prev = nullptr;
  } else {
    gFree.tail = nullptr;
  }
  gLive.append(s);
  ++activeStrings;
  return s;
}

inline void giveBack(tnStr* s) {
  if (s->shares) {
    --s->shares;
    return;
  }
  if (s->text.capacity() > kKeptCapacity) {
    std::string().swap(s->text);
  } else {
    s->text.clear();
  }
  --activeStrings;
  gLive.unlink(s);
  gFree.append(s);
}

// Fills a record taken from the free list (inline storage, no text) with a
// short text, without the general assignment's bookkeeping.
inline void fillShort(tnStr* s, const char* text, std::size_t n) { s->text.append(text, n); }

// Length of a NUL-terminated text when it fits in a record's inline storage,
// else kInlineCapacity + 1.
inline std::size_t shortLength(const char* text) {
  std::size_t n = 0;
  while (n <= kInlineCapacity && text[n]) ++n;
  return n;
}

// The slow paths of the routines below: they take memory, so they run behind
// the command wrapper (see directAddress in core/registry.h), out of line so
// that the common paths stay short.
tnStr* constSlow(const char* text) { return newString(text ? std::string_view(text) : std::string_view()); }

tnStr* concatSlow(tnStr* a, tnStr* b) {
  if (a->shares) {
    // The left end is held elsewhere too: the join is a new record (b may be
    // a itself, held twice).
    tnStr* joined = newString();
    joined->text.reserve(a->text.size() + b->text.size());
    joined->text.append(a->text).append(b->text);
    giveBack(a);
    giveBack(b);
    return joined;
  }
  a->text.append(b->text);
  releaseString(b);
  return a;
}

tnStr* shareSlow() { return newString(); }

tnStr* loadSlow(tnStr** var) {
  const tnStr* held = *var;
  return held ? newString(held->text) : newString();
}

[[gnu::noinline]] tnStr* constWrapped(const char* text) { return CommandWrapper<&constSlow>::call(text); }

[[gnu::noinline]] tnStr* concatWrapped(tnStr* a, tnStr* b) { return CommandWrapper<&concatSlow>::call(a, b); }

[[gnu::noinline]] tnStr* loadWrapped(tnStr** var) { return CommandWrapper<&loadSlow>::call(var); }

[[gnu::noinline]] tnStr* shareWrapped() { return CommandWrapper<&shareSlow>::call(); }

}  // namespace

tnStr* newString(std::string_view text) {
  tnStr* s = takeRecord();
  // Records in the free list hold no text already (at most spare storage).
  if (!text.empty()) s->text.assign(text.data(), text.size());
  return s;
}

void releaseString(tnStr* s) {
  if (s) giveBack(s);
}

// The string routines that only take, fill and give back records live beside
// the pool, so that its list operations are inlined into them. Compiled code
// calls the first five directly (no wrapper), so each keeps what can fail out
// of its common path.
tnStr* _tnStrConst(const char* text) {
  if (text && gFree.head) {
    const std::size_t n = shortLength(text);
    if (n <= kInlineCapacity) {
      tnStr* s = takeRecord();
      fillShort(s, text, n);
      return s;
    }
  }
  return constWrapped(text);
}

tnStr* _tnStrLoad(tnStr** var) {
  const tnStr* held = *var;
  if (gFree.head && (!held || held->text.size() <= kInlineCapacity)) {
    tnStr* s = takeRecord();
    if (held) fillShort(s, held->text.data(), held->text.size());
    return s;
  }
  return loadWrapped(var);
}

// A command given the variable's shared record may return it unchanged
// (Left with a count past the end): the variable and the value are then two
// holders of one record, which becomes one.
void _tnStrStore(tnStr** var, tnStr* str) {
  tnStr* old = *var;
  *var = str;
  if (old && (old != str || str->shares)) giveBack(old);
}

tnStr* _tnStrShare(tnStr** var) {
  tnStr* held = *var;
  if (held) {
    ++held->shares;
    return held;
  }
  if (gFree.head) return takeRecord();
  return shareWrapped();
}

void _tnStrRelease(tnStr* str) { releaseString(str); }

tnStr* _tnStrConcat(tnStr* a, tnStr* b) {
  const std::size_t n = b->text.size();
  if (a->shares || a->text.size() + n > a->text.capacity()) return concatWrapped(a, b);
  a->text.append(b->text.data(), n);
  giveBack(b);
  return a;
}

std::string takeString(tnStr* s) {
  if (!s) return {};
  std::string text = s->shares ? s->text : std::move(s->text);
  releaseString(s);
  return text;
}

tnStr* ownString(tnStr* s) {
  if (!s->shares) return s;
  tnStr* own = newString(s->text);
  giveBack(s);
  return own;
}

tnStr* cutString(tnStr* s, std::size_t pos, std::size_t n) {
  tnStr* cut = newString(std::string_view(s->text).substr(pos, n));
  giveBack(s);
  return cut;
}

const tnStr* oldestLiveString() { return gLive.head; }

// Every record of the pools is either live (counted in activeStrings) or free.
std::size_t freeStringRecords() { return gPools.size() * kPoolSize - static_cast<std::size_t>(activeStrings); }

std::size_t stringPools() { return gPools.size(); }

void freeAllStrings() {
  while (tnStr* s = gLive.head) {
    s->shares = 0;
    releaseString(s);
  }
  for (tnStr* pool : gPools) {
    for (int i = 0; i < kPoolSize; ++i) pool[i].~tnStr();
    freeBlock(pool);
  }
  gPools.clear();
  gLive = {};
  gFree = {};
  activeStrings = 0;
}

void resetStrings() { freeAllStrings(); }

}  // namespace tarn
