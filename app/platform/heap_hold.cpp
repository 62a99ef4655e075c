#include "platform/heap_hold.hpp"

#include <malloc.h>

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

void give_back_freed_heap() { malloc_trim(0); }

void cap_c_heap_arenas(int arenas) { mallopt(M_ARENA_MAX, arenas); }

}  // namespace pln
