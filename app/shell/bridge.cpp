/*
 * Takes each message through a fixed row of checks (token, size, JSON, fields, id) and then gives
 * the command to route_command with a resolver that turns its outcome into the JSON answer. A
 * failed check replies and returns at once, so the reply comes either from that check or from the
 * resolver. The way back to the page is a script text for each event, built from the listeners
 * registered for its name. reset() has to run between two documents, because both the used ids and
 * the listeners belong to one document.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>

#include "core/hex.hpp"
#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "ocr/recognition_calls.hpp"

namespace pln {

// page_bridge.js, compiled in at build time (see CMakeLists.txt).
std::string_view page_bridge_source();

namespace {

constexpr std::string_view kRefused = "The command channel answers only the program's own window.";
constexpr std::string_view kMalformed = "The command message is malformed.";
constexpr std::string_view kTooLarge = "The command message is too large.";

std::string answer(bool ok, const Json& value) {
  Json out = Json::object();
  put_answer(out, ok, value);
  return json_text(out);
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at every position and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Bridge::Bridge(App& app, WindowControl& window, Capabilities granted, std::string token)
    : app_(app), window_(window), granted_(std::move(granted)), token_(std::move(token)) {}

// Gathers the differences of all characters instead of stopping at the first, so the time taken
// does not tell how much of a guess was right. An empty own token matches nothing, not even an
// empty one.
bool Bridge::from_page(std::string_view token) const {
  if (token.size() != token_.size() || token_.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ token_[i]);
  return diff == 0;
}

void Bridge::receive(std::string_view message, Reply reply) {
  auto log = logger("app_lib::bridge");
  auto newline = message.find('\n');
  if (newline == std::string_view::npos || !from_page(message.substr(0, newline))) {
    log->warn("refused a command message from outside the program's own top frame");
    reply(answer(false, kRefused));
    return;
  }
  std::string_view body = message.substr(newline + 1);
  // The limit counts the JSON alone, without the token line, and a body of exactly the limit
  // passes. It is tested before parsing, so an oversized text costs no parse.
  if (body.size() > kMaxMessageBytes) {
    log->warn("refused a command message of {} bytes", body.size());
    reply(answer(false, kTooLarge));
    return;
  }
  auto strict = parse_json_unique_keys(body);
  if (strict.fault == JsonFault::RepeatedKey) {
    reply(answer(false, repeated_key_sentence(strict.key)));
    return;
  }
  const Json& parsed = strict.value;
  // A value that is not an object has no fields, so a bare number or array ends up refused as
  // malformed below.
  auto field = [&](const char* key) -> const Json* {
    if (!parsed.is_object()) return nullptr;
    auto it = parsed.find(key);
    return it == parsed.end() ? nullptr : &*it;
  };
  // The id must be a whole number from 1 up: -1 and 1.0 are not unsigned, and 0 is what
  // used_below_ holds before any id is used. Missing args become an empty object later, but an
  // explicit null is refused.
  const Json *id = field("id"), *cmd = field("cmd"), *args = field("args");
  if (!id || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0 || !cmd || !cmd->is_string() ||
      (args && !args->is_object())) {
    log->warn("refused a malformed command message");
    reply(answer(false, kMalformed));
    return;
  }
  std::uint64_t n = id->get<std::uint64_t>();
  // The id is spent only once the message is well formed, and it stays spent if the command itself
  // is refused.
  if (!take_id(n)) {
    reply(answer(false, fmt::format("The command id {} was already used.", n)));
    return;
  }
  PluginHost host{app_, window_, listeners_};
  // The resolver captures this name by value, which copies the string; its answer may come after
  // the parsed message is gone.
  const std::string& name = cmd->get_ref<const std::string&>();
  // Names and times only: arguments may carry passwords and tokens.
  Resolver done(
      [reply = std::move(reply), log, name, start = std::chrono::steady_clock::now()](bool ok, const Json& value) {
        if (log->should_log(spdlog::level::debug))
          log->debug("{} {} in {:.1f} ms", name, ok ? "answered" : "refused",
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        reply(answer(ok, value));
      });
  route_command(host, granted_, name, args ? *args : Json::object(), std::move(done));
}

// Ids may arrive out of order. With used_below_ at 3, id 5 waits in the set; when 4 comes, the
// loop moves used_below_ to 5 and empties the set. A second 5 is refused in either state, by the
// failed insert or by the comparison.
bool Bridge::take_id(std::uint64_t id) {
  std::lock_guard l(mutex_);
  if (id <= used_below_ || !used_above_.insert(id).second) return false;
  while (!used_above_.empty() && *used_above_.begin() == used_below_ + 1) {
    used_below_ = *used_above_.begin();
    used_above_.erase(used_above_.begin());
  }
  return true;
}

void Bridge::reset() {
  {
    std::lock_guard l(mutex_);
    // Without this the new document's first message, id 1, would be refused as already used.
    used_below_ = 0;
    used_above_.clear();
  }
  listeners_.clear();
  // Nobody is left to take the answers of the recognitions the old document asked for.
  stop_recognitions(app_);
}

std::optional<std::string> Bridge::event_script(std::string_view name, const Json& payload) const {
  auto ids = listeners_.handlers(name);
  if (ids.empty()) return std::nullopt;
  // Both arguments are JSON texts placed directly as script literals, so the payload needs no
  // further quoting.
  return fmt::format("window.__PAGELIN_INTERNALS__.__deliver({},{});", json_text(Json(ids)),
                     json_text(Json{{"event", name}, {"payload", payload}}));
}

std::string Bridge::page_script(std::string_view origin, bool test_hooks) const {
  std::string script(page_bridge_source());
  replace_all(script, "@ORIGIN@", origin);
  replace_all(script, "@TOKEN@", token_);
  // The page gets the same limit that receive() enforces, so the two cannot drift apart.
  replace_all(script, "@LIMIT@", std::to_string(kMaxMessageBytes));
  replace_all(script, "@TEST@", test_hooks ? "true" : "false");
  return script;
}

}  // namespace pln
