// volume_cover_info, cover_url_preview, cover_file_preview and set_volume_cover.
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/cover_fetch.hpp"
#include "page_edit/covers.hpp"
#include "page_edit/store.hpp"
#include "pages/page_edit_epoch.hpp"

namespace pln {

// Registers four asynchronous commands that turn call arguments into calls on the cover functions
// and wrap the results as JSON. A handler stops at its first failing TRY, so a bad argument or a
// failed download becomes the command's error. The preview commands return a data URL and leave
// the library alone; set_volume_cover gathers the image first and then hands the whole request to
// put_volume_cover.
void register_cover_commands(Registry& r) {
  r.add("volume_cover_info", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto indices = TRY(c.args.uints("indices"));
    return Json(TRY(read_cover_info(archive_cache(c.app), page_edit_epoch(c.app).value(), path, indices)));
  });
  r.add("cover_url_preview", Shape::Async, [](Call& c) -> Result<Json> {
    auto url = TRY(c.args.string("url"));
    return Json(TRY(make_cover_preview(TRY(fetch_cover_image(url, mangadex_hosts())))));
  });
  r.add("cover_file_preview", Shape::Async, [](Call& c) -> Result<Json> {
    auto file = TRY(c.args.string("file"));
    return Json(TRY(make_cover_preview(TRY(read_cover_file(file)))));
  });
  r.add("set_volume_cover", Shape::Async, [](Call& c) -> Result<Json> {
    CoverRequest req;
    req.series = TRY(c.args.string("path"));
    req.indices = TRY(c.args.uints("indices"));
    auto url = TRY(c.args.opt_string("url"));
    auto file = TRY(c.args.opt_string("file"));
    req.title = TRY(c.args.opt_string("title")).value_or("");
    const auto roots = TRY(library_roots(c.app));
    TRY(check_edit_path(req.series, "", roots));  // before anything is downloaded or read
    // When both are given the url wins and the file is ignored. The source chosen here becomes
    // part of the entry name, so a downloaded PNG gets a name ending in "_mangadex.png".
    if (url) {
      req.image = TRY(fetch_cover_image(*url, mangadex_hosts()));
      req.source = "mangadex";
    } else if (file) {
      req.image = TRY(read_cover_file(*file));
      req.source = "custom";
    } else {
      return fail("No cover to add");
    }
    return Json(TRY(put_volume_cover(page_edit_store(c.app), archive_cache(c.app), req, roots)));
  });
}

}  // namespace pln
