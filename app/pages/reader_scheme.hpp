// The reader scheme: every page and thumbnail the web view shows is a reader:// URL answered here with
// the image bytes, their type and caching headers. Every failure is the same empty 404.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_cache.hpp"
#include "core/scheme.hpp"
#include "pages/thumb_cache.hpp"

namespace pln {

SchemeResponse not_found_response();

// A page (chapter and page clamped), a page thumbnail ("tp", chapter must exist) or a series thumbnail
// ("t", chapter clamped when read) of the series folder the query names.
SchemeResponse handle_reader_request(ThumbCache& thumbs, ArchiveCache& archives, std::string_view uri);

// The request's Origin header when every byte of it is visible ASCII or a tab.
std::optional<std::string> request_origin(const SchemeRequest& request);

// The program's own origins get themselves back (with Vary: Origin) instead of "*"; any other origin
// loses Access-Control-Allow-Origin. Answers without that header, and requests without an origin, stay.
void apply_reader_cors(SchemeResponse& response, const std::optional<std::string>& origin);

// What the window's reader scheme answers: the request handled, then the origin rule applied.
SchemeResponse answer_reader_request(ThumbCache& thumbs, ArchiveCache& archives, const SchemeRequest& request);

}  // namespace pln
