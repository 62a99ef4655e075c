/*
 * Copies of a Resolver share one State, and resolve, reject and the State's destructor all go
 * through finish. The first call there reaches the sink; later ones return false.
 */
#include "core/resolver.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

namespace pln {

struct Resolver::State {
  Sink sink;
  std::atomic<bool> done{false};

  bool finish(bool ok, const Json& value) {
    // Tests and sets in one step, so two racing threads cannot both pass.
    if (done.exchange(true)) return false;
    if (sink) sink(ok, value);
    return true;
  }
  ~State() { finish(false, Json("The command ended without an answer.")); }
};

Resolver::Resolver(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

bool Resolver::resolve(const Json& value) const { return state_->finish(true, value); }
bool Resolver::reject(const std::string& sentence) const { return state_->finish(false, Json(sentence)); }
bool Resolver::settle(const Result<Json>& r) const { return r ? resolve(*r) : reject(r.error()); }
// Can be true before the sink has run, since finish sets the flag first.
bool Resolver::settled() const { return state_->done.load(); }

}  // namespace pln
