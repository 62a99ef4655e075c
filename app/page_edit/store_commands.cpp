// The edit history: undo, discard and the list of edits that keep a backup.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/store.hpp"

namespace pln {

void register_store_commands(Registry& r) {
  r.add("page_edit_history", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(TRY(page_edit_history(page_edit_store(c.app)))); });
  r.add("undo_page_edit", Shape::Async, [](Call& c) -> Result<Json> {
    auto id = TRY(c.args.string("undoId"));
    return Json(TRY(undo_page_edit(page_edit_store(c.app), id, TRY(library_roots(c.app)))));
  });
  r.add("discard_page_edit", Shape::Async, [](Call& c) -> Result<Json> {
    auto id = TRY(c.args.string("undoId"));
    TRY(discard_page_edit(page_edit_store(c.app), id));
    return Json(nullptr);
  });
}

}  // namespace pln
