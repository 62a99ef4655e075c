// Work handed to the GTK main loop from any thread, and the emitter that delivers back-end events there.
#pragma once
#include <functional>
#include <string>

#include "core/events.hpp"

namespace pln {

// Runs the job on the main loop, after everything posted before it (answers and events keep their order).
// A job still queued when the loop has ended never runs.
void post_to_main(std::function<void()> job);

// Events emitted from any thread reach the sink on the main loop, in the order they were emitted.
class MainLoopEmitter final : public Emitter {
 public:
  using Sink = std::function<void(const std::string& name, const Json& payload)>;
  // Set once on the main thread before any command runs; events before that are dropped.
  void attach(Sink sink) { sink_ = std::move(sink); }
  void emit(std::string_view name, const Json& payload) override;

 private:
  Sink sink_;  // read on the main loop only
};

}  // namespace pln
