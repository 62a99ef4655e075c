// The series download and what surrounds it: the download itself, its cancel, and the names a download
// would give. Progress leaves as "suwayomi:progress", "suwayomi:page-skipped" and "suwayomi:covers".
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "jobs/stop.hpp"
#include "library/library_guard.hpp"
#include "library/names.hpp"
#include "organize/commands.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/trash.hpp"
#include "sources/commands.hpp"
#include "sources/download_names.hpp"
#include "sources/mangadex.hpp"
#include "sources/series_download.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

Result<SuwayomiConn> connection(const Call& c) {
  auto base = TRY(c.args.string("baseUrl"));
  auto user = TRY(c.args.string("username"));
  auto password = TRY(c.args.string("password"));
  return suwayomi_conn(base, user, password);
}

// Reads the whole request before the download starts: the first argument that is missing or of the
// wrong type ends the command with its error, with nothing written yet.
Result<DownloadRequest> download_request(const Call& c) {
  DownloadRequest q;
  q.conn = TRY(connection(c));
  q.manga_id = TRY(c.args.i64("mangaId"));
  q.library_root = TRY(c.args.string("libraryRoot"));
  q.series_name = TRY(c.args.string("seriesName"));
  q.plan = TRY(plan_argument(c));
  q.format = TRY(c.args.string("format"));
  q.name_template = TRY(c.args.opt_string("nameTemplate"));
  q.delete_loose = TRY(c.args.boolean("deleteLoose"));
  q.raw = TRY(c.args.boolean("raw"));
  q.chapters_folder = TRY(c.args.boolean("chaptersFolder"));
  q.volumes_in_root = TRY(c.args.boolean("volumesInRoot"));
  // The caller may leave this one out, which counts as false.
  q.force = TRY(c.args.opt_boolean("force")).value_or(false);
  return q;
}

}  // namespace

void manage_download_state(App& app) { app.manage<SeriesDownloadStop>("SeriesDownloadStop"); }

void register_download_commands(Registry& r) {
  r.add("suwayomi_download_series", Shape::Async, [](Call& c) -> Result<Json> {
    // The callbacks below borrow c and mangadex by reference; both live until download_series has
    // returned.
    const DownloadRequest request = TRY(download_request(c));
    const MangaDexClient mangadex = mangadex_client();
    DownloadServices services;
    services.emit = [&](std::string_view name, const Json& payload) { c.app.emit(name, payload); };
    services.covers = [&](const auto& names, const auto& volumes, std::int64_t expected) {
      return resolve_mangadex_covers(mangadex, names, volumes, expected);
    };
    services.cover_image = [&](const std::string& url) { return fetch_volume_cover(mangadex, url); };
    // Called with the series folder. An error from it carries the refusal text with the path,
    // whether the roots could not be had or the folder resolves outside them.
    services.guard = [&](const fs::path& series) -> Status {
      const std::string refusal = "Refusing to write outside your library: " + path_text(series);
      const auto roots = TRY(guard_roots(c.app, refusal));
      if (!resolves_inside_library(roots, series)) return fail(refusal);
      return {};
    };
    // Moves the folder to the trash and does not delete it. It is opened first and the move is
    // given that open entry; a folder that cannot be opened stays where it is, and a failed move
    // is not reported, so the download goes on either way.
    services.remove_folder = [](const fs::path& folder) {
      if (auto held = HeldEntry::open(folder)) (void)move_to_trash(*held);
    };
    // The flag belongs to the app and not to this call, which is how suwayomi_cancel_download, a
    // separate command, can reach a download that is running.
    services.cancel = &c.app.state<SeriesDownloadStop>().unlocked();
    services.temps = temp_ledger(c.app);
    return Json(TRY(download_series(request, services)));
  });
  add_stop_command<SeriesDownloadStop>(r, "suwayomi_cancel_download");
  // Takes the same format, name template and volumesInRoot as the download, since each of them
  // changes the names predicted.
  r.add("redownload_names", Shape::Sync, [](Call& c) -> Result<Json> {
    auto root = TRY(c.args.string("libraryRoot"));
    auto series = TRY(c.args.string("seriesName"));
    auto chapters = TRY(c.args.numbers("chapters"));
    auto volumes = TRY(c.args.uints("volumes"));
    auto format = TRY(c.args.string("format"));
    auto name_template = TRY(c.args.opt_string("nameTemplate"));
    auto in_root = TRY(c.args.boolean("volumesInRoot"));
    return Json(TRY(redownload_names(root, series, chapters, volumes, format, name_template, in_root)));
  });
}

}  // namespace pln
