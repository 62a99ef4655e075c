// The phone remote's routes: the three request queues, the four boards, the reader and music remotes, and
// the recent-series cover and open-page images.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.hpp"
#include "opds/remote_items.hpp"
#include "platform/http_server.hpp"

namespace pln {

struct OpdsContext;

// The answer when `path` is one of the remote's early routes (answered before client bookkeeping).
std::optional<HttpResponse> remote_route(OpdsContext& ctx, HttpRequest& req, std::string_view method,
                                         std::string_view path);

// Snapshots as the routes serve them: the reader without `path` (top level and in `recent`), the music
// without `path` and non-https `art` (top level, `track` and `upNext`). Null clears.
SharedSnapshot reader_snapshot(Json value);
SharedSnapshot music_snapshot(Json value);
// Removes "path", and "art" unless it is a string starting "https://".
void strip_local_fields(Json& object);

// The first "<key>=" segment of the raw target split at every "?" and "&", as an unsigned decimal; none
// when absent, empty or not a number (later segments are not tried).
std::optional<std::uint64_t> query_number(std::string_view target, char key);

}  // namespace pln
