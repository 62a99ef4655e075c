// The 64-bit FNV-1a hash that names the translation stores' files: short, stable across runs and
// machines, and the same for the same bytes whatever they mean.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace pln {

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Exactly 16 lower-case hexadecimal digits.
inline std::string fnv1a_name(std::string_view bytes) { return fmt::format("{:016x}", fnv1a_64(bytes)); }

}  // namespace pln
