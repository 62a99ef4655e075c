// A long job's progress: how much of how much is done, and what it is at. A sink is called from any
// worker thread and never throws into the job: an event that cannot be delivered does not stop it.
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
  friend bool operator==(const JobProgress&, const JobProgress&) = default;
};
void to_json(Json& j, const JobProgress& p);

class ProgressSink {
 public:
  ProgressSink() = default;
  template <class F>
  requires std::is_invocable_v<F&, const JobProgress&> ProgressSink(F deliver) : deliver_(std::move(deliver)) {}
  // The front-end event `name` with {"done", "total", "label"}.
  static ProgressSink event(App& app, std::string name);

  void operator()(std::uint64_t done, std::uint64_t total, std::string_view label) const noexcept;
  explicit operator bool() const { return bool(deliver_); }

 private:
  std::function<void(const JobProgress&)> deliver_;
};

}  // namespace pln
