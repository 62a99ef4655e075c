// The forward pass, in the order and float arithmetic of the reference translator: int8 products with a
// shifted (u8) input, float attention, post-norm layers, greedy search over the shortlist.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/result.hpp"
#include "core/unicode_space.hpp"
#include "engines/offline_mt/runner/marian.hpp"
#include "engines/offline_mt/runner/sentences.hpp"
#include "engines/offline_mt/runner/shortlist.hpp"
#include "engines/offline_mt/runner/vocabulary.hpp"
#include "engines/offline_mt/runner/weights.hpp"

namespace pln::marian {
namespace {

constexpr std::size_t kMaxPiecesPerPart = 128;

using Rows = std::vector<float>;  // row-major, `dim` (or the product's width) per row

#if defined(__x86_64__)
// The same quantisation 32 values at a time: the product and the rounding to the nearest (ties to even)
// are those of the one-value loop, and max(r, −127) takes −127 for NaN as the loop does.
[[gnu::target("avx2")]] __m256i quantize_eight(const float* x, __m256 scale) {
  __m256 v = _mm256_round_ps(_mm256_mul_ps(_mm256_loadu_ps(x), scale), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-127.0f)), _mm256_set1_ps(127.0f));
  return _mm256_add_epi32(_mm256_cvtps_epi32(v), _mm256_set1_epi32(127));
}

[[gnu::target("avx2")]] std::size_t quantize_shifted_avx2(const float* x, std::size_t n, float a, std::uint8_t* out) {
  const __m256 scale = _mm256_set1_ps(a);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i ab = _mm256_packs_epi32(quantize_eight(x + i, scale), quantize_eight(x + i + 8, scale));
    const __m256i cd = _mm256_packs_epi32(quantize_eight(x + i + 16, scale), quantize_eight(x + i + 24, scale));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  return i;
}
#endif

void quantize_shifted(const float* x, std::size_t n, float a, std::uint8_t* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = quantize_shifted_avx2(x, n, a, out);
#endif
  for (; i < n; ++i) {
    float v = x[i] * a;
    // NaN quantises like the reference's saturating conversion: to the lowest value.
    v = std::isnan(v) ? -127.0f : std::clamp(std::nearbyint(v), -127.0f, 127.0f);
    out[i] = std::uint8_t(int(v) + 127);
  }
}

Rows apply(const Dense& d, const Rows& x, std::int64_t m) {
  std::vector<std::uint8_t> a(std::size_t(m * d.w.k));
  quantize_shifted(x.data(), a.size(), d.quant_a, a.data());
  std::vector<std::int32_t> sums(std::size_t(m * d.w.n));
  int8_product(a.data(), m, d.w, sums.data());
  Rows out(sums.size());
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t j = 0; j < d.w.n; ++j) {
      std::size_t i = std::size_t(r * d.w.n + j);
      out[i] = float(sums[i]) * d.unquant + d.bias[std::size_t(j)];
    }
  return out;
}

// x = LN(x + y) per row, ε 1e-6 as the transformer layers use.
void add_norm(Rows& x, const Rows& y, const Norm& n) {
  const std::size_t cols = n.scale.size();
  for (std::size_t r = 0; r < x.size() / cols; ++r) {
    float* v = x.data() + r * cols;
    const float* w = y.data() + r * cols;
    for (std::size_t i = 0; i < cols; ++i) v[i] = w[i] + v[i];
    float sum = 0;
    for (std::size_t i = 0; i < cols; ++i) sum += v[i];
    const float mean = sum / float(cols);
    float sq = 0;
    for (std::size_t i = 0; i < cols; ++i) {
      float e = v[i] - mean;
      sq += e * e;
    }
    const float sigma = std::sqrt(sq / float(cols) + 1e-6f);
    for (std::size_t i = 0; i < cols; ++i) v[i] = n.scale[i] * ((v[i] - mean) / sigma) + n.bias[i];
  }
}

void relu(Rows& x) {
  for (float& v : x) v = v > 0 ? v : 0;
}

