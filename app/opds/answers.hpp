// The server's answer shapes: plain text, JSON and images, with headers that are always valid header text.
#pragma once
#include <string>
#include <string_view>

#include "net/http_server.hpp"

namespace pln {

// The header, or "X-Ignore: 1" when the name or value is not valid header text.
HttpHeader header_or_ignore(std::string_view name, std::string_view value);
HttpHeader json_header();  // Content-Type: application/json

HttpResponse opds_text(unsigned status, std::string body);  // text/plain; charset=UTF-8
HttpResponse opds_json(unsigned status, std::string body);
HttpResponse opds_uncached_json(unsigned status, std::string body);  // plus Cache-Control: no-store
HttpResponse opds_not_found();                                       // 404 "Not found"

}  // namespace pln
