// The front end's promise for one command: fulfilled or rejected exactly once, from any thread.
// A resolver dropped without an answer rejects, so no promise is left hanging.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

class Resolver {
 public:
  // ok: the value is the result; otherwise it is the rejection (a JSON string).
  using Sink = std::function<void(bool ok, const Json& value)>;

  explicit Resolver(Sink sink);

  bool resolve(const Json& value) const;
  bool reject(const std::string& sentence) const;
  bool settle(const Result<Json>& result) const;
  bool settled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pln
