// Pages whose difference hash is chosen by the test, and series folders made of them.
#pragma once
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "archive/testing/fixtures.hpp"
#include "image/testing/images.hpp"

namespace pln::dedup_test {

namespace fs = std::filesystem;
using fixtures::TempDir;

// A 90 × 80 gray page of 9 × 8 flat blocks whose difference hash is `bits`: along each row the next
// block is 24 levels lighter where the bit is set, darker where it is not. `mark` changes one pixel, so
// pages of equal hashes can still differ byte for byte.
inline std::string hash_page(std::uint64_t bits, std::uint8_t mark = 0) {
  Image img{90, 80, 3, std::vector<std::uint8_t>(90 * 80 * 3)};
  for (std::uint32_t r = 0; r < 8; ++r) {
    int v[9];
    v[0] = 128;
    for (int x = 0; x < 8; ++x) v[x + 1] = v[x] + ((bits >> (8 * r + x)) & 1 ? 12 : -12);
    for (std::uint32_t y = r * 10; y < r * 10 + 10; ++y)
      for (std::uint32_t x = 0; x < 90; ++x)
        for (int c = 0; c < 3; ++c) img.pixels[(y * 90 + x) * 3 + c] = std::uint8_t(v[x / 10]);
  }
  img.pixels[0] = std::uint8_t(img.pixels[0] + mark);
  return test_images::png(img);
}

inline void put(const fs::path& path, const std::string& bytes) { fixtures::write_file(path, bytes); }

// Hashes far from each other and from the ones the tests flip bits of.
inline std::uint64_t far_hash(unsigned i) {
  std::uint64_t x = 0x9e3779b97f4a7c15ull * (i + 7);
  x ^= x >> 29;
  return x * 0xbf58476d1ce4e5b9ull;
}

}  // namespace pln::dedup_test
