#include "engines/offline_mt/runner/int8_product.hpp"

#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <tuple>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>

#include "platform/loaded_library.hpp"
#endif

namespace pln::marian {
namespace {

// Debian's oneDNN runs OpenMP teams; translations are already spread over threads by their callers, so
// one thread per product: the limit libgomp reads once, when oneDNN opens it. oneDNN splits its work for
// omp_get_max_threads() threads and computes only the first share when the limit gives it fewer, so each
// thread that multiplies also sets its own team size to one.
[[gnu::constructor]] void limit_openmp_threads() { setenv("OMP_THREAD_LIMIT", "1", 0); }

struct Dnnl {
  decltype(&dnnl_engine_create) engine_create = nullptr;
  decltype(&dnnl_stream_create) stream_create = nullptr;
  decltype(&dnnl_stream_destroy) stream_destroy = nullptr;
  decltype(&dnnl_memory_desc_init_by_strides) desc_by_strides = nullptr;
  decltype(&dnnl_matmul_desc_init) matmul_desc = nullptr;
  decltype(&dnnl_primitive_desc_create) pd_create = nullptr;
  decltype(&dnnl_primitive_desc_destroy) pd_destroy = nullptr;
  decltype(&dnnl_primitive_create) primitive_create = nullptr;
  decltype(&dnnl_primitive_destroy) primitive_destroy = nullptr;
  decltype(&dnnl_memory_create) memory_create = nullptr;
  decltype(&dnnl_memory_destroy) memory_destroy = nullptr;
  decltype(&dnnl_primitive_execute) execute = nullptr;
  decltype(&dnnl_stream_wait) stream_wait = nullptr;
  decltype(&dnnl_primitive_attr_create) attr_create = nullptr;
  decltype(&dnnl_primitive_attr_destroy) attr_destroy = nullptr;
  decltype(&dnnl_primitive_attr_set_scratchpad_mode) attr_scratchpad = nullptr;
  decltype(&dnnl_primitive_desc_query_md) query_md = nullptr;
  decltype(&dnnl_memory_desc_get_size) desc_size = nullptr;
  decltype(&dnnl_get_effective_cpu_isa) effective_isa = nullptr;
  void (*omp_set_num_threads)(int) = nullptr;
  dnnl_engine_t engine = nullptr;
};

const Dnnl* dnnl() {
  static const std::optional<Dnnl> loaded = []() -> std::optional<Dnnl> {
    auto lib = LoadedLibrary::open("libdnnl.so.2");
    if (!lib) return std::nullopt;
    Dnnl d;
    lib->bind(d.engine_create, "dnnl_engine_create");
    lib->bind(d.stream_create, "dnnl_stream_create");
    lib->bind(d.stream_destroy, "dnnl_stream_destroy");
    lib->bind(d.desc_by_strides, "dnnl_memory_desc_init_by_strides");
    lib->bind(d.matmul_desc, "dnnl_matmul_desc_init");
    lib->bind(d.pd_create, "dnnl_primitive_desc_create");
    lib->bind(d.pd_destroy, "dnnl_primitive_desc_destroy");
    lib->bind(d.primitive_create, "dnnl_primitive_create");
    lib->bind(d.primitive_destroy, "dnnl_primitive_destroy");
    lib->bind(d.memory_create, "dnnl_memory_create");
    lib->bind(d.memory_destroy, "dnnl_memory_destroy");
    lib->bind(d.execute, "dnnl_primitive_execute");
    lib->bind(d.stream_wait, "dnnl_stream_wait");
    lib->bind(d.attr_create, "dnnl_primitive_attr_create");
    lib->bind(d.attr_destroy, "dnnl_primitive_attr_destroy");
    lib->bind(d.attr_scratchpad, "dnnl_primitive_attr_set_scratchpad_mode");
    lib->bind(d.query_md, "dnnl_primitive_desc_query_md");
    lib->bind(d.desc_size, "dnnl_memory_desc_get_size");
    lib->bind(d.effective_isa, "dnnl_get_effective_cpu_isa");
    lib->bind(d.omp_set_num_threads, "omp_set_num_threads");
    if (!lib->complete() || d.engine_create(&d.engine, dnnl_cpu, 0) != dnnl_success) return std::nullopt;
    return d;
  }();
  return loaded ? &*loaded : nullptr;
}

struct Descs {
  dnnl_memory_desc_t a, b, c;
};

Descs descs(std::int64_t m, std::int64_t k, std::int64_t n) {
  const Dnnl& d = *dnnl();
  Descs out;
  dnnl_dims_t a_dims = {m, k}, a_strides = {k, 1};
  dnnl_dims_t b_dims = {k, n}, b_strides = {1, k};
  dnnl_dims_t c_dims = {m, n}, c_strides = {n, 1};
  d.desc_by_strides(&out.a, 2, a_dims, dnnl_u8, a_strides);
  d.desc_by_strides(&out.b, 2, b_dims, dnnl_s8, b_strides);
  d.desc_by_strides(&out.c, 2, c_dims, dnnl_s32, c_strides);
  return out;
}

// A primitive and the scratch memory one execution needs.
struct Primitive {
  dnnl_primitive_t primitive = nullptr;
  dnnl_memory_desc_t scratchpad{};
  std::size_t scratchpad_bytes = 0;
};

// One primitive per shape, made once and shared. Executing a primitive from several threads at once is
// allowed when each brings its own stream and scratch memory (the library's own scratchpad is shared).
class Primitives {
 public:
  const Primitive& get(std::int64_t m, std::int64_t k, std::int64_t n) {
    auto key = std::make_tuple(m, k, n);
    {
      std::shared_lock lock(mutex_);
      if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    const Dnnl& d = *dnnl();
    Descs x = descs(m, k, n);
    dnnl_matmul_desc_t op;
    dnnl_primitive_attr_t attr = nullptr;
    dnnl_primitive_desc_t pd = nullptr;
    Primitive p;
    bool made = d.attr_create(&attr) == dnnl_success &&
                d.attr_scratchpad(attr, dnnl_scratchpad_mode_user) == dnnl_success &&
                d.matmul_desc(&op, &x.a, &x.b, nullptr, &x.c) == dnnl_success &&
                d.pd_create(&pd, &op, attr, d.engine, nullptr) == dnnl_success;
    if (made) {
      p.scratchpad = *d.query_md(pd, dnnl_query_scratchpad_md, 0);
      p.scratchpad_bytes = d.desc_size(&p.scratchpad);
      made = d.primitive_create(&p.primitive, pd) == dnnl_success;
    }
    if (pd) d.pd_destroy(pd);
    if (attr) d.attr_destroy(attr);
    if (!made) std::abort();  // every shape of u8 × s8 → s32 is supported on x86-64
    std::unique_lock lock(mutex_);
    auto [it, inserted] = cache_.emplace(key, p);
    if (!inserted) d.primitive_destroy(p.primitive);
    return it->second;
  }
  ~Primitives() {
    for (auto& [key, p] : cache_) dnnl()->primitive_destroy(p.primitive);
  }

 private:
  std::shared_mutex mutex_;
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, Primitive> cache_;
};

struct Stream {
  dnnl_stream_t stream = nullptr;
  Stream() {
    dnnl()->omp_set_num_threads(1);
    dnnl()->stream_create(&stream, dnnl()->engine, dnnl_stream_default_flags);
  }
  ~Stream() { dnnl()->stream_destroy(stream); }
};

struct Memory {
  dnnl_memory_t memory = nullptr;
  Memory(const dnnl_memory_desc_t& desc, const void* data) {
    dnnl()->memory_create(&memory, &desc, dnnl()->engine, const_cast<void*>(data));
  }
  ~Memory() { dnnl()->memory_destroy(memory); }
};

}  // namespace

bool pairs_fit_16_bits(const std::int8_t* rows, std::int64_t k, std::int64_t n) {
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int8_t* row = rows + j * k;
    // Every neighbouring pair, whichever index a kernel starts its pairs at; no early exit, so the loop
    // runs in vectors.
    int widest = 0;
    for (std::int64_t i = 0; i + 1 < k; ++i)
      widest = std::max(widest, std::abs(int(row[i])) + std::abs(int(row[i + 1])));
    if (widest > 128) return false;
  }
  return true;
}

Int8Matrix int8_matrix(const std::int8_t* rows, std::int64_t k, std::int64_t n) {
  return Int8Matrix{rows, k, n, pairs_fit_16_bits(rows, k, n)};
}

std::expected<void, std::string> int8_products_available() {
  if (!dnnl()) return std::unexpected("The translator's matrix library (oneDNN) could not be opened.");
  return {};
}

namespace {

// Without VNNI, oneDNN pairs u8 × s8 products into saturating 16-bit sums (254·127·2 > 32767), so a sum
// can come out wrong. There, unless the matrix's pairs fit, the activations are split into their upper
// seven bits and their lowest bit, neither of which can saturate, and the two exact products are joined.
bool sums_exact() {
  static const bool exact = [] {
    switch (dnnl()->effective_isa()) {
      case dnnl_cpu_isa_avx512_core_vnni:
      case dnnl_cpu_isa_avx512_core_bf16:
      case dnnl_cpu_isa_avx512_core_amx:
      case dnnl_cpu_isa_avx2_vnni: return true;
      default: return false;
    }
  }();
  return exact;
}

void product(const std::uint8_t* a, std::int64_t m, const Int8Matrix& b, std::int32_t* c) {
  static Primitives primitives;
  thread_local Stream stream;
  thread_local std::vector<std::byte> scratch;
  const Primitive& p = primitives.get(m, b.k, b.n);
  if (scratch.size() < p.scratchpad_bytes) scratch.resize(p.scratchpad_bytes);
  Descs x = descs(m, b.k, b.n);
  Memory ma(x.a, a), mb(x.b, b.data), mc(x.c, c), ms(p.scratchpad, scratch.data());
  dnnl_exec_arg_t args[] = {{DNNL_ARG_SRC, ma.memory},
                            {DNNL_ARG_WEIGHTS, mb.memory},
                            {DNNL_ARG_DST, mc.memory},
                            {DNNL_ARG_SCRATCHPAD, ms.memory}};
  dnnl()->execute(p.primitive, stream.stream, 4, args);
  dnnl()->stream_wait(stream.stream);
}

}  // namespace

namespace {

// The few-row kernel: the matrix in blocks of 8 rows, each block as k/4 vectors of 8 rows × 4 values, so
// one broadcast group of four inputs times one vector gives 8 sums of four products at once. Pairs that
// could saturate are summed from the input's upper seven bits and lowest bit, both in the same pass over
// the weights.
constexpr std::int64_t kBlockRows = 8, kGroup = 4;

std::int64_t groups(std::int64_t k) { return (k + kGroup - 1) / kGroup; }

bool has_avx2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

#if defined(__x86_64__)
// R input rows (`stride` bytes apart, zero-padded to whole groups) times one block: R × 8 sums.
template <int R>
[[gnu::target("avx2")]] void block_sums(const std::uint8_t* x, std::int64_t stride, const std::int8_t* block,
                                        std::int64_t kq, std::int32_t* out) {
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i acc[R];
  for (int r = 0; r < R; ++r) acc[r] = _mm256_setzero_si256();
  for (std::int64_t q = 0; q < kq; ++q) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + q * kBlockRows * kGroup));
    for (int r = 0; r < R; ++r) {
      std::int32_t four;
      std::memcpy(&four, x + r * stride + q * kGroup, sizeof four);
      acc[r] = _mm256_add_epi32(acc[r], _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_set1_epi32(four), w), ones));
    }
  }
  for (int r = 0; r < R; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + r * kBlockRows), acc[r]);
}

