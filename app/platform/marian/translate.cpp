// The forward pass, in the order and float arithmetic of the reference translator: int8 products with a
// shifted (u8) input, float attention, post-norm layers, greedy search over the shortlist.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/result.hpp"
#include "core/unicode_space.hpp"
#include "platform/marian/marian.hpp"
#include "platform/marian/sentences.hpp"
#include "platform/marian/shortlist.hpp"
#include "platform/marian/vocabulary.hpp"
#include "platform/marian/weights.hpp"

namespace pln::marian {
namespace {

constexpr std::size_t kMaxPiecesPerPart = 128;

using Rows = std::vector<float>;  // row-major, `dim` (or the product's width) per row

// Maps each float to its rounded product with `a`, clamped, plus 127, so the bytes run from 0 to
// 254: with a = 50, 0.5 gives 25 and then 152, while -9 is clamped to -127 and gives 0.
void quantize_shifted(const float* x, std::size_t n, float a, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    float v = x[i] * a;
    // NaN quantises like the reference's saturating conversion: to the lowest value.
    v = std::isnan(v) ? -127.0f : std::clamp(std::nearbyint(v), -127.0f, 127.0f);
    out[i] = std::uint8_t(int(v) + 127);
  }
}

// Multiplies m rows of d.w.k floats by the layer's weights, giving m rows of d.w.n. The 127 added
// to the inputs is still in the integer sums and isn't taken off here, so d.bias has to allow for
// it already. x must hold at least m·d.w.k values.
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
  // The width comes from the norm itself; y must have at least as many values as x.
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
    // The 1e-6 keeps a row of equal values from dividing by zero. For {1, 3} the mean is 2 and
    // sigma about 1, so the row becomes about {-1, 1} before scale and bias.
    const float sigma = std::sqrt(sq / float(cols) + 1e-6f);
    for (std::size_t i = 0; i < cols; ++i) v[i] = n.scale[i] * ((v[i] - mean) / sigma) + n.bias[i];
  }
}

void relu(Rows& x) {
  for (float& v : x) v = v > 0 ? v : 0;
}

// softmax(q·kᵀ / √dk)·v per head; q is lq rows, k and v lk rows, all `dim` wide. Plain sums in index
// order, scaled after summing, as the reference's float products do: a different order moves values by
// an ulp, which the next int8 quantisation can turn into a different word.
Rows attend(const Rows& q, std::int64_t lq, const Rows& k, const Rows& v, std::int64_t lk, int dim, int heads) {
  // heads should divide dim, since columns past heads·dk stay 0 in the result: 256 over 8 heads
  // gives 32 columns each.
  const int dk = dim / heads;
  const float scale = 1.0f / std::sqrt(float(dk));
  Rows out(std::size_t(lq * dim)), scores(std::size_t(lq * lk));
  for (int h = 0; h < heads; ++h) {
    // One score table serves the heads in turn; each head overwrites it whole.
    for (std::int64_t r = 0; r < lq; ++r)
      for (std::int64_t c = 0; c < lk; ++c) {
        const float* x = q.data() + r * dim + h * dk;
        const float* y = k.data() + c * dim + h * dk;
        float sum = 0;
        for (int i = 0; i < dk; ++i) sum += x[i] * y[i];
        scores[std::size_t(r * lk + c)] = scale * sum;
      }
    for (std::int64_t r = 0; r < lq; ++r) {
      float* s = scores.data() + r * lk;
      // Taking off the largest score makes the largest power exp(0) = 1, so nothing overflows and
      // the sum is at least 1: {2, 0} becomes {1, 0.135} and then {0.88, 0.12}. lk must be at
      // least 1, as s[0] is read.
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
        for (std::int64_t i = 0; i < lk; ++i)
          sum += scores[std::size_t(r * lk + i)] * v[std::size_t(i * dim + h * dk + c)];
        out[std::size_t(r * dim + h * dk + c)] = sum;
      }
  }
  return out;
}

// √dim · embedding + the sinusoid of its position: sines in the first half, cosines in the second.
void embed(const Embedding* table, std::uint32_t id, int position, int dim, float* out) {
  const float scale = std::sqrt(float(dim));
  const float timescales = float(dim) / 2;
  // The angles fall from `position` in the first column to position/10000 in the last of the half:
  // with dim = 4 they are just those two. The divisor is dim/2 - 1, so dim must be above 2.
  const float increment = std::log(10000.0f) / (timescales - 1.0f);
  const int half = dim / 2;
  for (int i = 0; i < half; ++i) {
    float v = float(position) * std::exp(float(i) * -increment);
    out[i] = std::sin(v);
    out[half + i] = std::cos(v);
  }
  for (int i = 0; i < dim; ++i) {
    // No table means a zero embedding, which leaves the position alone; decode starts that way.
    // `id` isn't checked here: create_translator makes sure the table has a row for each piece of
    // the vocabulary.
    float e = table ? table->table[std::size_t(id) * std::size_t(dim) + std::size_t(i)] : 0.0f;
    out[i] = scale * e + out[i];
  }
}

