// Stopping a long job: a flag that a stop command sets from any thread and the job reads between its
// units of work.
#pragma once
#include <atomic>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/commands.hpp"

namespace pln {

class StopFlag {
 public:
  void request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  void clear() noexcept { requested_.store(false, std::memory_order_relaxed); }
  bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
};

// The session's stop flag of one kind of job, a managed state of the App found by its kind: set by the
// kind's stop command, cleared when its next job starts.
template <class Kind>
struct JobStop : StopFlag {};

// The flag of a job of the kind that starts now, cleared; none when the host manages no flag of the kind.
template <class Stop>
StopFlag* begin_job(App& app) {
  auto* held = app.find_state<Stop>();
  if (!held) return nullptr;
  StopFlag& flag = held->unlocked();
  flag.clear();
  return &flag;
}

// Registers the stop command `name` of the kind whose managed flag is `Stop`: it sets the flag and answers
// null.
template <class Stop>
void add_stop_command(Registry& r, std::string name) {
  r.add(std::move(name), Shape::Sync, [](Call& c) -> Result<Json> {
    c.app.state<Stop>().unlocked().request();
    return Json(nullptr);
  });
}

}  // namespace pln
