// The side commands of the Organize view: candidates, plan completeness and undo.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "organize/commands.hpp"
#include "organize/organize_tools.hpp"

namespace pln {

// Each handler unpacks its arguments through TRY, so the first bad one ends the call with its
// error before any work starts.
void register_tools_commands(Registry& r) {
  r.add("organize_candidates", Shape::Async, [](Call& c) -> Result<Json> {
    auto root = TRY(c.args.string("root"));
    return Json(TRY(organize_candidates(root)));
  });
  r.add("plan_completeness", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto plan = TRY(plan_argument(c));
    return Json(TRY(plan_completeness(path, plan)));
  });
  r.add("undo_organize", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto files = TRY(c.args.strings("files"));
    // The roots come before the undo: when they cannot be had, the call fails here and no file has
    // been touched. The path goes into the refusal text.
    auto roots = TRY(guard_roots(c.app, "Refusing to delete a file outside your library: " + path));
    return Json(TRY(undo_organize(roots, path, files, move_to_trash)));
  });
}

}  // namespace pln