// softmax(q·kᵀ / √dk)·v per head into `out`; q is lq rows, k and v lk rows, all `dim` wide. Plain sums
// in index order, scaled after summing, as the reference's float products do: a different order moves
// values by an ulp, which the next int8 quantisation can turn into a different word.
void attend(const float* q, std::int64_t lq, const float* k, const float* v, std::int64_t lk, int dim, int heads,
            float* out) {
  const int dk = dim / heads;
  const float scale = 1.0f / std::sqrt(float(dk));
  thread_local Rows scores;
  scores.resize(std::size_t(lq * lk));
  for (int h = 0; h < heads; ++h) {
    for (std::int64_t r = 0; r < lq; ++r)
      for (std::int64_t c = 0; c < lk; ++c) {
        const float* x = q + r * dim + h * dk;
        const float* y = k + c * dim + h * dk;
        float sum = 0;
        for (int i = 0; i < dk; ++i) sum += x[i] * y[i];
        scores[std::size_t(r * lk + c)] = scale * sum;
      }
    for (std::int64_t r = 0; r < lq; ++r) {
      float* s = scores.data() + r * lk;
      float max = s[0];
      for (std::int64_t i = 1; i < lk; ++i) max = std::max(max, s[i]);
      float sum = 0;
      for (std::int64_t i = 0; i < lk; ++i) {
        s[i] = std::exp(s[i] - max);
        sum += s[i];
      }
      for (std::int64_t i = 0; i < lk; ++i) s[i] /= sum;
    }
    for (std::int64_t r = 0; r < lq; ++r)
      for (int c = 0; c < dk; ++c) {
        float sum = 0;
        for (std::int64_t i = 0; i < lk; ++i) sum += scores[std::size_t(r * lk + i)] * v[i * dim + h * dk + c];
        out[r * dim + h * dk + c] = sum;
      }
  }
}

// √dim · embedding + the sinusoid of its position: sines in the first half, cosines in the second.
void embed(const Embedding* table, std::uint32_t id, int position, int dim, float* out) {
  const float scale = std::sqrt(float(dim));
  const float timescales = float(dim) / 2;
  const float increment = std::log(10000.0f) / (timescales - 1.0f);
  const int half = dim / 2;
  for (int i = 0; i < half; ++i) {
    float v = float(position) * std::exp(float(i) * -increment);
    out[i] = std::sin(v);
    out[half + i] = std::cos(v);
  }
  for (int i = 0; i < dim; ++i) {
    float e = table ? table->table[std::size_t(id) * std::size_t(dim) + std::size_t(i)] : 0.0f;
    out[i] = scale * e + out[i];
  }
}

void feed_forward(const FeedForward& f, Rows& x, std::int64_t m) {
  Rows h = apply(f.w1, x, m);
  relu(h);
  add_norm(x, apply(f.w2, h, m), f.norm);
}

// One part of a sentence (at most 128 pieces and the end piece) with its candidate words; the rows of
// all parts of a batch are stacked, as every step but the attention treats rows alone.
struct Part {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> candidates;
  std::int64_t first_row = 0;  // in the stacked source rows
};

Rows encode(const Weights& w, const std::vector<Part>& parts, std::int64_t m) {
  const int dim = w.config.dim;
  Rows x(std::size_t(m * dim));
  for (const auto& p : parts)
    for (std::size_t t = 0; t < p.ids.size(); ++t)
      embed(w.source_embedding.get(), p.ids[t], int(t), dim, x.data() + (p.first_row + std::int64_t(t)) * dim);
  Rows attended(x.size());
  for (const auto& layer : w.encoder) {
    Rows q = apply(layer.self.q, x, m), k = apply(layer.self.k, x, m), v = apply(layer.self.v, x, m);
    for (const auto& p : parts) {
      const std::int64_t at = p.first_row * dim, n = std::int64_t(p.ids.size());
      attend(q.data() + at, n, k.data() + at, v.data() + at, n, dim, w.config.heads, attended.data() + at);
    }
    add_norm(x, apply(layer.self.o, attended, m), layer.self.norm);
    feed_forward(layer.ffn, x, m);
  }
  return x;
}

