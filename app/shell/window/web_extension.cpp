// Loaded by WebKit into each of the window's web processes (a web process extension): the engine tuning
// that must happen inside them.
#include "platform/heap_hold.hpp"
#include "shell/window/engine_tuning.hpp"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void* /*extension*/) {
  pln::restore_web_process_environment();
  pln::slow_allocator_scavenger();
  pln::cap_c_heap_arenas(2);
  pln::trim_c_heap_while_idle();
}
