// apply_page_edits: saving the editor's page list, with page_edit:progress once per written page.
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "page_edit/apply.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/store.hpp"

namespace pln {

// The arguments are read before the edit starts, and the first bad one ends the call. An
// unreadable keep list is reported under the argument's own name, and a missing title becomes
// empty text. The library roots are asked for on each call and bound what the edit may write.
void register_apply_command(Registry& r) {
  r.add("apply_page_edits", Shape::Async, [](Call& c) -> Result<Json> {
    ApplyRequest req;
    req.path = TRY(c.args.string("path"));
    req.indices = TRY(c.args.uints("indices"));
    req.sig = TRY(c.args.string("sig"));
    auto keep = read_keep_list(TRY(c.args.any("keep")));
    if (!keep) return fail(c.args.invalid("keep", keep.error()));
    req.keep = std::move(*keep);
    req.title = TRY(c.args.opt_string("title")).value_or("");
    return Json(TRY(apply_page_edits(page_edit_store(c.app), archive_cache(c.app), req, TRY(library_roots(c.app)),
                                     ProgressSink::event(c.app, "page_edit:progress"))));
  });
}

}  // namespace pln
