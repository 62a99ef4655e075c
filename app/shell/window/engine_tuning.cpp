#include "shell/window/engine_tuning.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <malloc.h>

#include <cstdlib>

#include "platform/graphics_environment.hpp"
#include "platform/system.hpp"

namespace pln {

void tune_web_engine_environment() {
  // The script engine recompiles a function with its optimising compiler after about a thousand runs.
  // Interface code is many small functions run a few times per event, so an idle window with a meter
  // ticking kept that compiler busy for minutes (a third of the idle cost); code that is hot for real
  // (loops over a library's thousands of series) still reaches it within one pass.
  setenv("JSC_thresholdForOptimizeAfterWarmUp", "20000", 0);
  apply_environment(program_graphics_environment(has_gpu_render_node(), getenv));
}

void restore_web_process_environment() { apply_environment(restored_graphics_environment(getenv)); }

void slow_allocator_scavenger() {
  // The allocator's scavenger polls every 100 ms for ten seconds after any activity, and every meter tick
  // is activity: ten wake-ups a second in each process, for ever.
  if (auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"))) *period = 1000;
}

void trim_c_heap_while_idle(void (*release_first)()) {
  // Counted in seconds, so GLib wakes it together with the loop's other such timers.
  g_timeout_add_seconds(
      30,
      [](gpointer release) -> gboolean {
        if (release) reinterpret_cast<void (*)()>(release)();
        malloc_trim(0);
        return G_SOURCE_CONTINUE;
      },
      reinterpret_cast<gpointer>(release_first));
}

}  // namespace pln
