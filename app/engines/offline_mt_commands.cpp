// The offline model store's commands; the install's progress leaves as "offline-mt:install".
#include <nlohmann/json.hpp>

#include "engines/commands.hpp"
#include "engines/offline_mt/install.hpp"
#include "engines/offline_mt/offline_page.hpp"
#include "engines/offline_mt/offline_worker.hpp"

namespace pln {

namespace {
// The pointer stays the App's; without the managed store the command fails with kOfflineNotReady
// instead of getting null.
Result<OfflineMtState*> store(App& app) {
  if (auto* state = app.find_state<OfflineMt>()) return state;
  return fail(kOfflineNotReady);
}
}  // namespace

void manage_offline_mt(App& app) {
  const auto root = model_store_root(app.folders().local_data);
  // The worker is managed first because the store is given the address of its unlocked(), so the
  // worker must outlive that use.
  auto& worker = app.manage<OfflineWorker>("OfflineWorker", session_worker_setup(root));
  app.manage<OfflineMt>("OfflineMt", root, temp_ledger(app), &worker.unlocked());
  app.manage<LearnedNames>("LearnedNames");
  app.manage<OfflineModelInstallStop>("OfflineModelInstallStop");
}

void sweep_offline_mt(const App& app) {
  // Without a store root there is nothing to sweep.
  if (const auto root = model_store_root(app.folders().local_data)) sweep_model_installs(*root);
}

void register_offline_mt_commands(Registry& r) {
  r.add("offline_mt_status", Shape::Async, [](Call& c) -> Result<Json> {
    auto source = TRY(c.args.string("source"));
    auto target = TRY(c.args.string("target"));
    return Json(TRY(offline_model_status(*TRY(store(c.app)), source, target)));
  });
  r.add("offline_mt_languages", Shape::Async, [](Call& c) -> Result<Json> {
    auto source = TRY(c.args.string("source"));
    // Asks for the state directly rather than through store: without it the answer is an empty
    // list, not an error.
    auto* state = c.app.find_state<OfflineMt>();
    return Json(state ? offline_languages(*state, model_service(), source) : std::vector<LanguageStatus>{});
  });
  r.add("offline_mt_install", Shape::Async, [](Call& c) -> Result<Json> {
    auto source = TRY(c.args.string("source"));
    auto target = TRY(c.args.string("target"));
    // The job begins after both arguments are read, so a missing one starts nothing, but before
    // the store is looked up. The stop command below is registered on the same
    // OfflineModelInstallStop type, which ties it to this flag.
    StopFlag* stop = begin_job<OfflineModelInstallStop>(c.app);
    return Json(
        TRY(install_offline_models(*TRY(store(c.app)), model_service(), source, target,
                                   ProgressSink::event(c.app, "offline-mt:install", install_payload), {}, stop)));
  });
  add_stop_command<OfflineModelInstallStop>(r, "offline_mt_install_stop");
  r.add("offline_mt_remove", Shape::Async, [](Call& c) -> Result<Json> {
    TRY(remove_offline_models(*TRY(store(c.app))));
    return Json(nullptr);
  });
}

}  // namespace pln
