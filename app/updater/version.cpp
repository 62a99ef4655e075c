/*
 * Turns version text into comparable numbers and identifiers, and pulls the version and file
 * claims out of a signature's trusted comment. Parsing is strict and reports bad input as an empty
 * optional, so comparison can rely on well-formed identifiers. The functions share no state, and
 * the signature helpers only read text: checking the signature itself is left to the caller.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace pln {

namespace {

// Accepts plain decimal digits only: "0" passes, while "01", "+1", "1a" and values beyond 64 bits
// give none.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Yields at least one piece and keeps empty ones, so "1..2" gives "1", "", "2" and callers can
// reject the gap. The pieces are views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  // Build metadata goes first because it may itself hold a dash: in "1.2.0+a-b" the dash must not
  // start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    // "1.2.0-" is refused here, since an empty `pre` later means a full release.
    if (pre.empty()) return std::nullopt;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  ReleaseVersion v;
  auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma, v.minor = *mi, v.patch = *pa;
  if (!pre.empty())
    for (auto id : split(pre, '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return std::nullopt;
      if (all_digits(id) && !number(id)) return std::nullopt;  // a leading zero
      v.pre.emplace_back(id);
    }
  return v;
}

int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release is newer than any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    // Without leading zeros the longer number is the larger, so "9" sorts before "10" by length,
    // where plain text order would reverse them. A numeric identifier sorts before one with
    // letters.
    int c = xn && yn   ? cmp(x.size(), y.size()) ? cmp(x.size(), y.size()) : cmp(x, y)
              : xn != yn ? (xn ? -1 : 1)
                       : cmp(x, y);
    if (c) return c;
  }
  // With all shared identifiers equal, the longer list is newer: "rc" comes before "rc.1".
  return cmp(a.pre.size(), b.pre.size());
}

// Text that doesn't parse on either side gives false, so it never counts as an update.
bool is_newer_release(std::string_view candidate, std::string_view current) {
  auto a = parse_release_version(candidate), b = parse_release_version(current);
  return a && b && compare_release_versions(*a, *b) > 0;
}

namespace {

// The one word of the comment that starts with `prefix`, without it; none when there is none or more than one.
std::optional<std::string> signed_word(std::string_view trusted_comment, std::string_view prefix) {
  std::optional<std::string> found;
  for (std::size_t at = 0; at < trusted_comment.size();) {
    // Clamping matters at the last word: npos + 1 would wrap to 0 and restart the scan forever.
    const std::size_t end = std::min(trusted_comment.find_first_of(" \t", at), trusted_comment.size());
    const std::string_view word = trusted_comment.substr(at, end - at);
    if (word.starts_with(prefix)) {
      if (found) return std::nullopt;  // two claims vouch for neither
      found = std::string(word.substr(prefix.size()));
    }
    at = end + 1;
  }
  return found;
}

}  // namespace

// The word is returned as written, so "v1.2.0" keeps its "v".
std::optional<std::string> signed_release_version(std::string_view trusted_comment) {
  auto found = signed_word(trusted_comment, "version:");
  if (found && !parse_release_version(*found)) return std::nullopt;
  return found;
}

std::optional<std::string> signed_release_file(std::string_view trusted_comment) {
  auto found = signed_word(trusted_comment, "file:");
  if (found && found->empty()) return std::nullopt;
  return found;
}

bool release_file_for(std::string_view file, std::string_view platform) {
  // An empty platform matches at every position, so a name like "a-.gz" would otherwise pass.
  if (platform.empty()) return false;
  for (std::size_t at = file.find(platform); at != std::string_view::npos; at = file.find(platform, at + 1)) {
    const std::size_t end = at + platform.size();
    const bool starts = at == 0 || file[at - 1] == '-' || file[at - 1] == '_';
    const bool ends = end == file.size() || file[end] == '-' || file[end] == '.';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace pln
