/*
 * Turns raw segments and query values of a request target into text and numbers.
 */
#include "opds/paths.hpp"

#include <charconv>

#include "core/percent.hpp"
#include "core/utf8.hpp"

namespace pln {

std::string decode_path_segment(std::string_view text) {
  return lossy_utf8(*percent_decode(text, {.plus_is_space = true, .keep_broken = true}));
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  // from_chars takes no leading plus, so one is dropped here: "+7" gives 7, while "+" and "++7"
  // give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace pln
