// Hexadecimal digits.
#pragma once
#include <string>
#include <string_view>

namespace pln {

// Two lower-case digits per byte.
std::string hex_encode(std::string_view bytes);

// The value of one digit of either case; -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace pln
