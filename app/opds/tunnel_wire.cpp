/*
 * Holds the text rules the tunnel applies at its borders: it splits and checks the relay address,
 * maps a relayed path onto the local server, and tests headers in both directions. The functions
 * share no state and work on their arguments alone, reporting bad input through an empty optional,
 * a failed result or false. A relayed path goes through resolve_local_url first, which validates
 * and normalises it, and request_target_of then cuts the request line's target out of that URL.
 */
#include "opds/tunnel_wire.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "core/ascii.hpp"
#include "core/percent.hpp"
#include "core/unicode_space.hpp"

namespace pln {

namespace {

// std::all_of is true for an empty range, so emptiness is tested apart.
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), ascii_digit); }

bool is_ipv4_text(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return ascii_digit(c) || c == '.'; });
}

// The code point sets a browser percent-encodes in each part of a URL.
enum class Part { Path, Query, Fragment };

bool must_escape(char32_t c, Part part) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (c) {
    case ' ':
    case '"':
    case '<':
    case '>': return true;
    case '#': return part != Part::Fragment;
    case '`': return part != Part::Query;
    case '\'': return part == Part::Query;
    case '?':
    case '{':
    case '}': return part == Part::Path;
    // '%' ends up here, so an escape already in the path stays as it is: "%20" doesn't turn into
    // "%2520".
    default: return false;
  }
}

// Appends the code point that starts `text` (length `len`), escaped when its part asks for it.
void put_code_point(std::string& out, std::string_view text, std::size_t len, char32_t c, Part part) {
  if (!must_escape(c, part)) {
    out.append(text.substr(0, len));
    return;
  }
  out += percent_encode(text.substr(0, len), "");
}

// Escapes are kept undecoded in the segment buffer, so the escaped spellings of a dot must be
// recognised here, or "%2e%2e" would pass as an ordinary name.
bool single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// "http://host[:port]" with the default port dropped; none for anything else.
std::optional<std::string> http_origin(std::string_view base) {
  constexpr std::string_view scheme = "http://";
  if (base.size() <= scheme.size() || !ascii_iequals(base.substr(0, scheme.size()), scheme)) return std::nullopt;
  std::string_view authority = base.substr(scheme.size());
  // The base must be a bare origin: even a trailing "/" is refused.
  if (authority.find_first_of("/?#@\\ ") != std::string_view::npos) return std::nullopt;
  auto colon = authority.rfind(':');
  std::string_view host = authority, port;
  // A ']' after the last colon means the colon belongs to an IPv6 address: "[::1]" has no port,
  // while "[::1]:8080" splits at the colon after the bracket.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  std::string origin = "http://" + ascii_lower(host);
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    if (value != 80) origin += ':' + std::to_string(value);
  }
  return origin;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  // The prefix alone would also admit a host name such as "127.example", hence the second test.
  // IPv6 is compared without brackets, the form parse_relay_url stores.
  return ascii_iequals(host, "localhost") || host == "::1" || (host.starts_with("127.") && is_ipv4_text(host));
}

Result<RelayAddress> parse_relay_url(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return fail("the relay address holds white space");
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return fail("the relay address is not a ws:// or wss:// URL");
  RelayAddress a;
  std::string scheme = ascii_lower(url.substr(0, sep));
  if (scheme == "wss")
    a.secure = true;
  else if (scheme == "ws")
    a.secure = false;
  else
    return fail("the relay address is not a ws:// or wss:// URL");
  std::string_view rest = url.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return fail("the relay address must not carry a user name");
  std::string_view host = authority, port;
  // Brackets are removed for storage: "[::1]:9000" gives host "::1" and port "9000". Only a port
  // may follow the closing bracket.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("the relay address has a malformed host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return fail("the relay address has a malformed host");
    if (!after.empty()) port = after.substr(1);
    a.host_is_ip = true;
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so an IPv6 address without brackets leaves further colons in the
    // port and fails the digit check.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("the relay address has no host");
  a.host = ascii_lower(host);
  a.host_is_ip = a.host_is_ip || is_ipv4_text(a.host);
  if (port.empty()) {
    a.port = a.secure ? "443" : "80";
  } else {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (!all_digits(port) || ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535)
      return fail("the relay address has a malformed port");
    // Written back from the number, so leading zeros vanish: "0443" becomes "443".
    a.port = std::to_string(value);
  }
  // A fragment is never sent to a server. What remains may be empty or start with '?', so "?a=1"
  // becomes "/?a=1" below.
  tail = tail.substr(0, tail.find('#'));
  a.target = tail.starts_with('/') ? std::string(tail) : "/" + std::string(tail);
  if (!a.secure && !is_loopback_host(a.host)) return fail("the relay address must use wss://");
  return a;
}

