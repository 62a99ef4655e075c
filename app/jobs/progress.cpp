/*
 * Turns a job's progress record into JSON and emits it as an application event, swallowing
 * whatever building or delivering it throws.
 */
#include "jobs/progress.hpp"

#include <nlohmann/json.hpp>

#include "core/app.hpp"

namespace pln {

void to_json(Json& j, const JobProgress& p) { j = Json{{"done", p.done}, {"total", p.total}, {"label", p.label}}; }

Json counted_payload(const JobProgress& p) { return Json(p); }

ProgressSink ProgressSink::event(App& app, std::string name, ProgressPayload payload) {
  // The sink holds the App by reference, so the App must outlive every copy of it; the name is
  // owned by the sink.
  return ProgressSink([&app, name = std::move(name), payload](const JobProgress& p) { app.emit(name, payload(p)); });
}

void ProgressSink::operator()(const JobProgress& progress) const noexcept {
  if (!deliver_) return;
  try {
    deliver_(progress);
  } catch (...) {
    // A progress event that cannot be delivered does not stop the job.
  }
}

void ProgressSink::operator()(std::uint64_t done, std::uint64_t total, std::string_view label) const noexcept {
  try {
    (*this)(JobProgress{done, total, std::string(label), {}});
  } catch (...) {  // the label's copy
  }
}

}  // namespace pln