// The hidden rows are a separate copy, so add_norm still has the unchanged x to add the result to.
void feed_forward(const FeedForward& f, Rows& x, std::int64_t m) {
  Rows h = apply(f.w1, x, m);
  relu(h);
  add_norm(x, apply(f.w2, h, m), f.norm);
}

// Gives one row of dim values per id, each layer rewriting x for the next. ids must not be empty;
// translate_sentence always ends them with eos.
Rows encode(const Weights& w, const std::vector<std::uint32_t>& ids) {
  const int dim = w.config.dim;
  const auto m = std::int64_t(ids.size());
  Rows x(ids.size() * std::size_t(dim));
  for (std::size_t t = 0; t < ids.size(); ++t) embed(w.source_embedding.get(), ids[t], int(t), dim, x.data() + t * dim);
  for (const auto& layer : w.encoder) {
    // All three come from the same x, before add_norm changes it.
    Rows q = apply(layer.self.q, x, m), k = apply(layer.self.k, x, m), v = apply(layer.self.v, x, m);
    add_norm(x, apply(layer.self.o, attend(q, m, k, v, m, dim, w.config.heads), m), layer.self.norm);
    feed_forward(layer.ffn, x, m);
  }
  return x;
}

// Takes the best-scoring candidate at each step and feeds it back as the next step's input, until
// eos wins or max_steps pieces are out. eos isn't part of the result. The candidates index the
// output table and aren't checked here.
std::vector<std::uint32_t> decode(const Weights& w, const Rows& context, std::int64_t source_length,
                                  const std::vector<std::uint32_t>& candidates, std::uint32_t eos, std::uint32_t unk,
                                  std::size_t max_steps) {
  const int dim = w.config.dim;
  const auto& out = w.output;
  // The candidates' rows of the output table, and their biases.
  std::vector<std::int8_t> rows(candidates.size() * std::size_t(dim));
  std::vector<float> bias(candidates.size());
  // Row j of the reduced table belongs to candidates[j], so sums[j] below scores that candidate,
  // and pieces outside the list can't be chosen.
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    std::copy_n(out.table.data() + std::size_t(candidates[j]) * dim, dim, rows.data() + j * dim);
    bias[j] = out.bias[candidates[j]];
  }
  Int8Matrix output{rows.data(), dim, std::int64_t(candidates.size()), out.pairs_fit};
  add_panels(output);

  struct LayerState {
    Rows keys, values, cell;
  };
  // Keys and values depend only on the encoder's rows, so they are computed once per layer; `cell`
  // is what a layer carries from step to step, starting at zero.
  std::vector<LayerState> states;
  for (const auto& layer : w.decoder)
    states.push_back({apply(layer.context.k, context, source_length), apply(layer.context.v, context, source_length),
                      Rows(std::size_t(dim), 0.0f)});

  std::vector<std::uint32_t> result;
  std::vector<std::uint8_t> a(static_cast<std::size_t>(dim));
  std::vector<std::int32_t> sums(candidates.size());
  for (std::size_t t = 0; t < max_steps; ++t) {
    Rows y(static_cast<std::size_t>(dim));
    embed(t == 0 ? nullptr : w.target_embedding.get(), t == 0 ? 0 : result.back(), int(t), dim, y.data());
    for (std::size_t l = 0; l < w.decoder.size(); ++l) {
      const auto& layer = w.decoder[l];
      auto& s = states[l];
      Rows xw = apply(layer.rnn_w, y, 1), xf = apply(layer.rnn_wf, y, 1);
      Rows h(static_cast<std::size_t>(dim));
      for (int i = 0; i < dim; ++i) {
        float g = xf[i] + layer.rnn_bf[i];
        // The sigmoid in two forms, so that exp gets an argument of 0 or less and can't overflow.
        float f = g >= 0 ? 1.0f / (1.0f + std::exp(-g)) : std::exp(g) / (1.0f + std::exp(g));
        // The gate f mixes the old cell with the new input: at g = 0 it is 0.5 and the cell
        // becomes their average. The cell keeps its sign; only h is cut at 0.
        s.cell[i] = s.cell[i] * f + xw[i] * (1.0f - f);
        h[i] = s.cell[i] > 0 ? s.cell[i] : 0;
      }
      add_norm(y, h, layer.rnn_norm);
      Rows q = apply(layer.context.q, y, 1);
      add_norm(y, apply(layer.context.o, attend(q, 1, s.keys, s.values, source_length, dim, w.config.heads), 1),
               layer.context.norm);
      feed_forward(layer.ffn, y, 1);
    }
    quantize_shifted(y.data(), a.size(), out.quant_a, a.data());
    int8_product(a.data(), 1, output, sums.data());
    // Stays eos when no candidate scores above minus infinity, as with NaN scores, so decoding
    // ends.
    std::uint32_t best = eos;
    float best_score = -std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      if (candidates[j] == unk) continue;
      float score = float(sums[j]) * out.unquant + bias[j];
      // Strictly greater, so the earlier candidate wins a tie.
      if (score > best_score) best_score = score, best = candidates[j];
    }
    if (best == eos) break;
    result.push_back(best);
  }
  return result;
}

