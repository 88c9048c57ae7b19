#include "graphics/handle_memory.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace tarn {

namespace {

// How many freed objects wait before their memory goes back; a program frees
// far fewer handles than this between using a stale one and making new ones.
constexpr std::size_t kHeldBack = 1024;

struct Quarantine {
  std::mutex mutex;
  void* held[kHeldBack] = {};
  std::size_t next = 0;
  ~Quarantine() {
    for (void* p : held) std::free(p);
  }
};

Quarantine& quarantine() {
  static Quarantine q;
  return q;
}

}  // namespace

void* allocateHandleMemory(std::size_t size) {
  void* memory = std::malloc(size ? size : 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void releaseHandleMemory(void* memory) {
  if (!memory) return;
  Quarantine& q = quarantine();
  std::lock_guard lock(q.mutex);
  std::free(q.held[q.next]);
  q.held[q.next] = memory;
  q.next = (q.next + 1) % kHeldBack;
}

}  // namespace tarn
