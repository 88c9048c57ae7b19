#include "basic/str.h"

#include <memory>
#include <vector>

namespace tarn {

std::int32_t activeStrings = 0;

namespace {

constexpr int kPoolSize = 512;

// A doubly linked list with head and tail; records move between the live list
// and the free list in constant time.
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
    s->next = s->prev = nullptr;
  }
};

StrList gLive;
StrList gFree;
std::vector<std::unique_ptr<tnStr[]>> gBlocks;

}  // namespace

tnStr* newString(std::string_view text) {
  if (!gFree.head) {
    gBlocks.push_back(std::make_unique<tnStr[]>(kPoolSize));
    tnStr* block = gBlocks.back().get();
    for (int i = 0; i < kPoolSize; ++i) gFree.append(&block[i]);
  }
  tnStr* s = gFree.head;
  gFree.unlink(s);
  gLive.append(s);
  s->text.assign(text.data(), text.size());
  ++activeStrings;
  return s;
}

void releaseString(tnStr* s) {
  if (!s) return;
  std::string().swap(s->text);
  --activeStrings;
  gLive.unlink(s);
  gFree.append(s);
}

std::string takeString(tnStr* s) {
  if (!s) return {};
  std::string text = std::move(s->text);
  releaseString(s);
  return text;
}

void resetStrings() {
  gLive = {};
  gFree = {};
  gBlocks.clear();
  activeStrings = 0;
}

void freeAllStrings() {
  while (gLive.head) releaseString(gLive.head);
  resetStrings();
}

}  // namespace tarn
