#include "jobs/progress.hpp"

#include <nlohmann/json.hpp>

#include "core/app.hpp"

namespace pln {

void to_json(Json& j, const JobProgress& p) { j = Json{{"done", p.done}, {"total", p.total}, {"label", p.label}}; }

ProgressSink ProgressSink::event(App& app, std::string name) {
  return ProgressSink([&app, name = std::move(name)](const JobProgress& p) { app.emit(name, Json(p)); });
}

void ProgressSink::operator()(std::uint64_t done, std::uint64_t total, std::string_view label) const noexcept {
  if (!deliver_) return;
  try {
    deliver_(JobProgress{done, total, std::string(label)});
  } catch (...) {
    // A progress event that cannot be delivered does not stop the job.
  }
}

}  // namespace pln
