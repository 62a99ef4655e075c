#include "shell/startup.hpp"

#include <spdlog/spdlog.h>

#include "account/commands.hpp"
#include "archive/archive_cache.hpp"
#include "core/log.hpp"
#include "engines/commands.hpp"
#include "engines/context/store.hpp"
#include "engines/llm/summariser.hpp"
#include "library/commands.hpp"
#include "library/folder_ledger.hpp"
#include "library/library_watcher.hpp"
#include "library/scanning.hpp"
#include "media/commands.hpp"
#include "ocr/commands.hpp"
#include "ocr/recognition_calls.hpp"
#include "opds/commands.hpp"
#include "optimize/commands.hpp"
#include "optimize/dedup_commands.hpp"
#include "organize/commands.hpp"
#include "organize/flow_file_ops.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/store.hpp"
#include "pages/commands.hpp"
#include "pages/opened_series.hpp"
#include "pages/thumb_cache.hpp"
#include "platform/private_folder.hpp"
#include "platform/temp_sweep.hpp"
#include "share/commands.hpp"
#include "shell/commands.hpp"
#include "shell/discord.hpp"
#include "shell/http_plugin.hpp"
#include "shell/keep_awake.hpp"
#include "shell/state.hpp"
#include "shell/sys_stats.hpp"
#include "shell/updater_plugin.hpp"
#include "sources/commands.hpp"
#include "translate/commands.hpp"
#include "translate/history/store.hpp"
#include "translate/page_cache.hpp"

namespace pln {

void manage_states(App& app) {
  // First: every store and rewrite records its temporaries' folders here.
  manage_temp_ledger(app);
  app.manage<LibraryWatcher>("LibraryWatcher");
  app.manage<ScanStop>("ScanStop");
  app.manage<KeepAwake>("KeepAwake");
  app.manage<DiscordPresence>("DiscordPresence");
  app.manage<StatsState>("Stats");
  app.manage<CloseToTray>("CloseToTray");
  app.manage<PendingOpenFiles>("Open files");
  app.manage<HttpRequests>("HttpRequests");
  app.manage<PendingUpdates>("PendingUpdates");
  manage_page_edit_store(app);
  manage_archive_cache(app);
  manage_thumb_cache(app);
  manage_opds_states(app);
  manage_share_state(app);
  manage_media_states(app);
  manage_account_state(app);
  app.manage<OptimizeCancel>("OptimizeCancel");
  // The optimiser's output folders, so undo deletes only what it made; kept past any cache cleaner.
  // Series the reader has listed, so a file opened from the file manager knows whether it may resume.
  if (const auto& data = app.folders().local_data) {
    app.manage<OutputLedger>("OutputLedger", *data / "optimize-outputs.json", temp_ledger(app));
    app.manage<OpenedSeries>("OpenedSeries", *data / "opened-series.json", temp_ledger(app));
  } else {
    app.manage<OutputLedger>("OutputLedger");
    app.manage<OpenedSeries>("OpenedSeries");
  }
  manage_dedup_state(app);
  manage_sources_states(app);
  manage_recognition_calls(app);
  manage_offline_mt(app);
  manage_page_cache(app);
  // Saved page translations and the series' translation notes roam with the user.
  manage_history_store(app);
  manage_context_store(app);
  manage_summariser_runs(app);
}

void init_stores(App& app) {
  archive_cache(app).start_cleaner();
  // Page-edit backups and the epoch must survive a cache cleaner: they live in the local data folder.
  if (const auto& data = app.folders().local_data) open_page_edit_store(page_edit_store(app), *data);
  // A copy or move of a flow that a kill cut short: its hidden leftovers go.
  if (auto work = flow_work_folder(app); !work.empty()) finish_flow_work(work);
  if (const auto& cache = app.folders().cache) thumb_cache(app).init(*cache);
  sweep_offline_mt(app);
  // Temporary files of rewrites a kill cut short, in the folders they were recorded in; a temporary
  // whose writer still runs (another window or command) stays.
  temp_ledger(app).sweep();
}

void register_all_commands(Registry& registry) {
  register_pending_commands(registry);
  register_shell_commands(registry);
  register_system_commands(registry);
  register_library_commands(registry);
  register_pages_commands(registry);
  register_organize_commands(registry);
  register_sources_commands(registry);
  register_ocr_commands(registry);
  register_opds_commands(registry);
  register_share_commands(registry);
  register_account_commands(registry);
  register_optimize_commands(registry);
  register_dedup_commands(registry);
  register_page_edit_commands(registry);
  register_translate_commands(registry);
  register_engine_commands(registry);
  register_media_commands(registry);
}

void make_own_folders(const App& app) {
  for (const auto& folder : {app.folders().local_data, app.folders().roaming, app.folders().cache})
    if (folder)
      if (auto made = make_own_folder(*folder); !made)
        logger("app_lib::setup")->warn("could not make {} private: {}", folder->string(), made.error());
}

void prepare_app(App& app) {
  make_own_folders(app);
  manage_states(app);
  register_all_commands(app.commands());
  init_stores(app);
}

}  // namespace pln
