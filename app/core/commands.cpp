/*
 * Looks a command up by name, runs its handler and settles the caller's resolver with the result.
 * Async commands run on a worker, the other shapes on the calling thread before dispatch returns.
 * Both paths go through run_handler, which turns exceptions into failures, so a handler that
 * throws still gets its resolver settled.
 */
#include "core/commands.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/base64.hpp"
#include "core/log.hpp"

namespace pln {

std::string_view shape_name(Shape s) {
  switch (s) {
    case Shape::Sync: return "sync";
    case Shape::Async: return "async";
    case Shape::Inline: return "inline";
  }
  return "?";
}

// A name added twice keeps the later shape and handler.
void Registry::add(std::string name, Shape shape, Handler handler) {
  entries_[std::move(name)] = Entry{shape, std::move(handler)};
}

void Registry::add_pending(std::string name, Shape shape, std::vector<ArgSpec> specs) {
  add(std::move(name), shape, [specs = std::move(specs)](Call& c) -> Result<Json> {
    for (const auto& s : specs) TRY(c.args.check(s.key, s.kind, s.optional));
    return fail(std::string(kNotBuilt));
  });
}

const Registry::Entry* Registry::find(std::string_view name) const {
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string, Shape>> Registry::rows() const {
  std::vector<std::pair<std::string, Shape>> out;
  for (const auto& [n, e] : entries_) out.emplace_back(n, e.shape);
  // The map has no stable order. Names are unique, so the shapes never decide.
  std::sort(out.begin(), out.end());
  return out;
}

Json byte_answer(std::string_view bytes) { return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

// The pointer goes into `value` and is good only while that lives unchanged.
const std::vector<std::uint8_t>* answer_bytes(const Json& value) {
  return value.is_binary() ? &value.get_binary() : nullptr;
}

// Bytes are encoded only for a success; a failure goes under "value" whatever it holds.
void put_answer(Json& out, bool ok, const Json& value) {
  out["ok"] = ok;
  if (const auto* bytes = ok ? answer_bytes(value) : nullptr)
    out["bytes"] = base64_encode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  else
    out["value"] = value;
}

namespace {

Result<Json> run_handler(App& app, const std::string& name, const Handler& handler, const Json& args) {
  try {
    Args reader(name, args);
    Call call{app, reader};
    return handler(call);
  } catch (const std::exception& e) {
    logger("app_lib::commands")->error("command {} failed: {}", name, e.what());
    return fail(fmt::format("The command {} failed unexpectedly: {}", name, e.what()));
  } catch (...) {
    logger("app_lib::commands")->error("command {} failed", name);
    return fail(fmt::format("The command {} failed unexpectedly.", name));
  }
}

}  // namespace

bool dispatch_command(App& app, std::string_view name, const Json& args, const Resolver& resolver) {
  // Names of other lengths count as unknown even when registered, so a new command's name must
  // have 7 to 30 characters.
  if (name.size() < 7 || name.size() > 30) return false;
  const Registry::Entry* entry = app.commands().find(name);
  if (!entry) return false;
  std::string owned(name);
  if (entry->shape == Shape::Async) {
    // The task copies the name, arguments, resolver and handler because it may outlive this call's
    // references. The app is held by reference and must outlive the task.
    app.workers().spawn([&app, owned, args, resolver, handler = entry->handler] {
      resolver.settle(run_handler(app, owned, handler, args));
    });
  } else {
    resolver.settle(run_handler(app, owned, entry->handler, args));
  }
  return true;
}

void invoke(App& app, std::string_view name, const Json& args, const Resolver& resolver) {
  if (!dispatch_command(app, name, args, resolver)) resolver.reject(fmt::format("Command {} not found", name));
}

}  // namespace pln
