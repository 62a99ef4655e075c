/*
 * Turns a reader request into an image response: the query is parsed, its path decoded and
 * checked, then one of three branches produces a page thumbnail, a chapter cover or a full page.
 * Image responses leave the handler with a wildcard allow-origin, which the CORS step then narrows
 * or removes by the request's Origin header, so that step has to run after the handler. The caches
 * belong to the caller; nothing is kept here between requests.
 */
#include "pages/reader_scheme.hpp"

#include <fmt/format.h>
#include <array>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "library/folder_stamp.hpp"
#include "library/listing_cache.hpp"
#include "pages/page_access.hpp"
#include "pages/reader_url.hpp"
#include "pages/thumb_priming.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";

SchemeResponse image_response(std::string content_type, std::string_view cache_control, std::string body) {
  return SchemeResponse{200,
                        {{"Content-Type", std::move(content_type)},
                         {"Cache-Control", std::string(cache_control)},
                         {std::string(kAllowOrigin), "*"}},
                        std::move(body)};
}

SchemeResponse thumbnail_response(std::optional<ThumbImage> thumb) {
  if (!thumb) return not_found_response();
  return image_response(std::move(thumb->content_type), "max-age=86400", std::move(thumb->bytes));
}

// The window's own origin and the same host under http and https.
std::array<std::string, 3> own_origins() {
  const std::string_view host = kAppOrigin.substr(kAppOrigin.find("://") + 3);
  return {std::string(kAppOrigin), fmt::format("http://{}", host), fmt::format("https://{}", host)};
}

}  // namespace

SchemeResponse not_found_response() { return SchemeResponse{404, {}, {}}; }

SchemeResponse handle_reader_request(ThumbCache& thumbs, ArchiveCache& archives, std::string_view uri) {
  const ReaderQuery q = parse_reader_query(uri);
  auto decoded = base64url_decode(q.p);
  // The order matters: *decoded may be read only once decoding has succeeded.
  if (!decoded || !is_valid_utf8(*decoded) || !names_folder(*decoded)) return not_found_response();
  const std::string& path = *decoded;

  // Tested before the series thumbnail, so a query carrying both flags gets the page thumbnail.
  if (q.page_thumb) {
    const std::string key = fmt::format("page|{}|{}|{}|{}", path, q.chapter, q.page, q.version);
    return thumbnail_response(thumbs.make(key, 240, 360, chapter_page_source(archives, path, q.chapter, q.page)));
  }
  if (q.series_thumb)
    return thumbnail_response(thumbs.make(series_thumb_key(path, q.chapter, q.epoch), 360, 540,
                                          chapter_cover_source(archives, path, q.chapter)));

  ChapterList chapters = list_chapters(fs::path(path));
  if (chapters->empty()) return not_found_response();
  // With 3 chapters, c=9 reads index 2. The empty check above keeps size() - 1 from wrapping
  // around.
  const auto& chapter = (*chapters)[std::min<std::uint64_t>(q.chapter, chapters->size() - 1)];
  auto page = chapter_page(archives, chapter, q.page);
  if (!page) return not_found_response();
  return image_response(image_mime(page->page.name), "max-age=600", std::move(page->page.bytes));
}

std::optional<std::string> request_origin(const SchemeRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (!ascii_iequals(name, "Origin")) continue;
    // One unacceptable byte makes the whole header count as absent. Bytes above 0x7F fail whether
    // char is signed or not. Only the first Origin header is looked at.
    for (char c : value)
      if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

void apply_reader_cors(SchemeResponse& response, const std::optional<std::string>& origin) {
  if (!origin) return;
  auto allow = std::find_if(response.headers.begin(), response.headers.end(),
                            [](const auto& h) { return ascii_iequals(h.first, kAllowOrigin); });
  if (allow == response.headers.end()) return;
  for (const auto& own : own_origins())
    if (*origin == own) {
      allow->second = own;
      // Added after the write through allow, because growing the headers may invalidate that
      // iterator.
      response.headers.emplace_back("Vary", "Origin");
      return;
    }
  // Status and body stay as they are; without the header the browser withholds the response from a
  // cross-origin reader.
  response.headers.erase(allow);
}

SchemeResponse answer_reader_request(ThumbCache& thumbs, ArchiveCache& archives, const SchemeRequest& request) {
  SchemeResponse response = handle_reader_request(thumbs, archives, request.uri);
  apply_reader_cors(response, request_origin(request));
  return response;
}

}  // namespace pln
