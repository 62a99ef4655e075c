// Exact integer products u8 [m, k] × s8 [k, n] → s32 [m, n] through oneDNN, which is opened at the first
// product: programs that translate nothing never load it or its OpenMP runtime.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace pln::marian {

// An s8 [k, n] matrix kept transposed: n rows of k values.
struct Int8Matrix {
  const std::int8_t* data = nullptr;
  std::int64_t k = 0, n = 0;
  bool pairs_fit = false;  // see pairs_fit_16_bits: a product over it needs no exactness split
  // The same values laid out for the few-row kernel (blocks of 8 rows × 4 values), when the CPU has one.
  std::vector<std::int8_t> panels;
};

// Whether no two neighbouring values of a row reach more than 128 together in magnitude. Kernels without
// VNNI sum u8 × s8 products in neighbouring pairs into saturating 16 bits; such a pair stays within
// 255 · 128 = 32,640 for every u8 input, so the sums are exact.
bool pairs_fit_16_bits(const std::int8_t* rows, std::int64_t k, std::int64_t n);

// The matrix over `rows` (n rows of k), checked once.
Int8Matrix int8_matrix(const std::int8_t* rows, std::int64_t k, std::int64_t n);

// Adds the few-row kernel's copy of the matrix, for one that is multiplied a row or a few at a time (the
// decoder's, a row per sentence): it reads the weights in the order it sums them, once for all the rows,
// and needs no setup per product.
void add_panels(Int8Matrix& matrix);

// Whether the library could be opened; its sentence when not.
std::expected<void, std::string> int8_products_available();

// c = a × b, with a row-major [m, k] and c row-major [m, n]. Call only after int8_products_available().
void int8_product(const std::uint8_t* a, std::int64_t m, const Int8Matrix& b, std::int32_t* c);

}  // namespace pln::marian
