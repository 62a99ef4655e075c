/*
 * Reads URL text with GLib for normalising and schemes, and with libcurl for parts and redirects.
 * The libcurl functions fill a CurlUrl with set and read it with url_part; both use the handle
 * unchecked, so callers test p first.
 */
#include "platform/url.hpp"

#include <glib.h>

#include "core/ascii.hpp"
#include "platform/curl_library.hpp"

namespace pln {

std::optional<std::string> normalize_url(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  // Percent escapes stay encoded, so a %2F in a path does not become a slash.
  GUri* uri = g_uri_parse(s.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
  if (!uri) return std::nullopt;
  gchar* out = g_uri_to_string(uri);
  std::string result(out);
  g_free(out);
  g_uri_unref(uri);
  return result;
}

std::optional<std::string> url_scheme(std::string_view text) {
  // Unlike the other functions, this one reads up to a zero byte instead of refusing the text.
  std::string s(text.substr(0, text.find('\0')));
  gchar* scheme = g_uri_parse_scheme(s.c_str());
  if (!scheme) return std::nullopt;
  std::string result(scheme);
  g_free(scheme);
  for (char& c : result) c = ascii_lower(c);
  return result;
}

namespace {

// Null when libcurl is missing; every use below then finds no address.
struct CurlUrl {
  // Must stay declared before p, whose initialiser uses it.
  const CurlLibrary* curl = curl_library();
  CURLU* p = curl ? curl->url() : nullptr;
  ~CurlUrl() {
    if (p) curl->url_cleanup(p);
  }
  CURLUcode set(const std::string& text, unsigned flags) const {
    return curl->url_set(p, CURLUPART_URL, text.c_str(), flags);
  }
};

std::optional<std::string> url_part(const CurlUrl& u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (u.curl->url_get(u.p, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  u.curl->free(text);
  return out;
}

}  // namespace

std::optional<UrlParts> url_parts(std::string_view text) {
  CurlUrl u;
  if (!u.p || text.find('\0') != std::string_view::npos ||
      u.set(std::string(text), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  if (url_part(u, CURLUPART_USER) || url_part(u, CURLUPART_PASSWORD)) return std::nullopt;
  auto scheme = url_part(u, CURLUPART_SCHEME);
  auto host = url_part(u, CURLUPART_HOST);
  // Fills in 443 for https without a port. A scheme whose default curl doesn't know yields none,
  // and the URL is then refused.
  auto port = url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(u, CURLUPART_PATH);
  if (!scheme || !host || !port || !path) return std::nullopt;
  return UrlParts{ascii_lower(*scheme), ascii_lower(*host), *port, *path};
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  CurlUrl u;
  constexpr unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  // The order matters: a URL set on a handle that already holds one is resolved against it, so
  // path /a/b with reference c gives /a/c.
  if (!u.p || base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos ||
      u.set(std::string(base), flags) != CURLUE_OK || u.set(std::string(reference), flags) != CURLUE_OK)
    return std::nullopt;
  return url_part(u, CURLUPART_URL);
}

}  // namespace pln
