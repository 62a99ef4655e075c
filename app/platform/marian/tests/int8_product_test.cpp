// The int8 products are exact: they equal plain integer sums for every shape the translator uses (one row
// for the decoder, many for the encoder, widths that are no multiple of the vector size).
#include <gtest/gtest.h>

#include <random>

#include "platform/marian/int8_product.hpp"

namespace pln::marian {
namespace {

TEST(MarianInt8Product, EqualsExactIntegerSums) {
  ASSERT_TRUE(int8_products_available());
  std::mt19937 rng(7);
  struct Shape {
    std::int64_t m, k, n;
  };
  for (auto [m, k, n] : {Shape{1, 64, 128}, Shape{7, 64, 64}, Shape{3, 13, 5}, Shape{1, 256, 8}}) {
    std::vector<std::uint8_t> a(std::size_t(m * k));
    std::vector<std::int8_t> b(std::size_t(k * n));  // n rows of k
    for (auto& v : a) v = std::uint8_t(rng() % 255);
    for (auto& v : b) v = std::int8_t(int(rng() % 255) - 127);
    std::vector<std::int32_t> c(std::size_t(m * n), -1);
    int8_product(a.data(), m, Int8Matrix{b.data(), k, n}, c.data());
    for (std::int64_t r = 0; r < m; ++r)
      for (std::int64_t j = 0; j < n; ++j) {
        std::int32_t want = 0;
        for (std::int64_t i = 0; i < k; ++i)
          want += std::int32_t(a[std::size_t(r * k + i)]) * b[std::size_t(j * k + i)];
        ASSERT_EQ(c[std::size_t(r * n + j)], want) << m << "x" << k << "x" << n << " at " << r << "," << j;
      }
  }
}

}  // namespace
}  // namespace pln::marian
