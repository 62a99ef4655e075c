/*
 * Answers the page's two updater commands. A check stores what it found under a number and hands
 * that number out as rid; the install command takes the rid back, stages that update and reports
 * progress. Both share the stored updates and the installing flag under one lock, which is not
 * held during the check or the staging itself.
 */
#include "shell/updater_plugin.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pln {

namespace {

using Pending = Managed<PendingUpdates>;

// Storing a ninth update makes check erase from the front of the map until eight remain; an erased
// rid can no longer be installed.
constexpr std::size_t kKeptHandles = 8;

Result<Json> check(Pending& pending, const UpdaterConfig& config) {
  auto found = TRY(check_for_update(config));
  if (!found) return Json(nullptr);
  auto p = TRY(pending.lock());
  std::uint64_t rid = p->next++;
  // Built before the update is moved into the map, which would leave these fields emptied.
  Json answer{{"rid", rid},
              {"version", found->manifest.version},
              {"currentVersion", found->current_version},
              {"date", found->manifest.date},
              {"body", found->manifest.notes}};
  p->updates.emplace(rid, std::move(*found));
  while (p->updates.size() > kKeptHandles) p->updates.erase(p->updates.begin());
  return answer;
}

Result<Json> download_and_install(Pending& pending, const Args& args, const EmitFn& emit, const UpdaterConfig& config) {
  auto rid = TRY(args.u64("rid"));
  std::optional<AvailableUpdate> update;
  {
    auto p = TRY(pending.lock());
    // Copied, so a later check may erase the entry while this install runs.
    if (auto it = p->updates.find(rid); it != p->updates.end()) update = it->second;
    if (!update) return fail("No update is ready to install.");
    if (p->installing) return fail("An update is already being installed.");
    p->installing = true;
  }
  // Clears the flag on each way out, including the early return inside TRY. It is created after
  // the block above has let go of the lock, since its destructor takes that lock again.
  struct Release {
    Pending& pending;
    ~Release() {
      if (auto p = pending.lock()) (*p)->installing = false;
    }
  } release{pending};
  TRY(download_and_stage(config, *update, [&](const Json& event) {
    // The rid is added to a copy of the event so that the page can tell which install the progress
    // belongs to.
    Json payload = event;
    payload["rid"] = rid;
    emit("updater:progress", payload);
  }));
  return Json(nullptr);
}

}  // namespace

const UpdaterConfig& default_updater_config() {
  static const UpdaterConfig config = build_updater_config();
  return config;
}

Result<Json> call_updater_plugin(Managed<PendingUpdates>& pending, std::string_view name, const Args& args,
                                 const EmitFn& emit, const UpdaterConfig& config) {
  if (name == "plugin:updater|check") return check(pending, config);
  if (name == "plugin:updater|download_and_install") return download_and_install(pending, args, emit, config);
  return fail(fmt::format("Command {} not found", name));
}

}  // namespace pln
