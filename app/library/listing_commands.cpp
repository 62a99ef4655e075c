// chapter_numbers, chapter_count and series_volumes: the chapter listing as the front end sees it.
#include <nlohmann/json.hpp>

#include "library/chapters.hpp"
#include "library/commands.hpp"
#include "library/folder_list.hpp"
#include "library/listing_cache.hpp"
#include "library/series_volumes.hpp"
#include "platform/file_facts.hpp"

namespace pln {

// In each command TRY passes a failed argument read straight back, before the disk is touched.
void register_listing_commands(Registry& r) {
  r.add("chapter_numbers", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    if (!names_folder(path)) return fail(not_a_folder(path));
    Json out = Json::array();
    // A chapter without a number becomes null instead of being skipped, so array positions still
    // match the list's indexes.
    for (const auto& chapter : *list_chapters(path))
      out.push_back(chapter.number ? Json(*chapter.number) : Json(nullptr));
    return out;
  });
  // Analyses the folder anew rather than asking the listing cache, so every call pays for a full
  // analysis.
  r.add("chapter_count", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    if (!names_folder(path)) return fail(not_a_folder(path));
    return Json(analyze_series(path, true).size());
  });
  r.add("series_volumes", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    // Here a path that names no folder answers null, not an error.
    if (!names_folder(path)) return Json(nullptr);
    auto volumes = series_volumes(path);
    return volumes ? Json(*volumes) : Json(nullptr);
  });
}

}  // namespace pln
