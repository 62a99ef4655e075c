// Listing and opening edit units, and the trim suggestions on their pages.
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/trim.hpp"
#include "page_edit/units.hpp"
#include "pages/page_edit_epoch.hpp"

namespace pln {

namespace {

// A list of records in object or array form; an element the registered check would refuse as "not an
// object" is read here, so its errors are worded as argument errors too.
Result<std::vector<TrimItem>> trim_items_argument(const Call& c) {
  auto raw = TRY(c.args.any("items"));
  auto items = read_trim_items(raw);
  if (!items) return fail(c.args.invalid("items", items.error()));
  return items;
}

}  // namespace

void register_unit_commands(Registry& r) {
  r.add("page_edit_units", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(TRY(list_edit_units(page_edit_epoch(c.app).value(), path)));
  });
  r.add("page_edit_info", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto indices = TRY(c.args.uints("indices"));
    return Json(TRY(edit_unit_info(archive_cache(c.app), page_edit_epoch(c.app).value(), path, indices)));
  });
  r.add("page_trim_suggest", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto indices = TRY(c.args.uints("indices"));
    auto items = TRY(trim_items_argument(c));
    Json out = Json::array();
    for (const auto& s : TRY(trim_suggestions(archive_cache(c.app), path, indices, items))) out.push_back(Json(s));
    return out;
  });
}

}  // namespace pln
