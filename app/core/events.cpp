/*
 * Stores emitted events in order under one mutex and hands out copies, so a reader keeps a stable
 * snapshot while other threads go on emitting. Filtering by name keeps the order of emission.
 */
#include "core/events.hpp"

#include <nlohmann/json.hpp>

namespace pln {

void RecordingEmitter::emit(std::string_view name, const Json& payload) {
  std::lock_guard l(mutex_);
  events_.emplace_back(std::string(name), payload);
}

std::vector<std::pair<std::string, Json>> RecordingEmitter::events() const {
  std::lock_guard l(mutex_);
  return events_;
}

std::vector<Json> RecordingEmitter::payloads(std::string_view name) const {
  std::lock_guard l(mutex_);
  std::vector<Json> out;
  for (const auto& [n, p] : events_)
    if (n == name) out.push_back(p);
  return out;
}

void RecordingEmitter::clear() {
  std::lock_guard l(mutex_);
  events_.clear();
}

}  // namespace pln