std::optional<std::string> resolve_local_url(std::string_view local_base, std::string_view path) {
  if (path.size() < 5 || !path.starts_with("/opds")) return std::nullopt;
  // Checks the whole path, query and fragment included, before anything is built, so the later
  // loops can rely on well-formed UTF-8.
  for (std::size_t i = 0; i < path.size();) {
    std::size_t len = 0;
    char32_t c = next_code_point(path.substr(i), len);
    // A non-ASCII character takes at least two bytes in UTF-8, so a high byte of length 1 is
    // malformed.
    if (static_cast<unsigned char>(path[i]) >= 0x80 && len == 1) return std::nullopt;  // not UTF-8
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_white_space(c) || c == '@' || c == '\\') return std::nullopt;
    i += len;
  }
  auto origin = http_origin(local_base);
  if (!origin) return std::nullopt;

  // The path after its leading "/": segments with "." and ".." resolved, then the query and fragment.
  std::vector<std::string> segments;
  std::string buffer;
  std::optional<std::string> query, fragment;
  std::size_t i = 1;
  // Runs once more when i reaches the end, to flush the last segment.
  for (;;) {
    const bool end = i >= path.size();
    const char c = end ? '\0' : path[i];
    if (end || c == '/' || c == '?' || c == '#') {
      if (double_dot(buffer)) {
        // With nothing left to remove, ".." stays at the root.
        if (!segments.empty()) segments.pop_back();
        // A dot segment in last place leaves an empty segment, which keeps the trailing slash:
        // "/opds/a/.." becomes "/opds/", but "/opds/a/../b" becomes "/opds/b".
        if (c != '/') segments.emplace_back();
      } else if (single_dot(buffer)) {
        if (c != '/') segments.emplace_back();
      } else {
        // Empty segments are kept, so "/opds//a" retains both slashes.
        segments.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
      ++i;
      if (c == '/') continue;
      std::string* out = nullptr;
      Part part = Part::Query;
      if (c == '?') {
        // Set even when nothing follows, so a bare trailing '?' survives in the URL.
        query.emplace();
        out = &*query;
      } else {
        fragment.emplace();
        out = &*fragment;
        part = Part::Fragment;
      }
      while (i < path.size()) {
        // Only the first '#' starts the fragment; later ones are part of its text.
        if (part == Part::Query && path[i] == '#') {
          fragment.emplace();
          out = &*fragment;
          part = Part::Fragment;
          ++i;
          continue;
        }
        std::size_t len = 0;
        char32_t cp = next_code_point(path.substr(i), len);
        put_code_point(*out, path.substr(i), len, cp, part);
        i += len;
      }
      break;
    }
    std::size_t len = 0;
    char32_t cp = next_code_point(path.substr(i), len);
    put_code_point(buffer, path.substr(i), len, cp, Part::Path);
    i += len;
  }
  std::string url = *origin;
  for (const auto& s : segments) url += '/' + s;
  if (segments.empty()) url += '/';
  if (query) url += '?' + *query;
  if (fragment) url += '#' + *fragment;
  return url;
}

std::string request_target_of(std::string_view url) {
  auto scheme = url.find("://");
  std::size_t from = scheme == std::string_view::npos ? 0 : url.find('/', scheme + 3);
  if (from == std::string_view::npos) return "/";
  std::string_view target = url.substr(from);
  return std::string(target.substr(0, target.find('#')));
}

std::string relay_id_field(std::string_view id) {
  // The field is exactly 16 bytes, so body bytes start at a fixed offset in each binary frame:
  // "abc" is padded with thirteen '0' characters, and a longer id is cut.
  std::string field(id.substr(0, 16));
  field.resize(16, '0');
  return field;
}

bool is_http_token(std::string_view text) {
  // Without this an empty name would pass the loop. On false, local_request replaces a method with
  // GET but fails the request for a header name.
  if (text.empty()) return false;
  for (char c : text) {
    if (ascii_alnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_header_value_allowed(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    // Refuses CR and LF, which would end the header line early; bytes from 0x80 up are allowed.
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

bool is_framing_header(std::string_view name) {
  // local_request drops these because they describe the relay's side of the exchange;
  // prepare_payload sets the length anew from the decoded body.
  for (std::string_view n :
       {"connection", "keep-alive", "transfer-encoding", "content-length", "te", "trailer", "upgrade", "expect"})
    if (ascii_iequals(name, n)) return true;
  return name.size() >= 6 && ascii_iequals(name.substr(0, 6), "proxy-");
}

bool is_relayable_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    // Stricter than is_header_value_allowed: bytes from 0x80 up fail as well, and head_frame then
    // leaves that header out of its JSON.
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::chrono::milliseconds next_backoff(std::chrono::milliseconds current, std::chrono::milliseconds cap) {
  // With a cap of 30 s, 8 s becomes 16 s, and 16 s becomes 30 s, not 32. The session calls this
  // after a wait, so the first wait uses the starting value unchanged.
  return std::min(current * 2, cap);
}

}  // namespace pln
