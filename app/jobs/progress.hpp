// A long job's progress: how much of how much is done, what it is at, and for a job of several stages
// which one. A sink is called from any worker thread and never throws into the job: an event that cannot
// be delivered does not stop it. Each event keeps the payload its listeners read: the sink of an event
// is made with that event's payload.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.hpp"

namespace pln {

class App;

struct JobProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string label;
  std::string phase;  // a stage's name ("download", "verify", …); empty for a job of one stage
  friend bool operator==(const JobProgress&, const JobProgress&) = default;
};
// {"done", "total", "label"}: the payload of the jobs of one stage.
void to_json(Json& j, const JobProgress& p);

// An event's payload made from the record.
using ProgressPayload = Json (*)(const JobProgress&);
Json counted_payload(const JobProgress& p);  // as to_json

class ProgressSink {
 public:
  ProgressSink() = default;
  template <class F>
  requires std::is_invocable_v<F&, const JobProgress&> ProgressSink(F deliver) : deliver_(std::move(deliver)) {}
  // The front-end event `name` with the payload `payload` makes.
  static ProgressSink event(App& app, std::string name, ProgressPayload payload = counted_payload);

  void operator()(const JobProgress& progress) const noexcept;
  void operator()(std::uint64_t done, std::uint64_t total, std::string_view label) const noexcept;
  explicit operator bool() const { return bool(deliver_); }

 private:
  std::function<void(const JobProgress&)> deliver_;
};

}  // namespace pln
