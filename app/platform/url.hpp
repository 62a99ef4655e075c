// URL text as the program passes it on.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pln {

// The normalised text of an absolute URL (scheme lower-cased, dot segments resolved, a scheme's default
// port and empty path written in their usual form); none when the text is not an absolute URL.
std::optional<std::string> normalize_url(std::string_view text);

// The URL's scheme, lower-cased; none when the text does not start with one.
std::optional<std::string> url_scheme(std::string_view text);

// An absolute URL as curl will request it: scheme and host lower-cased, the scheme's default port filled
// in, dot segments resolved in the path.
struct UrlParts {
  std::string scheme, host, port, path;
};

// None for text curl does not take as an absolute URL, and for one that carries a user name or password.
std::optional<UrlParts> url_parts(std::string_view text);

// A redirect's Location read against the address that sent it, as curl resolves one; none when it can't.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace pln
