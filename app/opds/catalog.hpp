// The catalogue's documents: the root navigation feed, one acquisition feed per series (download, cover
// and page-stream links for every volume file) and the JSON list of the volume numbers of each series.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "opds/series_index.hpp"
#include "platform/http_server.hpp"

namespace pln {

std::string navigation_feed_text(const std::vector<SeriesEntry>& index);
// The feed of one series; its volume files as catalogue_books lists them.
std::string series_feed_text(const SeriesEntry& series);
Json volumes_listing(const std::vector<SeriesEntry>& index);

HttpResponse navigation_feed(OpdsContext& ctx);
HttpResponse series_feed(OpdsContext& ctx, std::string_view id);  // id already decoded
// The same when they need no index rebuild and no volume listed anew; none otherwise.
std::optional<HttpResponse> navigation_feed_at_once(OpdsContext& ctx);
std::optional<HttpResponse> series_feed_at_once(OpdsContext& ctx, std::string_view id);
HttpResponse volumes_answer(OpdsContext& ctx);

}  // namespace pln
