// Freed memory kept in the process while a batch of large images is worked on: a pool that allocates and
// frees the same large buffers page after page (decoded pixels, the encoder's planes) would otherwise have
// the kernel map, zero and unmap many of them again, about a twentieth of the job's processor time.
#pragma once
#include <functional>

namespace pln {

// While any hold lives, freed blocks of up to 32 MiB stay in the heap for reuse instead of going back to
// the system. When the last hold ends, the heap that is no longer used goes back.
class HeapHold {
 public:
  HeapHold();
  ~HeapHold();
  HeapHold(const HeapHold&) = delete;
  HeapHold& operator=(const HeapHold&) = delete;
};

// Freed memory goes back to the system now, with the free top of the calling thread's heap and of each heap
// `release` frees into, which a trim alone leaves in place (tens of MiB a job thread): after a large block
// that is not about to be needed again (a scan's threads each keeping their last large tag), or with what the
// process kept only in case (idle recognition engines). The allocator keeps its thresholds fixed from then on,
// as after a hold.
void give_back_freed_heap(const std::function<void()>& release = {});

// At most `arenas` C allocator arenas, set before any thread starts. In a web process two: its own threads
// allocate through the engine's allocator, and an arena per thread of the libraries it carries mostly holds
// freed memory. In the program and the command line a few: every job thread would otherwise get an arena of
// its own (eight per core), each keeping the free top of its heap, which a trim leaves in place (a music scan's
// large tags: 430 MiB over 15 arenas, 160 over 4).
void cap_c_heap_arenas(int arenas);

}  // namespace pln
