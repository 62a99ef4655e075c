// The edit history: undo, discard and the list of edits that keep a backup.
#include <nlohmann/json.hpp>

#include "library/library_guard.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/store.hpp"

namespace pln {

void register_store_commands(Registry& r) {
  r.add("page_edit_history", Shape::Async, [](Call&) -> Result<Json> { return Json(TRY(page_edit_history())); });
  r.add("undo_page_edit", Shape::Async, [](Call& c) -> Result<Json> {
    auto id = TRY(c.args.string("undoId"));
    return Json(TRY(undo_page_edit(id, TRY(library_roots(c.app)))));
  });
  r.add("discard_page_edit", Shape::Async, [](Call& c) -> Result<Json> {
    auto id = TRY(c.args.string("undoId"));
    TRY(discard_page_edit(id));
    return Json(nullptr);
  });
}

}  // namespace pln
