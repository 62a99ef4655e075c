#include "shell/window/engine_tuning.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <malloc.h>

#include <cstddef>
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
  // The collector's timers run a collection a few seconds after any allocation, so on an idle Library each
  // spotlight change brought one (25 ms over the collector's threads every half minute). Garbage is still
  // collected when allocation calls for it, and on the way to a hidden window.
  setenv("JSDisableGCTimer", "1", 0);
  // The engine's system memory watch wakes every 5 s for ever and reads four memory files a byte at a time:
  // half the processor time of a hidden window. Each web process still watches its own footprint
  // (the context's memory pressure settings) and the program gives its freed memory back on its own.
  setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  apply_environment(program_graphics_environment(has_gpu_render_node(), getenv));
}

void restore_web_process_environment() { apply_environment(restored_graphics_environment(getenv)); }

void slow_allocator_scavenger() {
  // The allocator's scavenger polls every 100 ms for ten seconds after any activity, and every meter tick
  // is activity: ten wake-ups a second in each process, for ever.
  // After activity it keeps polling until nothing new was freed for the deep-sleep time (10 s), then sleeps
  // until something is: three polls are enough to hand back what was freed, since a page is handed back
  // once it has been unused for 0.3 s.
  constexpr double kPeriod = 1000;
  if (auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds")))
    *period = kPeriod;
  if (auto* sleep = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_deep_sleep_timeout_in_milliseconds")))
    *sleep = 3 * kPeriod;
}

namespace {

struct HeapFigures {
  std::size_t in_use = 0;
  std::size_t mapped = 0;
  std::size_t arena = 0;
  bool operator==(const HeapFigures&) const = default;
};

HeapFigures heap_figures() {
  const struct mallinfo2 m = mallinfo2();
  return {m.uordblks, m.hblkhd, m.arena};
}

}  // namespace

void trim_c_heap_while_idle() {
  // Counted in seconds, so GLib wakes it together with the loop's other such timers.
  g_timeout_add_seconds(
      30,
      [](gpointer) -> gboolean {
        // A trim walks every free block and hands back its pages again, a few milliseconds each time:
        // while nothing was allocated or freed since the last one (a hidden window) there is nothing to give.
        static HeapFigures last;
        if (const HeapFigures now = heap_figures(); now != last) {
          malloc_trim(0);
          last = heap_figures();
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

}  // namespace pln
