/*
 * Turns each byte into two digits, high half first, so 0x0A becomes "0a".
 */
#include "core/hex.hpp"

namespace pln {

std::string hex_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace pln
