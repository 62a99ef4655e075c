// series_thumb_urls, chapter_thumb_urls, prime_series_covers, thumb_cache_stats, set_thumb_cache_limit.
#include "pages/commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "pages/page_edit_epoch.hpp"
#include "pages/reader_url.hpp"
#include "pages/thumb_priming.hpp"

namespace pln {
namespace {

// Page 0 stands for the chapter, and the suffix carries the same kThumbVersion as
// series_thumb_key, so a new version changes both the URL and the cache key.
std::string thumb_url(std::uint64_t epoch, const std::string& path, std::uint64_t chapter) {
  return fmt::format("{}&t={}", reader_url(epoch, path, chapter, 0), kThumbVersion);
}

// Megabytes as bytes; from 2^44 MB on the product would not fit, and the limit is the largest value.
std::uint64_t megabytes(std::uint64_t mb) { return mb >= (1ull << 44) ? UINT64_MAX : mb * 1048576; }

}  // namespace

void register_thumb_commands(Registry& r) {
  r.add("series_thumb_urls", Shape::Sync, [](Call& c) -> Result<Json> {
    auto paths = TRY(c.args.strings("paths"));
    // Read once before the loop, so every URL of one answer carries the same epoch.
    const std::uint64_t epoch = page_edit_epoch(c.app).value();
    Json out = Json::array();
    for (const auto& path : paths) out.push_back(thumb_url(epoch, path, 0));
    return out;
  });
  r.add("chapter_thumb_urls", Shape::Sync, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto indices = TRY(c.args.uints("indices"));
    const std::uint64_t epoch = page_edit_epoch(c.app).value();
    Json out = Json::array();
    for (auto index : indices) out.push_back(thumb_url(epoch, path, index));
    return out;
  });
  r.add("prime_series_covers", Shape::Async, [](Call& c) -> Result<Json> {
    auto paths = TRY(c.args.strings("paths"));
    // The epoch is taken before the work starts, so a page edit during priming leaves the
    // remaining covers under the old key. A path that fails is logged there, and the command still
    // answers null.
    prime_series_covers(thumb_cache(c.app), archive_cache(c.app), page_edit_epoch(c.app).value(), paths,
                        &foreground_gate(c.app));
    return Json(nullptr);
  });
  r.add("thumb_cache_stats", Shape::Async, [](Call& c) -> Result<Json> { return Json(thumb_cache(c.app).stats()); });
  r.add("set_thumb_cache_limit", Shape::Inline, [](Call& c) -> Result<Json> {
    auto mb = TRY(c.args.u64("mb"));
    // apply_limit raises small values: 50 MB becomes 52428800 bytes, then the floor of 104857600.
    // The prune it starts runs in the background, so the answer does not wait for it.
    thumb_cache(c.app).apply_limit(megabytes(mb));
    return Json(nullptr);
  });
}

}  // namespace pln
