/*
 * Builds the small responses the catalogue routes send. A header that fails the name or value
 * check is replaced whole by a harmless one, so callers can push the result without testing it.
 */
#include "opds/answers.hpp"

namespace pln {

namespace {

bool token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!token_char(c)) return false;
  return true;
}

bool valid_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    // The cast matters where char is signed: byte 0xC3 would be negative, hence below 0x20, and
    // UTF-8 text would be refused. An empty value passes; CR and LF, which would end the header
    // line, do not.
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

}  // namespace

HttpHeader header_or_ignore(std::string_view name, std::string_view value) {
  if (!valid_name(name) || !valid_value(value)) return {"X-Ignore", "1"};
  return {std::string(name), std::string(value)};
}

HttpHeader json_header() { return {"Content-Type", "application/json"}; }

HttpResponse opds_text(unsigned status, std::string body) { return http_text(status, std::move(body)); }

HttpResponse opds_json(unsigned status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back(json_header());
  r.body = std::move(body);
  return r;
}

HttpResponse opds_uncached_json(unsigned status, std::string body) {
  HttpResponse r = opds_json(status, std::move(body));
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

HttpResponse opds_not_found() { return opds_text(404, "Not found"); }

}  // namespace pln
