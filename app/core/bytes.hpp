// Fixed-width integers in byte strings, as archive headers, image headers and wire frames store them.
// Readers trust the caller to have checked that the bytes are there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pln {

// The `width`-byte little-endian number at `at` (width at most 8).
constexpr std::uint64_t read_le(std::string_view b, std::size_t at, unsigned width) {
  std::uint64_t v = 0;
  for (unsigned i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
constexpr std::uint16_t read_le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(read_le(b, at, 2));
}
constexpr std::uint32_t read_le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(read_le(b, at, 4));
}
constexpr std::uint64_t read_le64(std::string_view b, std::size_t at) { return read_le(b, at, 8); }

// The `width`-byte big-endian number at `at` (width at most 8).
constexpr std::uint64_t read_be(std::string_view b, std::size_t at, unsigned width) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
constexpr std::uint16_t read_be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(read_be(b, at, 2));
}
constexpr std::uint32_t read_be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(read_be(b, at, 4));
}

// Appends the low `width` bytes of v, least significant first.
inline void append_le(std::string& out, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void append_le16(std::string& out, std::uint16_t v) { append_le(out, v, 2); }
inline void append_le32(std::string& out, std::uint32_t v) { append_le(out, v, 4); }
inline void append_le64(std::string& out, std::uint64_t v) { append_le(out, v, 8); }

// Appends the low `width` bytes of v, most significant first.
inline void append_be(std::string& out, std::uint64_t v, unsigned width) {
  for (unsigned i = width; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void append_be32(std::string& out, std::uint32_t v) { append_be(out, v, 4); }

}  // namespace pln
