/*
 * Builds the query string of page URLs, parses it back, and maps page names to MIME types. Builder
 * and parser must agree on the keys p, e, c and pg; the parser also takes v, t and tp, which the
 * builder does not write. Parsing has no failure result, so the caller has to check the path.
 */
#include "pages/reader_url.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/base64.hpp"

namespace pln {
namespace {

// An unsigned decimal with an optional leading "+"; anything else, or an overflow, is 0.
std::uint64_t read_number(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = std::uint64_t(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. At n =
    // 1844674407370955161 a final 5 still fits, giving UINT64_MAX, while a final 6 returns 0.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::string reader_url(std::uint64_t epoch, std::string_view series_path, std::uint64_t chapter, std::uint64_t page) {
  std::string url = fmt::format("{}?p={}", kReaderBase, base64url_encode(series_path));
  // Epoch 0 can be left out because the parser defaults to it.
  if (epoch) url += fmt::format("&e={}", epoch);
  url += fmt::format("&c={}&pg={}", chapter, page);
  return url;
}

ReaderQuery parse_reader_query(std::string_view uri) {
  ReaderQuery q;
  const auto mark = uri.find('?');
  std::string_view rest = mark == std::string_view::npos ? std::string_view() : uri.substr(mark + 1);
  while (true) {
    const auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    // Splits at the first "=", so later ones stay in the value; pieces without one are skipped. A
    // repeated key takes its last value, except that tp, once set, stays set. Even an empty t
    // switches the series thumbnail on.
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
      if (key == "p")
        q.p = value;
      else if (key == "v")
        q.version = value;
      else if (key == "e")
        q.epoch = read_number(value);
      else if (key == "c")
        q.chapter = read_number(value);
      else if (key == "pg")
        q.page = read_number(value);
      else if (key == "t")
        q.series_thumb = value.size() != 1 || value[0] != '0';
      else if (key == "tp" && value == "1")
        q.page_thumb = true;
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return q;
}

std::string image_mime(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (auto [ending, type] : {std::pair{".png", "image/png"},
                              {".webp", "image/webp"},
                              {".gif", "image/gif"},
                              {".avif", "image/avif"},
                              {".bmp", "image/bmp"}})
    if (std::string_view(lower).ends_with(ending)) return type;
  return "image/jpeg";
}

}  // namespace pln
