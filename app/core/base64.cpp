/*
 * Converts bytes to base64 text and back in both alphabets. Encoding goes through OpenSSL in
 * chunks, and the URL-safe form is that result with its padding stripped and two characters
 * swapped. Decoding is one shared loop that takes a lookup table and a padding rule, and gives no
 * value at the first departure from canonical form.
 */
#include "core/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace pln {

namespace {

using Table = std::array<std::int8_t, 256>;

constexpr Table decode_table(std::string_view alphabet) {
  Table t{};
  // -1 marks characters outside the alphabet, so a "=" before the trailing padding is refused too.
  t.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<std::uint8_t>(alphabet[i])] = std::int8_t(i);
  return t;
}

constexpr Table kStandard = decode_table("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr Table kUrlSafe = decode_table("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

// `padded`: the length is a multiple of 4 with up to two "=" at the end; else no "=" at all.
std::optional<std::string> decode(std::string_view text, const Table& value, bool padded) {
  std::size_t pad = 0;
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  } else if (text.size() % 4 == 1) {
    // One character beyond whole groups carries 6 bits, too few for a byte.
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text.substr(0, text.size() - pad)) {
    const std::int8_t v = value[static_cast<std::uint8_t>(c)];
    if (v < 0) return std::nullopt;
    // Old bits may shift out of the top, since at most 10 bits are pending at once.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // What is left over is padding bits, all zero: one "=" leaves 2 bits, two leave 4.
  if (padded && bits != static_cast<int>(pad) * 2) return std::nullopt;
  // "QQ==" gives "A" with four zero bits left; "QR==" leaves 0001 and is refused, so no two texts
  // decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  constexpr std::size_t kChunk = 3 * 1024;  // whole groups of three bytes: no padding inside the text
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const std::size_t start = out.size();
    // The extra byte takes the NUL that EVP_EncodeBlock writes after the text, and the resize
    // below drops it: a full chunk needs 4096 + 1.
    out.resize(start + 4 * ((n + 2) / 3) + 1);
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                  reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
    out.resize(start + static_cast<std::size_t>(written));
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) { return decode(text, kStandard, true); }

std::string base64url_encode(std::string_view bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) { return decode(text, kUrlSafe, false); }

std::string data_url(std::string_view mime, std::string_view bytes) {
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

}  // namespace pln
