// The four routes that serve what a series feed links to: downloads with byte ranges, series and volume
// covers, and single pages for page streaming. Every file is resolved inside its series' volume folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_routes.hpp"
#include "pages/page_access.hpp"

namespace pln {

struct OpdsContext;

// No page or cover larger than this is read into memory: 64 requests could otherwise hold gigabytes.
inline constexpr std::uint64_t kMaxServedEntryBytes = 64ull << 20;

// `rest` is "<series id>/<file name>", both percent-encoded.
std::optional<std::filesystem::path> resolve_book_file(OpdsContext& ctx, std::string_view rest);

// "opds|<path>|<size>|<mtime seconds>", 0 for what cannot be read.
std::string cover_cache_key(const std::filesystem::path& path);
// The first image entry by byte order of the names, through the ZIP reader.
std::optional<PageBytes> zip_cover_bytes(const std::filesystem::path& path);
// The first image entry in archive order, through the reader of the file's archive kind.
std::optional<PageBytes> archive_cover_bytes(const std::filesystem::path& path);

// Each takes the rest of the normalised path after its route prefix.
HttpResponse serve_file_range(OpdsContext& ctx, const HttpRequest& req, std::string_view rest);
HttpResponse serve_series_cover(OpdsContext& ctx, std::string_view rest);
HttpResponse serve_volume_cover(OpdsContext& ctx, std::string_view rest);
HttpResponse serve_pse_page(OpdsContext& ctx, const HttpRequest& req, std::string_view rest);
// The same on the event thread when it needs no index rebuild, no listing and no inflating, on local storage;
// otherwise the rest of the work for a request thread, which goes on with what was found.
HttpQuickAnswer serve_pse_page_at_once(const std::shared_ptr<OpdsContext>& ctx, const HttpRequest& req,
                                       std::string_view rest);

}  // namespace pln
