#include "platform/heap_hold.hpp"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace pln {

namespace {

std::mutex holds_mutex;
int holds = 0;

// glibc's largest threshold for mapping a block of its own on 64-bit systems: the one its dynamic
// adjustment reaches after such a block is freed, with twice it as the free heap top it keeps then.
constexpr int kOwnMapping = 32 << 20;
constexpr int kKeptTopAfter = 2 * kOwnMapping;
constexpr int kKeptTopWhileHeld = 1 << 30;
// The smallest freed block after which the allocator looks at its heap's top, and still below the size it maps
// a block of its own for.
constexpr std::size_t kTopTrimmingFree = 64 << 10;

}  // namespace

HeapHold::HeapHold() {
  std::scoped_lock lock(holds_mutex);
  if (holds++ > 0) return;
  mallopt(M_MMAP_THRESHOLD, kOwnMapping);
  mallopt(M_TRIM_THRESHOLD, kKeptTopWhileHeld);
}

HeapHold::~HeapHold() {
  std::scoped_lock lock(holds_mutex);
  if (--holds > 0) return;
  mallopt(M_TRIM_THRESHOLD, kKeptTopAfter);
  malloc_trim(0);
}

void give_back_freed_heap(const std::function<void()>& release) {
  std::scoped_lock lock(holds_mutex);
  if (holds > 0) {  // a job reuses the heap: only what no heap's top holds goes
    if (release) release();
    malloc_trim(0);
    return;
  }
  // A heap hands its free top back when a large block is freed into it, but only past the trim threshold, which
  // after large blocks is kept above what a thread's heap can grow to. For these frees there is none.
  mallopt(M_TRIM_THRESHOLD, 0);
  if (release) release();
  void* volatile block = malloc(kTopTrimmingFree);  // one such free into this thread's own heap
  free(block);
  malloc_trim(0);
  mallopt(M_TRIM_THRESHOLD, kKeptTopAfter);
}

void cap_c_heap_arenas(int arenas) { mallopt(M_ARENA_MAX, arenas); }

}  // namespace pln
