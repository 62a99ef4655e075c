#include "shell/updater_plugin.hpp"

#include <fmt/format.h>
#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace pln {

namespace {

struct Pending {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, AvailableUpdate> updates;  // the last few checks that found one
  std::atomic<bool> installing = false;
};

Pending& pending() {
  static Pending p;
  return p;
}

constexpr std::size_t kKeptHandles = 8;

Result<Json> check(const UpdaterConfig& config) {
  auto found = TRY(check_for_update(config));
  if (!found) return Json(nullptr);
  Pending& p = pending();
  std::lock_guard l(p.mutex);
  std::uint64_t rid = p.next++;
  Json answer{{"rid", rid},
              {"version", found->manifest.version},
              {"currentVersion", found->current_version},
              {"date", found->manifest.date},
              {"body", found->manifest.notes}};
  p.updates.emplace(rid, std::move(*found));
  while (p.updates.size() > kKeptHandles) p.updates.erase(p.updates.begin());
  return answer;
}

Result<Json> download_and_install(const Args& args, const EmitFn& emit, const UpdaterConfig& config) {
  auto rid = TRY(args.u64("rid"));
  Pending& p = pending();
  std::optional<AvailableUpdate> update;
  {
    std::lock_guard l(p.mutex);
    if (auto it = p.updates.find(rid); it != p.updates.end()) update = it->second;
  }
  if (!update) return fail("No update is ready to install.");
  if (p.installing.exchange(true)) return fail("An update is already being installed.");
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{p.installing};
  TRY(download_and_stage(config, *update, [&](const Json& event) {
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

Result<Json> call_updater_plugin(std::string_view name, const Args& args, const EmitFn& emit,
                                 const UpdaterConfig& config) {
  if (name == "plugin:updater|check") return check(config);
  if (name == "plugin:updater|download_and_install") return download_and_install(args, emit, config);
  return fail(fmt::format("Command {} not found", name));
}

}  // namespace pln
