// Lists of URL patterns that say which addresses a request may reach.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pln {

// URL patterns: scheme, host and port must match, and the path exactly or, for a pattern ending in "*",
// as a prefix.
using HttpScope = std::vector<std::string>;

// False also for a URL that is not http or https, carries a user name, or has an encoded separator or dot
// in its path (a server could read those differently).
bool http_scope_allows(const HttpScope& scope, std::string_view url);

}  // namespace pln
