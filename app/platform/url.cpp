#include "platform/url.hpp"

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

}  // namespace pln
