/*
 * Exposes the duplicate-page scan, its cancellation, deletion and page preview as named commands.
 * The handlers here turn arguments into typed values, pass them to the scan or delete functions
 * and convert the answer to JSON. The DedupStop type links the state from manage_dedup_state, the
 * scan's begin_job and cancel_dedup.
 */
#include "optimize/dedup_commands.hpp"
#include "archive/archive_cache.hpp"
#include "core/app.hpp"

#include <nlohmann/json.hpp>

#include "jobs/stop.hpp"
#include "library/library_guard.hpp"
#include "optimize/dedup_delete.hpp"
#include "optimize/dedup_scan.hpp"
#include "page_edit/store.hpp"
#include "platform/system.hpp"

namespace pln {

namespace {

Result<Json> scan_command(Call& c) {
  auto path = TRY(c.args.string("path"));
  DedupOptions options;
  options.exact = TRY(c.args.boolean("exact"));
  options.similar = TRY(c.args.boolean("similar"));
  options.threshold = TRY(c.args.u32("threshold"));
  auto threads = TRY(c.args.opt_u64("threads"));
  options.threads = dedup_pool_size(threads, cpu_count());
  DedupRun run;
  run.stop = begin_job<DedupStop>(c.app);
  run.progress = ProgressSink::event(c.app, "dedup:progress");
  // A cancelled scan is still a success: its result carries cancelled as true.
  return Json(TRY(scan_duplicates(archive_cache(c.app), path, options, run)));
}

// One malformed item rejects the whole list, so no deletion starts from part of a request; an
// empty list is accepted.
Result<std::vector<PageSel>> selections_argument(const Call& c) {
  auto raw = TRY(c.args.any("selections"));
  auto invalid = [&](const std::string& why) { return fail(c.args.invalid("selections", why)); };
  if (!raw.is_array()) return invalid("expected a list of page selections");
  std::vector<PageSel> out;
  for (const auto& item : raw) {
    auto sel = read_page_sel(item);
    if (!sel) return invalid(sel.error());
    out.push_back(std::move(*sel));
  }
  return out;
}

}  // namespace

void manage_dedup_state(App& app) { app.manage<DedupStop>("DedupStop"); }

void register_dedup_commands(Registry& r) {
  r.add("scan_series_duplicates", Shape::Async, scan_command);
  add_stop_command<DedupStop>(r, "cancel_dedup");
  // A page that cannot be deleted comes back as a warning in the result; the command itself fails
  // only on its arguments or the library roots.
  r.add("delete_duplicate_pages", Shape::Async, [](Call& c) -> Result<Json> {
    auto selections = TRY(selections_argument(c));
    auto roots = TRY(library_roots(c.app));
    return Json(delete_duplicate_pages(page_edit_store(c.app), selections, roots, move_to_trash));
  });
  r.add("dedup_page_image", Shape::Async, [](Call& c) -> Result<Json> {
    PageSel page;
    page.chapter_path = TRY(c.args.string("chapterPath"));
    page.entry = TRY(c.args.string("entry"));
    page.in_archive = TRY(c.args.boolean("inArchive"));
    auto roots = TRY(library_roots(c.app));
    return Json(TRY(dedup_page_image(page, roots)));
  });
}

}  // namespace pln
