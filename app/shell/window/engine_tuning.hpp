#pragma once

// The web engine's defaults suit a browser that is always busy; this window mostly waits. These trade a
// little peak script speed and a prompter return of freed memory for fewer wake-ups while it idles.
namespace pln {

// Script compiler settings for the web processes started after this call, and no GL probe by GDK on a
// machine without a GPU; called before the toolkit starts. A value already in the environment is kept, so
// it can still be tuned from outside.
void tune_web_engine_environment();

// This process's allocator hands freed memory back once a second instead of ten times a second. Called
// in the program and, through the web extension, in every web process; a no-op for an engine build
// without that allocator.
void slow_allocator_scavenger();

}  // namespace pln
