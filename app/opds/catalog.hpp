// The catalogue's documents: the root navigation feed, one acquisition feed per series (download, cover
// and page-stream links for every volume file) and the JSON list of the volume numbers of each series.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "net/http_routes.hpp"
#include "opds/series_index.hpp"

namespace pln {

std::string navigation_feed_text(const std::vector<SeriesEntry>& index);
// The feed of one series; its volume files as catalogue_books lists them.
std::string series_feed_text(const SeriesEntry& series);
Json volumes_listing(const std::vector<SeriesEntry>& index);

HttpResponse navigation_feed(OpdsContext& ctx);
HttpResponse series_feed(OpdsContext& ctx, std::string_view id);  // id already decoded
// The same on the event thread when they need no index rebuild and no volume listed anew; otherwise the
// rest of the work for a request thread, which starts where the event thread stopped.
HttpQuickAnswer navigation_feed_at_once(OpdsContext& ctx);
HttpQuickAnswer series_feed_at_once(const std::shared_ptr<OpdsContext>& ctx, std::string id);
HttpResponse volumes_answer(OpdsContext& ctx);

}  // namespace pln
