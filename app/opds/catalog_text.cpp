/*
 * Prepares raw names and text for the catalogue. The escaping walks bytes and does not repair
 * broken UTF-8, so its input must already be valid for the feed to be readable. Volume numbers use
 * only the stem and MIME types only the extension, which the path version lower-cases before the
 * shared lookup.
 */
#include "opds/catalog_text.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "library/names.hpp"

namespace pln {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string feed_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&apos;"; continue;
      default: break;
    }
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      // U+FFFE and U+FFFF are EF BF BE and EF BF BF; masking the low bit matches both, and the
      // length test comes before the third byte is read.
      out += kReplacement;
    } else if (u == 0xEF && text.substr(i + 1, 1) == "\xBF" && i + 2 < text.size() &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      out += kReplacement;  // U+FFFE, U+FFFF
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::uint32_t> volume_number_of(const std::filesystem::path& path) {
  if (!path.has_stem()) return std::nullopt;
  std::string stem = path.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
  stem = ascii_lower(stem);
  for (std::size_t at = stem.find("vol"); at != std::string::npos; at = stem.find("vol", at + 3)) {
    // A "vol" inside a longer word does not count: "Revol 2" gives none, "my_vol2" gives 2.
    if (at > 0 && (ascii_alpha(stem[at - 1]) || digit(stem[at - 1]))) continue;
    std::size_t k = at + 3;
    if (stem.compare(k, 3, "ume") == 0) k += 3;
    while (k < stem.size() && (stem[k] == ' ' || stem[k] == '-' || stem[k] == '.' || stem[k] == '_')) ++k;
    std::size_t start = k;
    while (k < stem.size() && digit(stem[k])) ++k;
    if (k == start) continue;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(stem.data() + start, stem.data() + k, n);
    // A number above 4294967295 ends the search with none, whereas a "vol" without digits lets a
    // later one be tried.
    if (ec != std::errc{}) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

std::string book_mime_type(const std::filesystem::path& path) {
  return std::string(book_mime_type_of(lowercase_extension(path)));
}

std::string_view book_mime_type_of(std::string_view ext) {
  if (ext == "epub") return "application/epub+zip";
  if (ext == "cbz") return "application/vnd.comicbook+zip";
  if (ext == "cbr") return "application/vnd.comicbook-rar";
  if (ext == "pdf") return "application/pdf";
  return "application/octet-stream";
}

}  // namespace pln
