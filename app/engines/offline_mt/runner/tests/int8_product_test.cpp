// The int8 products are exact: they equal plain integer sums for every shape the translator uses (one row
// for the decoder, many for the encoder, widths that are no multiple of the vector size), through the
// library and through the few-row kernel.
#include <gtest/gtest.h>

#include <random>

#include "engines/offline_mt/runner/int8_product.hpp"

namespace pln::marian {
namespace {

TEST(MarianInt8Product, EqualsExactIntegerSums) {
  ASSERT_TRUE(int8_products_available());
  std::mt19937 rng(7);
  struct Shape {
    std::int64_t m, k, n;
  };
  const Shape shapes[] = {{1, 64, 128}, {7, 64, 64}, {3, 13, 5}, {1, 256, 8}, {4, 30, 17}, {2, 512, 9}, {13, 40, 11}};
  // Full-range weights need the exactness split; weights within ±64 take the single product.
  for (int limit : {127, 64})
    for (bool panels : {false, true})
      for (auto [m, k, n] : shapes) {
        std::vector<std::uint8_t> a(std::size_t(m * k));
        std::vector<std::int8_t> b(std::size_t(k * n));  // n rows of k
        for (auto& v : a) v = std::uint8_t(rng() % 256);
        for (auto& v : b) v = std::int8_t(int(rng() % unsigned(2 * limit + 1)) - limit);
        Int8Matrix matrix = int8_matrix(b.data(), k, n);
        if (panels) add_panels(matrix);
        std::vector<std::int32_t> c(std::size_t(m * n), -1);
        int8_product(a.data(), m, matrix, c.data());
        for (std::int64_t r = 0; r < m; ++r)
          for (std::int64_t j = 0; j < n; ++j) {
            std::int32_t want = 0;
            for (std::int64_t i = 0; i < k; ++i)
              want += std::int32_t(a[std::size_t(r * k + i)]) * b[std::size_t(j * k + i)];
            ASSERT_EQ(c[std::size_t(r * n + j)], want) << m << "x" << k << "x" << n << " limit " << limit
                                                       << (panels ? " panels" : "") << " at " << r << "," << j;
          }
      }
}

// A matrix takes the single product only when none of its neighbouring pairs can saturate 16 bits, at
// either pair alignment; the input's largest value makes every pair sum as large as it can.
TEST(MarianInt8Product, PairsAtTheSaturationBound) {
  ASSERT_TRUE(int8_products_available());
  struct Case {
    const char* what;
    std::int8_t first, second;
    std::int64_t at;  // index of the pair's first value
    bool fits;
  };
  const Case cases[] = {
      {"at the bound", 64, 64, 0, true},
      {"at the bound, negative", -127, -1, 2, true},
      {"one over", 127, 2, 0, false},
      {"one over, negative", -64, -65, 4, false},
      {"one over, odd alignment", 100, 29, 1, false},
      {"one over, odd alignment, negative", -29, -100, 5, false},
  };
  constexpr std::int64_t k = 8, n = 3;
  for (const auto& c : cases) {
    std::vector<std::int8_t> b(std::size_t(k * n), 0);
    for (std::int64_t j = 0; j < n; ++j) {
      b[std::size_t(j * k + c.at)] = c.first;
      b[std::size_t(j * k + c.at + 1)] = c.second;
    }
    Int8Matrix matrix = int8_matrix(b.data(), k, n);
    EXPECT_EQ(matrix.pairs_fit, c.fits) << c.what;
    for (bool panels : {false, true}) {
      if (panels) add_panels(matrix);
      std::vector<std::uint8_t> a(std::size_t(k), 255);
      std::vector<std::int32_t> sums(std::size_t(n), 0);
      int8_product(a.data(), 1, matrix, sums.data());
      for (std::int64_t j = 0; j < n; ++j)
        EXPECT_EQ(sums[std::size_t(j)], 255 * (c.first + c.second)) << c.what << (panels ? " panels" : "");
    }
  }
}

}  // namespace
}  // namespace pln::marian
