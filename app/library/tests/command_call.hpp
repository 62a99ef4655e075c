// Invoking a command through the registry as the front end does, waiting for its answer.
#pragma once
#include <future>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app.hpp"

namespace pln::test {

struct Outcome {
  bool ok = false;
  Json value;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline Outcome call(App& app, std::string_view name, const Json& args) {
  std::promise<Outcome> answer;
  auto done = answer.get_future();
  invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
  return done.get();
}

}  // namespace pln::test
