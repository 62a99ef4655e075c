#include "pages/reader_url.hpp"

#include <fmt/format.h>
#include <array>

#include "core/ascii.hpp"
#include "pages/page_edit_epoch.hpp"

namespace pln {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[std::uint8_t(kAlphabet[i])] = std::int8_t(i);
  return t;
}
constexpr auto kDecode = decode_table();

// An unsigned decimal with an optional leading "+"; anything else, or an overflow, is 0.
std::uint64_t read_number(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = std::uint64_t(c - '0');
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const std::int8_t v = kDecode[std::uint8_t(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // leftover bits must be zero
  return out;
}

std::string reader_url(std::string_view series_path, std::uint64_t chapter, std::uint64_t page) {
  std::string url = fmt::format("{}?p={}", kReaderBase, base64url_encode(series_path));
  if (const std::uint64_t epoch = page_edit_epoch()) url += fmt::format("&e={}", epoch);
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
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
      if (key == "p")
        q.p = value;
      else if (key == "v")
        q.version = value;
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
