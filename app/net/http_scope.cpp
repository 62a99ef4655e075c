/*
 * Decides whether a URL falls under a list of patterns by parsing both the same way and comparing
 * them part by part; an empty list allows nothing.
 */
#include "net/http_scope.hpp"

#include <optional>

#include "core/ascii.hpp"
#include "platform/url.hpp"

namespace pln {

namespace {

// The parts that decide the scope, with dot segments resolved.
std::optional<UrlParts> scope_parts(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts) return std::nullopt;
  const std::string low_path = ascii_lower(parts->path);
  for (std::string_view bad : {"%2e", "%2f", "%5c", "\\"})
    if (low_path.find(bad) != std::string::npos) return std::nullopt;
  return parts;
}

}  // namespace

bool http_scope_allows(const HttpScope& scope, std::string_view url) {
  auto got = scope_parts(url);
  if (!got || (got->scheme != "http" && got->scheme != "https")) return false;
  for (const auto& pattern : scope) {
    bool wildcard = pattern.ends_with('*');
    // The prefix need not end at a segment: a pattern path "/v1*" takes "/v10" as well as "/v1/x".
    auto want = scope_parts(wildcard ? std::string_view(pattern).substr(0, pattern.size() - 1) : pattern);
    // A pattern that does not parse is skipped, so it permits nothing and later ones still count.
    if (!want || want->scheme != got->scheme || want->host != got->host || want->port != got->port) continue;
    if (wildcard ? got->path.starts_with(want->path) : got->path == want->path) return true;
  }
  return false;
}

}  // namespace pln
