// The command registry and dispatcher: a name maps to one handler of one shape. Handlers read their
// arguments through Args and return the JSON result or the user's sentence; nothing thrown by a handler
// gets past the dispatcher.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/resolver.hpp"
#include "core/result.hpp"

namespace pln {

class App;

enum class Shape { Sync, Async, Inline };
std::string_view shape_name(Shape);

struct Call {
  App& app;
  const Args& args;
};

using Handler = std::function<Result<Json>(Call&)>;

struct ArgSpec {
  std::string key;
  Kind kind;
  bool optional = false;
};

class Registry {
 public:
  void add(std::string name, Shape shape, Handler handler);
  // A command whose area is not built yet: its arguments are read as declared, then it answers
  // "This part of Pagelin is not built yet."
  void add_pending(std::string name, Shape shape, std::vector<ArgSpec> args);

  struct Entry {
    Shape shape;
    Handler handler;
  };
  const Entry* find(std::string_view name) const;
  std::vector<std::pair<std::string, Shape>> rows() const;  // sorted by name

 private:
  std::unordered_map<std::string, Entry> entries_;
};

inline constexpr std::string_view kNotBuilt = "This part of Pagelin is not built yet.";

// A handler's answer of raw bytes (audio): it reaches the front end unchanged, as an ArrayBuffer.
Json byte_answer(std::string_view bytes);
// The bytes of a byte answer; none for any other value.
const std::vector<std::uint8_t>* answer_bytes(const Json& value);
// What both bridges send for one answer: "ok" and "value", or for a byte answer "ok" and "bytes" (base64).
void put_answer(Json& out, bool ok, const Json& value);

// Hands the invocation to its handler; false when no command has that name (the caller rejects).
bool dispatch_command(App& app, std::string_view name, const Json& args, const Resolver& resolver);

// dispatch_command, rejecting unknown names with "Command {name} not found".
void invoke(App& app, std::string_view name, const Json& args, const Resolver& resolver);

}  // namespace pln
