// The saved translations: list, measure, read, correct and delete. The commands that change saved pages
// first drop the cached overlays they make stale, so a page comes back from the history, not the cache.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "translate/commands.hpp"
#include "translate/history/operations.hpp"
#include "translate/page_cache.hpp"

namespace pln {

// `TRY` ends a handler with the error of the step that failed, so the steps after it do not run.
// The handlers rely on this by reading their arguments before they touch the cache or the history.
void register_history_commands(Registry& r) {
  r.add("translation_history_list", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(list_history_series(history_store(c.app))); });
  r.add("translation_history_total", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(all_history_stats(history_store(c.app))); });
  r.add("translation_history_stats", Shape::Async, [](Call& c) -> Result<Json> {
    return Json(series_history_stats(history_store(c.app), TRY(c.args.string("series"))));
  });
  r.add("translation_history_detail", Shape::Async, [](Call& c) -> Result<Json> {
    return Json(history_series_detail(history_store(c.app), TRY(c.args.string("series"))));
  });
  r.add("clear_translation_history", Shape::Async, [](Call& c) -> Result<Json> {
    auto series = TRY(c.args.string("series"));
    // If the deletion then fails, only cached copies are lost and the saved pages can still be
    // found.
    drop_cached_translations(c.app, series);
    TRY(clear_series_history(history_store(c.app), series));
    return Json(nullptr);
  });
  r.add("clear_all_translation_history", Shape::Async, [](Call& c) -> Result<Json> {
    clear_cached_translations(c.app);
    TRY(clear_all_history(history_store(c.app)));
    return Json(nullptr);
  });
  r.add("edit_saved_translation", Shape::Async, [](Call& c) -> Result<Json> {
    SavedPageEdit e;
    e.series = TRY(c.args.string("series"));
    e.chapter = TRY(c.args.string("chapter"));
    e.id.page = TRY(c.args.u64("page"));
    // The same default as `SavedPage::source`, so a caller that names no source language reaches
    // the pages saved under "en".
    e.id.source = TRY(c.args.opt_string("source")).value_or("en");
    e.id.target = TRY(c.args.string("target"));
    e.id.engine = TRY(c.args.string("engine"));
    e.index = TRY(c.args.u64("index"));
    // An absent text stays empty here and takes the correction back; it is not an error.
    e.text = TRY(c.args.opt_string("text"));
    // This comes after the last argument is read, so a malformed call costs no cached pages.
    drop_cached_translations(c.app, e.series);
    return Json(TRY(edit_saved_page(history_store(c.app), e)));
  });
}

}  // namespace pln
