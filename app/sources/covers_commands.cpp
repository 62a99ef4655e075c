// Volume covers from MangaDex: baked into a series' CBZ volumes (progress leaves as "organize:progress"), or
// looked up for the front end to show.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "organize/records.hpp"
#include "organize/volume_covers.hpp"
#include "sources/commands.hpp"
#include "sources/mangadex.hpp"

namespace pln {

void register_covers_commands(Registry& r) {
  r.add("add_volume_covers", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto title = TRY(c.args.string("title"));
    // The volumes rewritten are checked to lie in the series, which is held open from the check on.
    const HeldFolder held = TRY(hold_written(c.app, path));
    const MangaDexClient client = mangadex_client();
    const CoverLookup lookup = [&](const auto& names, const auto& volumes, std::int64_t highest) {
      return resolve_mangadex_covers(client, names, volumes, highest);
    };
    const CoverFetch fetch = [&](const std::string& url) { return fetch_volume_cover(client, url); };
    return Json(TRY(add_volume_covers(temp_ledger(c.app), path, title, lookup, fetch,
                                      ProgressSink::event(c.app, "organize:progress"), &held)));
  });
  // [volume, cover address] pairs for the listed volumes of a series, in no particular order; an error when
  // MangaDex answered nothing at all, so that the caller can tell it from no covers.
  r.add("resolve_volume_covers", Shape::Async, [](Call& c) -> Result<Json> {
    auto name = TRY(c.args.string("seriesName"));
    auto count = TRY(c.args.i64("volCount"));
    auto vols = TRY(c.args.uints("vols"));
    Json pairs = Json::array();
    std::set<std::int64_t> wanted;
    for (auto v : vols)
      if (v <= std::uint64_t(INT64_MAX)) wanted.insert(std::int64_t(v));
    if (wanted.empty()) return pairs;
    for (const auto& [volume, cover] : TRY(lookup_mangadex_covers(mangadex_client(), {name}, wanted, count)))
      pairs.push_back(Json::array({volume, cover.url}));
    return pairs;
  });
}

}  // namespace pln
