/*
 * Decides how an answer's body is framed and writes the head that goes before it. The two public
 * functions share no state: `response_head` doesn't ask `answer_chunked`, it writes what the
 * `ResponseFraming` it is given says. The caller therefore has to frame the body the same way as
 * that struct.
 */
#include "net/http_response_head.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/beast/http/status.hpp>
#include <cstdlib>
#include <ctime>

#include "core/ascii.hpp"

namespace pln {

namespace http = boost::beast::http;

namespace {

constexpr std::uint64_t kChunkedFrom = 32768;

// CR or LF inside a name or value would end the line early and turn the rest into another header.
bool header_text_ok(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::string http_date() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the local `tm`, not a shared static one, so concurrent calls don't disturb each other.
  gmtime_r(&now, &tm);
  char out[64];
  std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return out;
}

// The encoding a request's TE header asks for: the one of identity and chunked with the highest non-zero
// weight (the first on a tie); none when it names neither.
std::optional<bool> te_wants_chunked(std::string_view te) {
  std::optional<bool> best;
  double best_q = 0;
  while (!te.empty()) {
    auto comma = te.find(',');
    std::string_view item = te.substr(0, comma);
    te = comma == std::string_view::npos ? std::string_view{} : te.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    double q = 1;
    if (semi != std::string_view::npos) {
      std::string_view params = item.substr(semi + 1);
      auto at = params.find("q=");
      // `atof` needs a terminated string, hence the copy; it stops at the first character that
      // isn't part of the number and gives 0 for none, which rules the item out below.
      if (at != std::string_view::npos) q = std::atof(std::string(params.substr(at + 2)).c_str());
    }
    bool identity = ascii_iequals(name, "identity"), chunked = ascii_iequals(name, "chunked");
    // "identity;q=0.5, chunked" first takes identity at 0.5, then chunked at the default 1, and
    // answers true.
    if ((identity || chunked) && q > 0 && q > best_q) {
      best = chunked;
      best_q = q;
    }
  }
  return best;
}

}  // namespace

bool answer_chunked(std::uint64_t length, unsigned version, std::optional<std::string_view> te) {
  // HTTP/1.0 has no chunked coding, so TE isn't even read.
  if (version < 11) return false;
  bool chunked = length >= kChunkedFrom;
  if (te)
    if (auto wants = te_wants_chunked(*te)) chunked = *wants;
  return chunked;
}

std::string response_head(const HttpResponse& res, const ResponseFraming& f) {
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\nDate: {}\r\n", res.status,
                  std::string_view(http::obsolete_reason(static_cast<http::status>(res.status))), http_date());
  for (const auto& h : res.headers) {
    if (!header_text_ok(h.name) || !header_text_ok(h.value) || h.name.empty()) continue;
    if (f.has_body && (ascii_iequals(h.name, "Content-Length") || ascii_iequals(h.name, "Transfer-Encoding"))) continue;
    head += fmt::format("{}: {}\r\n", h.name, h.value);
  }
  bool length_given = std::any_of(res.headers.begin(), res.headers.end(),
                                  [](const HttpHeader& h) { return ascii_iequals(h.name, "Content-Length"); });
  // Without a length, a client on a kept connection would wait for a body; for HEAD, 0 would
  // misstate the omitted one.
  if (!f.has_body && !f.head_only && !length_given) head += "Content-Length: 0\r\n";
  if (f.has_body) {
    if (f.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else
      head += fmt::format("Content-Length: {}\r\n", f.length);
  }
  // HTTP/1.1 connections persist by default, HTTP/1.0 ones only when told.
  if (!f.keep_alive)
    head += "Connection: close\r\n";
  else if (f.version < 11)
    head += "Connection: keep-alive\r\n";
  head += "\r\n";
  return head;
}

}  // namespace pln
