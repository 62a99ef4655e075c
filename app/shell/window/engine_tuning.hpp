#pragma once

// The web engine's defaults suit a browser that is always busy; this window mostly waits. These trade a
// little peak script speed and a prompter return of freed memory for fewer wake-ups while it idles.
namespace pln {

// Script compiler settings for the web processes started after this call, and on a machine without a
// GPU no GL in this process (platform/graphics_environment.hpp); called before the toolkit starts. A value
// already in the environment is kept, so it can still be tuned from outside.
void tune_web_engine_environment();

// In a web process, as the extension loads: what the program changed for itself alone is undone.
void restore_web_process_environment();

// This process's allocator hands freed memory back once a second instead of ten times a second, and stops
// polling three seconds after the last thing freed instead of ten. Called
// in the program and, through the web extension, in every web process; a no-op for an engine build
// without that allocator.
void slow_allocator_scavenger();

// The C allocator keeps the pages of what a process freed while a live block sits above them: after
// start-up that is about a sixth of a web process's own memory. This hands free pages back every half
// minute from the main loop, whenever the heap changed since the last time. Called in the program and,
// through the web extension, in every web process.
void trim_c_heap_while_idle();

}  // namespace pln
