// The phone remote's routes: the three request queues, the four boards, the reader and music remotes, and
// the recent-series cover and open-page images.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "net/http_routes.hpp"
#include "opds/remote_items.hpp"

namespace pln {

struct OpdsContext;

// The remote's rows of the route table (answered without client bookkeeping).
std::vector<HttpRoute> remote_routes(const std::shared_ptr<OpdsContext>& ctx);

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