// Greedy search of every part at once: one row per part still running, one product per matrix and step.
// The output product covers the union of the parts' candidates; each part picks among its own, in its
// own order.
std::vector<std::vector<std::uint32_t>> decode(const Weights& w, const Rows& context, std::int64_t m,
                                               const std::vector<Part>& parts, std::uint32_t eos, std::uint32_t unk) {
  const int dim = w.config.dim;
  const auto& out = w.output;
  std::vector<std::uint32_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.candidates.begin(), p.candidates.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<std::int8_t> rows(all.size() * std::size_t(dim));
  for (std::size_t j = 0; j < all.size(); ++j)
    std::copy_n(out.table.data() + std::size_t(all[j]) * dim, dim, rows.data() + j * dim);
  Int8Matrix output{rows.data(), dim, std::int64_t(all.size()), out.pairs_fit};
  add_panels(output);
  std::vector<std::vector<std::uint32_t>> columns(parts.size());  // each candidate's column in `all`
  for (std::size_t p = 0; p < parts.size(); ++p)
    for (auto id : parts[p].candidates)
      columns[p].push_back(std::uint32_t(std::lower_bound(all.begin(), all.end(), id) - all.begin()));

  struct LayerState {
    Rows keys, values, cells;  // keys and values of the stacked source rows; one cell row per part
  };
  std::vector<LayerState> states;
  for (const auto& layer : w.decoder)
    states.push_back({apply(layer.context.k, context, m), apply(layer.context.v, context, m),
                      Rows(parts.size() * std::size_t(dim), 0.0f)});

  std::vector<std::vector<std::uint32_t>> results(parts.size());
  std::vector<std::size_t> running(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) running[p] = p;
  for (int t = 0; !running.empty(); ++t) {
    const auto a_rows = std::int64_t(running.size());
    Rows y(std::size_t(a_rows * dim));
    for (std::size_t r = 0; r < running.size(); ++r) {
      const auto& so_far = results[running[r]];
      embed(t == 0 ? nullptr : w.target_embedding.get(), t == 0 ? 0 : so_far.back(), t, dim, y.data() + r * dim);
    }
    for (std::size_t l = 0; l < w.decoder.size(); ++l) {
      const auto& layer = w.decoder[l];
      auto& s = states[l];
      Rows xw = apply(layer.rnn_w, y, a_rows), xf = apply(layer.rnn_wf, y, a_rows);
      Rows h(y.size());
      for (std::size_t r = 0; r < running.size(); ++r) {
        float* cell = s.cells.data() + running[r] * dim;
        for (int i = 0; i < dim; ++i) {
          const std::size_t at = r * dim + std::size_t(i);
          float g = xf[at] + layer.rnn_bf[i];
          float f = g >= 0 ? 1.0f / (1.0f + std::exp(-g)) : std::exp(g) / (1.0f + std::exp(g));
          cell[i] = cell[i] * f + xw[at] * (1.0f - f);
          h[at] = cell[i] > 0 ? cell[i] : 0;
        }
      }
      add_norm(y, h, layer.rnn_norm);
      Rows q = apply(layer.context.q, y, a_rows), attended(y.size());
      for (std::size_t r = 0; r < running.size(); ++r) {
        const Part& p = parts[running[r]];
        const std::int64_t at = p.first_row * dim;
        attend(q.data() + r * dim, 1, s.keys.data() + at, s.values.data() + at, std::int64_t(p.ids.size()), dim,
               w.config.heads, attended.data() + r * dim);
      }
      add_norm(y, apply(layer.context.o, attended, a_rows), layer.context.norm);
      feed_forward(layer.ffn, y, a_rows);
    }
    std::vector<std::uint8_t> a(y.size());
    quantize_shifted(y.data(), a.size(), out.quant_a, a.data());
    std::vector<std::int32_t> sums(std::size_t(a_rows) * all.size());
    int8_product(a.data(), a_rows, output, sums.data());
    std::vector<std::size_t> still;
    for (std::size_t r = 0; r < running.size(); ++r) {
      const std::size_t p = running[r];
      const auto& candidates = parts[p].candidates;
      const std::int32_t* row = sums.data() + r * all.size();
      std::uint32_t best = eos;
      float best_score = -std::numeric_limits<float>::infinity();
      for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (candidates[j] == unk) continue;
        float score = float(row[columns[p][j]]) * out.unquant + out.bias[candidates[j]];
        if (score > best_score) best_score = score, best = candidates[j];
      }
      if (best == eos) continue;
      results[p].push_back(best);
      if (results[p].size() < 2 * parts[p].ids.size()) still.push_back(p);  // the length limit
    }
    running = std::move(still);
  }
  return results;
}

// A batch of parts: each part's words.
std::vector<std::vector<std::uint32_t>> translate_parts(const Weights& w, std::vector<Part> parts, std::uint32_t eos,
                                                        std::uint32_t unk) {
  std::int64_t m = 0;
  for (auto& p : parts) {
    p.first_row = m;
    m += std::int64_t(p.ids.size());
  }
  Rows context = encode(w, parts, m);
  return decode(w, context, m, parts, eos, unk);
}

}  // namespace