void block_sums(int rows, const std::uint8_t* x, std::int64_t stride, const std::int8_t* block, std::int64_t kq,
                std::int32_t* out) {
  switch (rows) {
    case 1: return block_sums<1>(x, stride, block, kq, out);
    case 2: return block_sums<2>(x, stride, block, kq, out);
    case 3: return block_sums<3>(x, stride, block, kq, out);
    case 4: return block_sums<4>(x, stride, block, kq, out);
    case 5: return block_sums<5>(x, stride, block, kq, out);
    case 6: return block_sums<6>(x, stride, block, kq, out);
    case 7: return block_sums<7>(x, stride, block, kq, out);
    default: return block_sums<8>(x, stride, block, kq, out);
  }
}

void panel_product(const std::uint8_t* a, std::int64_t m, const Int8Matrix& b, std::int32_t* c) {
  const std::int64_t kq = groups(b.k), stride = kq * kGroup;
  const bool split = !b.pairs_fit;
  const std::int64_t rows = split ? 2 * m : m;  // the upper bits' rows, then the lowest bits'
  thread_local std::vector<std::uint8_t> x;
  thread_local std::vector<std::int32_t> sums;
  x.assign(std::size_t(rows * stride), 0);
  sums.resize(std::size_t(rows * kBlockRows));
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t i = 0; i < b.k; ++i) {
      const std::uint8_t v = a[r * b.k + i];
      if (!split) {
        x[std::size_t(r * stride + i)] = v;
      } else {
        x[std::size_t(r * stride + i)] = std::uint8_t(v >> 1);
        x[std::size_t((m + r) * stride + i)] = std::uint8_t(v & 1);
      }
    }
  // Each block of the matrix is read from memory once and from the cache for every further 8 rows.
  for (std::int64_t j0 = 0; j0 < b.n; j0 += kBlockRows) {
    for (std::int64_t r0 = 0; r0 < rows; r0 += 8)
      block_sums(int(std::min<std::int64_t>(8, rows - r0)), x.data() + r0 * stride, stride,
                 b.panels.data() + j0 * stride, kq, sums.data() + r0 * kBlockRows);
    const std::int64_t width = std::min(kBlockRows, b.n - j0);
    for (std::int64_t r = 0; r < m; ++r)
      for (std::int64_t j = 0; j < width; ++j) {
        const std::int32_t s = sums[std::size_t(r * kBlockRows + j)];
        c[r * b.n + j0 + j] = split ? 2 * s + sums[std::size_t((m + r) * kBlockRows + j)] : s;
      }
  }
}
#endif

}  // namespace

