#include "platform/url.hpp"

#include <curl/curl.h>
#include <glib.h>

#include "core/ascii.hpp"

namespace pln {

std::optional<std::string> normalize_url(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  GUri* uri = g_uri_parse(s.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
  if (!uri) return std::nullopt;
  gchar* out = g_uri_to_string(uri);
  std::string result(out);
  g_free(out);
  g_uri_unref(uri);
  return result;
}

std::optional<std::string> url_scheme(std::string_view text) {
  std::string s(text.substr(0, text.find('\0')));
  gchar* scheme = g_uri_parse_scheme(s.c_str());
  if (!scheme) return std::nullopt;
  std::string result(scheme);
  g_free(scheme);
  for (char& c : result) c = ascii_lower(c);
  return result;
}

namespace {

struct CurlUrl {
  CURLU* p = curl_url();
  ~CurlUrl() { curl_url_cleanup(p); }
};

std::optional<std::string> url_part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::optional<UrlParts> url_parts(std::string_view text) {
  CurlUrl u;
  if (!u.p || text.find('\0') != std::string_view::npos ||
      curl_url_set(u.p, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  if (url_part(u.p, CURLUPART_USER) || url_part(u.p, CURLUPART_PASSWORD)) return std::nullopt;
  auto scheme = url_part(u.p, CURLUPART_SCHEME);
  auto host = url_part(u.p, CURLUPART_HOST);
  auto port = url_part(u.p, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(u.p, CURLUPART_PATH);
  if (!scheme || !host || !port || !path) return std::nullopt;
  return UrlParts{ascii_lower(*scheme), ascii_lower(*host), *port, *path};
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  CurlUrl u;
  constexpr unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  if (!u.p || base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos ||
      curl_url_set(u.p, CURLUPART_URL, std::string(base).c_str(), flags) != CURLUE_OK ||
      curl_url_set(u.p, CURLUPART_URL, std::string(reference).c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  return url_part(u.p, CURLUPART_URL);
}

}  // namespace pln
