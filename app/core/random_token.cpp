/*
 * Draws eight words from std::random_device and hex-encodes four bytes of each, low byte first.
 */
#include "core/random_token.hpp"

#include <random>

#include "core/hex.hpp"

namespace pln {

std::string random_token() {
  std::random_device device;
  std::string bytes;
  for (int i = 0; i < 8; ++i) {
    const auto word = device();
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((word >> (8 * k)) & 0xff);
  }
  return hex_encode(bytes);
}

}  // namespace pln