// Texts are cut into sentences, sentences of more than 128 pieces into 128-piece parts (each with its
// own length limit, which also bounds the attention's memory), and parts are translated in batches.
std::vector<std::string> translate_texts(const Translator& tr, std::span<const std::string_view> texts) {
  constexpr std::size_t kBatchParts = 16;
  struct Sentence {
    std::size_t text, first_part, parts;
  };
  std::vector<Part> parts;
  std::vector<Sentence> sentences;
  std::vector<std::string_view> cores(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    cores[i] = trim_unicode_space(texts[i]);
    if (cores[i].empty()) continue;
    for (auto sentence : split_sentences(cores[i])) {
      const std::vector<std::uint32_t> pieces = tr.source->encode(sentence);
      Sentence s{i, parts.size(), 0};
      for (std::size_t at = 0; at == 0 || at < pieces.size(); at += kMaxPiecesPerPart) {
        Part p;
        p.ids.assign(pieces.begin() + std::ptrdiff_t(at),
                     pieces.begin() + std::ptrdiff_t(std::min(pieces.size(), at + kMaxPiecesPerPart)));
        p.ids.push_back(tr.source->eos());
        if (tr.shortlist) {
          p.candidates = shortlist_ids(*tr.shortlist, p.ids, tr.target->size(), tr.same_vocabulary);
        } else {
          p.candidates.resize(tr.target->size());
          for (std::size_t c = 0; c < p.candidates.size(); ++c) p.candidates[c] = std::uint32_t(c);
        }
        parts.push_back(std::move(p));
        ++s.parts;
      }
      sentences.push_back(s);
    }
  }
  std::vector<std::string> words(parts.size());
  for (std::size_t at = 0; at < parts.size(); at += kBatchParts) {
    const std::size_t end = std::min(parts.size(), at + kBatchParts);
    auto found = translate_parts(
        *tr.weights, std::vector<Part>(parts.begin() + std::ptrdiff_t(at), parts.begin() + std::ptrdiff_t(end)),
        tr.target->eos(), tr.target->unk());
    for (std::size_t i = at; i < end; ++i) words[i] = tr.target->decode(found[i - at]);
  }
  std::vector<std::string> translated(texts.size());
  for (const auto& s : sentences) {
    std::string sentence;
    for (std::size_t i = 0; i < s.parts; ++i) {
      if (i > 0) sentence += ' ';
      sentence += words[s.first_part + i];
    }
    auto& out = translated[s.text];
    if (!out.empty()) out += ' ';
    out += sentence;
  }
  std::vector<std::string> result(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (cores[i].empty()) continue;  // white space alone has no sentence, so nothing to keep either
    const std::size_t begin = std::size_t(cores[i].data() - texts[i].data()), end = begin + cores[i].size();
    result[i] = std::string(texts[i].substr(0, begin)) + translated[i] + std::string(texts[i].substr(end));
  }
  return result;
}

std::expected<std::shared_ptr<const Vocabulary>, std::string> load_vocabulary(std::string_view bytes) {
  return Vocabulary::load(bytes);
}

std::expected<std::shared_ptr<const Shortlist>, std::string> load_shortlist(std::string_view bytes) {
  auto list = TRY(read_shortlist(std::as_bytes(std::span(bytes.data(), bytes.size()))));
  return std::make_shared<const Shortlist>(std::move(list));
}

std::expected<Translator, std::string> create_translator(std::shared_ptr<const Weights> weights,
                                                         std::shared_ptr<const Vocabulary> source,
                                                         std::shared_ptr<const Vocabulary> target,
                                                         bool same_vocabulary) {
  if (std::size_t(weights->source_embedding->rows) != source->size())
    return fail("The source vocabulary has " + std::to_string(source->size()) + " pieces, the model " +
                std::to_string(weights->source_embedding->rows) + ".");
  if (std::size_t(weights->target_embedding->rows) != target->size())
    return fail("The target vocabulary has " + std::to_string(target->size()) + " pieces, the model " +
                std::to_string(weights->target_embedding->rows) + ".");
  return Translator{std::move(weights), std::move(source), std::move(target), same_vocabulary, nullptr};
}

std::expected<void, std::string> attach_shortlist(Translator& translator, std::shared_ptr<const Shortlist> shortlist) {
  TRY(check_shortlist(*shortlist, translator.source->size(), translator.target->size()));
  translator.shortlist = std::move(shortlist);
  return {};
}

std::string translate(const Translator& tr, std::string_view text) {
  return std::move(translate_texts(tr, std::span(&text, 1)).front());
}

}  // namespace pln::marian