// One sentence; one of more than 128 pieces is translated in 128-piece parts (each with its own length
// limit), which also bounds the attention's memory.
std::string translate_sentence(const Translator& tr, std::string_view sentence) {
  const Weights& w = *tr.weights;
  const std::vector<std::uint32_t> pieces = tr.source->encode(sentence);
  std::string out;
  // Runs once even without pieces. 300 pieces make parts of 128, 128 and 44; each gets an eos, so
  // their translations are limited to 258, 258 and 90 pieces.
  for (std::size_t at = 0; at == 0 || at < pieces.size(); at += kMaxPiecesPerPart) {
    std::vector<std::uint32_t> ids(pieces.begin() + std::ptrdiff_t(at),
                                   pieces.begin() + std::ptrdiff_t(std::min(pieces.size(), at + kMaxPiecesPerPart)));
    ids.push_back(tr.source->eos());
    std::vector<std::uint32_t> candidates;
    if (tr.shortlist) {
      candidates = shortlist_ids(*tr.shortlist, ids, tr.target->size(), tr.same_vocabulary);
    } else {
      // Without a shortlist every target piece is a candidate.
      candidates.resize(tr.target->size());
      for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = std::uint32_t(i);
    }
    Rows context = encode(w, ids);
    auto words =
        decode(w, context, std::int64_t(ids.size()), candidates, tr.target->eos(), tr.target->unk(), 2 * ids.size());
    if (at > 0) out += ' ';
    out += tr.target->decode(words);
  }
  return out;
}

}  // namespace

std::expected<std::shared_ptr<const Vocabulary>, std::string> load_vocabulary(std::string_view bytes) {
  return Vocabulary::load(bytes);
}

std::expected<std::shared_ptr<const Shortlist>, std::string> load_shortlist(std::string_view bytes) {
  auto list = TRY(read_shortlist(std::as_bytes(std::span(bytes.data(), bytes.size()))));
  return std::make_shared<const Shortlist>(std::move(list));
}

// embed uses piece ids as row numbers without a check, so tables and vocabularies must agree from
// here on. No shortlist is set yet: the whole target vocabulary is searched until attach_shortlist
// gives one.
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

// The list is checked first, so a refused one leaves the translator as it was.
std::expected<void, std::string> attach_shortlist(Translator& translator, std::shared_ptr<const Shortlist> shortlist) {
  TRY(check_shortlist(*shortlist, translator.source->size(), translator.target->size()));
  translator.shortlist = std::move(shortlist);
  return {};
}

std::expected<void, std::string> model_file_intact(const Translator& translator) {
  return translator.weights->file.intact();
}

std::string translate(const Translator& tr, std::string_view text) {
  const std::string_view core = trim_unicode_space(text);
  if (core.empty()) return {};  // white space alone has no sentence, so nothing to keep either
  // `core` has to be a view into `text` for this pointer difference to hold. For " Hi.\n" begin is
  // 1 and end is 4, so the space and the newline go back round the translation unchanged.
  const std::size_t begin = std::size_t(core.data() - text.data()), end = begin + core.size();
  std::string out;
  for (auto sentence : split_sentences(core)) {
    if (!out.empty()) out += ' ';
    out += translate_sentence(tr, sentence);
  }
  return std::string(text.substr(0, begin)) + out + std::string(text.substr(end));
}

}  // namespace pln::marian
