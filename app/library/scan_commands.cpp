// The scanning and maintenance commands.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/path_within.hpp"
#include "jobs/stop.hpp"
#include "library/commands.hpp"
#include "library/library_guard.hpp"
#include "library/maintenance.hpp"
#include "library/scanning.hpp"
#include "platform/trash.hpp"

namespace pln {

namespace {

// The sink refers to app without owning it, so it must not be used after app is gone.
EventSink app_events(App& app) {
  return [&app](std::string_view name, const Json& payload) { app.emit(name, payload); };
}

// The flag is reached without a lock, and the scan gets a pointer to the shared one, not a copy,
// so a stop requested while it runs can be seen.
const StopFlag* scan_stop(App& app) { return &app.state<ScanStop>().unlocked(); }

// Both path scans come through here and differ only in `shallow`. They report through app events
// and are handed the shared stop flag and the foreground gate.
Result<Json> scan_paths(Call& c, bool shallow) {
  auto root = TRY(c.args.string("root"));
  auto paths = TRY(c.args.strings("paths"));
  return Json(TRY(scan_series_paths_in_pool(root, paths, app_events(c.app), shallow,
                                            {.stop = scan_stop(c.app), .foreground = &foreground_gate(c.app)})));
}

}  // namespace

void register_scan_commands(Registry& r) {
  r.add("library_scan_begin", Shape::Sync, [](Call& c) -> Result<Json> {
    // A stop stays set until it is cleared here. The scan handlers below don't clear it
    // themselves, so this command has to come before a new round of scans.
    c.app.state<ScanStop>().unlocked().clear();
    return Json(nullptr);
  });
  add_stop_command<ScanStop>(r, "library_scan_stop");
  r.add("scan_library", Shape::Async, [](Call& c) -> Result<Json> {
    auto root = TRY(c.args.string("root"));
    return Json(TRY(scan_library_root(root, app_events(c.app), &foreground_gate(c.app))));
  });
  r.add("scan_series_paths", Shape::Async, [](Call& c) { return scan_paths(c, false); });
  r.add("scan_series_paths_shallow", Shape::Async, [](Call& c) { return scan_paths(c, true); });
  r.add("scan_library_stat", Shape::Async, [](Call& c) -> Result<Json> {
    auto root = TRY(c.args.string("root"));
    // Without "only" the option stays empty and is passed on as such.
    auto only = TRY(c.args.opt_strings("only"));
    return Json(TRY(stat_library_folders(root, only, scan_stop(c.app))));
  });
  r.add("scan_series", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto summary = TRY(summarize_series(path, false));
    // A path that yields no summary answers null, which is not an error.
    return summary ? Json(*summary) : Json(nullptr);
  });
  r.add("loose_chapter_series", Shape::Async, [](Call& c) -> Result<Json> {
    auto roots = TRY(c.args.strings("roots"));
    return Json(find_loose_chapter_series(roots));
  });
  r.add("list_subfolders", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(TRY(list_subfolders(path)));
  });
  r.add("library_bytes", Shape::Async, [](Call& c) -> Result<Json> {
    auto root = TRY(c.args.string("root"));
    return Json(TRY(library_bytes(root)));
  });
  r.add("delete_series", Shape::Async, [](Call& c) -> Result<Json> {
    auto given = TRY(c.args.strings("libraryRoots"));
    auto paths = TRY(c.args.strings("paths"));
    // Only the roots the guard knows count: a caller cannot widen the library by naming more.
    const auto guarded = TRY(library_roots(c.app));
    std::vector<std::string> roots;
    // Each given root is compared in its canonical form but passed on as the caller wrote it. With
    // "/lib" guarded, a given "/other" is dropped, and paths are then judged against the remaining
    // roots only.
    for (const auto& root : given)
      for (const auto& real : canonical_roots({root}))
        if (std::ranges::any_of(guarded, [&](const auto& g) { return path_below(real, g).has_value(); }))
          roots.push_back(root);
    // The removal step is handed in as a function, here the one that moves to the trash. If no
    // given root passed the check, delete_series is still called, with an empty list of roots.
    return Json(TRY(delete_series(roots, paths, move_to_trash)));
  });
  r.add("library_insights", Shape::Async, [](Call& c) -> Result<Json> {
    auto root = TRY(c.args.string("root"));
    return Json(TRY(library_insights(root)));
  });
}

}  // namespace pln
