// Events to the front end: a name such as "scan:progress" and a JSON payload, emitted from any thread.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace pln {

class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

// Drops every event (stores and tools that run without a window).
class NullEmitter final : public Emitter {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Keeps every event, for tests.
class RecordingEmitter final : public Emitter {
 public:
  void emit(std::string_view name, const Json& payload) override;
  std::vector<std::pair<std::string, Json>> events() const;
  std::vector<Json> payloads(std::string_view name) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace pln