void add_panels(Int8Matrix& b) {
  if (!has_avx2()) return;
  const std::int64_t kq = groups(b.k), blocks = (b.n + kBlockRows - 1) / kBlockRows;
  b.panels.assign(std::size_t(blocks * kBlockRows * kq * kGroup), 0);
  for (std::int64_t j = 0; j < b.n; ++j) {
    const std::int8_t* row = b.data + j * b.k;
    std::int8_t* to = b.panels.data() + (j / kBlockRows) * kBlockRows * kq * kGroup + (j % kBlockRows) * kGroup;
    for (std::int64_t q = 0; q < kq; ++q)
      std::memcpy(to + q * kBlockRows * kGroup, row + q * kGroup, std::size_t(std::min(kGroup, b.k - q * kGroup)));
  }
}

void int8_product(const std::uint8_t* a, std::int64_t m, const Int8Matrix& b, std::int32_t* c) {
#if defined(__x86_64__)
  if (!b.panels.empty()) return panel_product(a, m, b, c);
#endif
  if (b.pairs_fit || sums_exact()) return product(a, m, b, c);
  thread_local std::vector<std::uint8_t> high, low;
  thread_local std::vector<std::int32_t> low_sums;
  const auto size = std::size_t(m * b.k), cells = std::size_t(m * b.n);
  high.resize(size);
  low.resize(size);
  low_sums.resize(cells);
  for (std::size_t i = 0; i < size; ++i) {
    high[i] = std::uint8_t(a[i] >> 1);
    low[i] = std::uint8_t(a[i] & 1);
  }
  product(high.data(), m, b, c);
  product(low.data(), m, b, low_sums.data());
  for (std::size_t i = 0; i < cells; ++i) c[i] = 2 * c[i] + low_sums[i];
}

}  // namespace pln::marian
