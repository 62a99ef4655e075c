// Reading the model's items into Weights: every item the architecture needs must be there with its type
// and shape, every multiplier finite and positive.
#include "engines/offline_mt/runner/weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/result.hpp"
#include "engines/offline_mt/runner/marian.hpp"
#include "engines/offline_mt/runner/model_items.hpp"

namespace pln::marian {
namespace {

std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

// The model's items by name, with the checks every lookup shares.
class ItemTable {
 public:
  // The table keeps pointers into the caller's vector, so that vector must outlive the table and
  // not grow meanwhile. Of two items with one name, emplace keeps the first.
  explicit ItemTable(const std::vector<ModelItem>& items) {
    for (const auto& item : items) by_name_.emplace(item.name, &item);
  }

  const ModelItem* find(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

  // Finds an item and holds its type and shape to what the caller wants, naming the item in each
  // refusal. Leading ones are dropped from both shapes before they are compared, though the last
  // dimension stays: [1, 512] matches [512] and [1, 1] matches [1], while [512, 1] does not match
  // [512].
  std::expected<const ModelItem*, std::string> get(const std::string& name, ItemType type,
                                                   std::vector<std::int64_t> shape) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::unexpected("The model lacks the item " + name + ".");
    const ModelItem& item = *it->second;
    if (item.type != type) return std::unexpected("The model item " + name + " has the wrong type.");
    // A vector may be stored as [n] or [1, n].
    auto squeeze = [](std::vector<std::int64_t> s) {
      while (s.size() > 1 && s.front() == 1) s.erase(s.begin());
      return s;
    };
    if (squeeze(item.shape) != squeeze(shape))
      return std::unexpected("The model item " + name + " has the shape " + shape_text(item.shape) + " where " +
                             shape_text(shape) + " is expected.");
    return &item;
  }

  // Asks for the shape [1, n], which get also accepts as [n]. One NaN or infinity refuses the
  // whole item, so it cannot spread through later sums.
  std::expected<std::vector<float>, std::string> floats(const std::string& name, std::int64_t n) const {
    auto item = get(name, ItemType::float32, {1, n});
    if (!item) return std::unexpected(item.error());
    auto values = item_floats(**item);
    for (float v : values)
      if (!std::isfinite(v)) return std::unexpected("The model item " + name + " holds a value that is no number.");
    return values;
  }

  std::expected<float, std::string> multiplier(const std::string& name) const {
    auto v = floats(name, 1);
    if (!v) return std::unexpected(v.error());
    if (!((*v)[0] > 0)) return std::unexpected("The model's multiplier " + name + " is not positive.");
    return (*v)[0];
  }

  // An int8 matrix and the multiplier stored after it.
  std::expected<std::pair<Int8Matrix, float>, std::string> matrix(const std::string& name, std::int64_t k,
                                                                  std::int64_t n) const {
    auto item = get(name, ItemType::intgemm8, {k, n});
    if (!item) return std::unexpected(item.error());
    float b;
    // The multiplier's four bytes follow the k * n weights directly, so for a [3, 5] matrix they
    // start at byte 15; memcpy reads them because that offset need not suit a float's alignment.
    std::memcpy(&b, (*item)->data.data() + k * n, sizeof b);
    if (!std::isfinite(b) || !(b > 0))
      return std::unexpected("The model's multiplier of " + name + " is not positive.");
    return std::pair{Int8Matrix{reinterpret_cast<const std::int8_t*>((*item)->data.data()), k, n}, b};
  }

 private:
  std::map<std::string, const ModelItem*, std::less<>> by_name_;
};

// The sums of the n columns of a transposed [k, n] matrix (n rows of k).
std::vector<std::int32_t> column_sums(const std::int8_t* rows, std::int64_t k, std::int64_t n) {
  // Each output column is stored as k neighbouring bytes: with k = 2 and n = 2 the bytes 1, 2, 3,
  // 4 give the sums 3 and 7.
  std::vector<std::int32_t> out(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    std::int32_t sum = 0;
    for (std::int64_t i = 0; i < k; ++i) sum += rows[j * k + i];
    out[std::size_t(j)] = sum;
  }
  return out;
}

// The bias with the shifted input's correction folded in, as the reference computes it.
std::vector<float> corrected_bias(std::span<const std::int32_t> colsum, float a, float b,
                                  const std::vector<float>* bias) {
  // The u8 input carries an extra 127 in each value, which adds 127 * colsum to the product; this
  // factor takes it out after scaling and equals -127 / (a * b). With a = b = 127 it is -1/127, so
  // a column sum of 254 and a bias of 0.5 give -1.5. A shorter form of the expression may round
  // differently.
  const float factor = (-1.0f) * ((127.0f / a) * (127.0f / b)) / 127.0f;
  std::vector<float> out(colsum.size());
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = float(colsum[j]) * factor + (bias ? (*bias)[j] : 0.0f);
  return out;
}

// Builds one layer from its matrix, the input multiplier stored under the name plus _QuantMultA,
// and an optional bias. An empty bias_name means the model has none, yet d.bias is still filled,
// as the shifted input needs its correction either way.
std::expected<Dense, std::string> dense(const ItemTable& t, const std::string& name, const std::string& bias_name,
                                        std::int64_t k, std::int64_t n) {
  auto m = t.matrix(name, k, n);
  if (!m) return std::unexpected(m.error());
  auto a = t.multiplier(name + "_QuantMultA");
  if (!a) return std::unexpected(a.error());
  std::vector<float> bias;
  if (!bias_name.empty()) {
    auto b = t.floats(bias_name, n);
    if (!b) return std::unexpected(b.error());
    bias = std::move(*b);
  }
  auto colsum = column_sums(m->first.data, k, n);
  Dense d;
  d.w = int8_matrix(m->first.data, k, n);
  d.quant_a = *a;
  // The integer product is a * b times too large: with a = 20 and b = 50 the factor back is 1 /
  // 1000.
  d.unquant = 1.0f / (*a * m->second);
  d.bias = corrected_bias(colsum, *a, m->second, bias_name.empty() ? nullptr : &bias);
  return d;
}

std::expected<Norm, std::string> norm(const ItemTable& t, const std::string& prefix, std::int64_t n) {
  auto scale = t.floats(prefix + "_ln_scale", n);
  if (!scale) return std::unexpected(scale.error());
  auto bias = t.floats(prefix + "_ln_bias", n);
  if (!bias) return std::unexpected(bias.error());
  return Norm{std::move(*scale), std::move(*bias)};
}

// Four square d by d layers and a norm. The norm's items hang on the output matrix's name, as in
// encoder_l1_self_Wo_ln_scale, not on the bare prefix.
std::expected<Attention, std::string> attention(const ItemTable& t, const std::string& prefix, std::int64_t d) {
  auto q = TRY(dense(t, prefix + "_Wq", prefix + "_bq", d, d));
  auto k = TRY(dense(t, prefix + "_Wk", prefix + "_bk", d, d));
  auto v = TRY(dense(t, prefix + "_Wv", prefix + "_bv", d, d));
  auto o = TRY(dense(t, prefix + "_Wo", prefix + "_bo", d, d));
  auto n = TRY(norm(t, prefix + "_Wo", d));
  return Attention{std::move(q), std::move(k), std::move(v), std::move(o), std::move(n)};
}

// W1 widens d to ffn and W2 brings it back. The callers' prefix already ends in _ffn, so the
// norm's items are read under a doubled name such as encoder_l1_ffn_ffn_ln_scale.
std::expected<FeedForward, std::string> feed_forward(const ItemTable& t, const std::string& prefix, std::int64_t d,
                                                     std::int64_t ffn) {
  auto w1 = TRY(dense(t, prefix + "_W1", prefix + "_b1", d, ffn));
  auto w2 = TRY(dense(t, prefix + "_W2", prefix + "_b2", ffn, d));
  auto n = TRY(norm(t, prefix + "_ffn", d));
  return FeedForward{std::move(w1), std::move(w2), std::move(n)};
}

// An embedding table of `d` columns (its rows are the vocabulary's size): int8 × (1 / multiplier).
std::expected<Embedding, std::string> embedding(const ItemTable& t, const std::string& name, std::int64_t d) {
  // The row count is known only from the item itself, so find comes first and the dimensions are
  // checked here; get would need the full shape beforehand.
  auto item = t.find(name);
  if (!item) return std::unexpected("The model lacks the item " + name + ".");
  if (item->shape.size() != 2 || item->shape[1] != d)
    return std::unexpected("The model item " + name + " has the shape " + shape_text(item->shape) + " where [n, " +
                           std::to_string(d) + "] is expected.");
  const std::int64_t rows = item->shape[0];
  auto m = TRY(t.matrix(name, rows, d));
  const float inverse = 1.0f / m.second;
  Embedding e;
  e.rows = rows;
  e.table.resize(std::size_t(rows * d));
  for (std::size_t i = 0; i < e.table.size(); ++i) e.table[i] = float(m.first.data[i]) * inverse;
  return e;
}

// The output product uses the float table again, re-quantised with 127 / max|W|.
std::expected<OutputLayer, std::string> output_layer(const ItemTable& t, const Embedding& e, std::int64_t d,
                                                     const std::string& quant_name) {
  auto a = TRY(t.multiplier(quant_name));
  auto bias = TRY(t.floats("decoder_ff_logit_out_b", e.rows));
  float max_abs = 0;
  for (float v : e.table) max_abs = std::max(max_abs, std::fabs(v));
  if (!(max_abs > 0)) return std::unexpected("The model's output table holds only zeros.");
  // The largest weight lands on 127 or -127: with a maximum of 0.5, b is 254, and a weight of 0.1
  // becomes 25.4, stored as 25. The range is symmetric, so -128 does not occur.
  const float b = 127.0f / max_abs;
  OutputLayer out;
  out.table.resize(e.table.size());
  for (std::size_t i = 0; i < e.table.size(); ++i)
    out.table[i] = std::int8_t(std::clamp(std::nearbyint(e.table[i] * b), -127.0f, 127.0f));
  auto colsum = column_sums(out.table.data(), d, e.rows);
  out.pairs_fit = pairs_fit_16_bits(out.table.data(), d, e.rows);
  out.quant_a = a;
  out.unquant = 1.0f / (a * b);
  out.bias = corrected_bias(colsum, a, b, &bias);
  return out;
}

// W and Wf are loaded without a bias, so theirs hold only the input correction; rnn_bf is read
// apart and stays as the model has it.
std::expected<DecoderLayer, std::string> decoder_layer(const ItemTable& t, const std::string& prefix,
                                                       const ModelConfig& c) {
  auto w = TRY(dense(t, prefix + "_rnn_W", "", c.dim, c.dim));
  auto wf = TRY(dense(t, prefix + "_rnn_Wf", "", c.dim, c.dim));
  auto bf = TRY(t.floats(prefix + "_rnn_bf", c.dim));
  auto n = TRY(norm(t, prefix + "_rnn_ffn", c.dim));
  auto context = TRY(attention(t, prefix + "_context", c.dim));
  auto ffn = TRY(feed_forward(t, prefix + "_ffn", c.dim, c.decoder_ffn));
  // The matrices the decoder multiplies one row at a time (the context's keys and values take the whole
  // source at once).
  for (Dense* d : {&w, &wf, &context.q, &context.o, &ffn.w1, &ffn.w2}) add_panels(d->w);
  return DecoderLayer{std::move(w), std::move(wf), std::move(bf), std::move(n), std::move(context), std::move(ffn)};
}

}  // namespace

// Maps the file, reads its settings and then builds the layers they call for; the first failure
// ends the load, and no partial Weights gets out. The settings come first because their layer
// counts and dimensions decide which items are looked up and in what shape.
std::expected<std::shared_ptr<const Weights>, std::string> open_model_weights(const std::filesystem::path& path) {
  auto file = TRY(MappedFile::open(path, kMaxModelBytes));
  if (auto ok = int8_products_available(); !ok) return std::unexpected(ok.error());
  auto items = TRY(read_model_items(file.bytes()));
  ItemTable t(items);
  auto yaml = t.find("special:model.yml");
  if (!yaml || yaml->type != ItemType::int8)
    return std::unexpected("The model file has no settings (special:model.yml).");
  if (yaml->data.size() > kMaxConfigBytes) return std::unexpected("The model's settings are larger than 64 KiB.");
  std::string_view text(reinterpret_cast<const char*>(yaml->data.data()), yaml->data.size());
  // The settings end at the first zero byte; without one, find gives npos and the whole item is
  // kept.
  text = text.substr(0, text.find('\0'));
  auto config = TRY(parse_model_config(text));

  auto w = std::make_shared<Weights>();
  w->config = config;
  for (int l = 1; l <= config.encoder_layers; ++l) {
    const std::string prefix = "encoder_l" + std::to_string(l);
    auto self = TRY(attention(t, prefix + "_self", config.dim));
    auto ffn = TRY(feed_forward(t, prefix + "_ffn", config.dim, config.ffn));
    w->encoder.push_back(EncoderLayer{std::move(self), std::move(ffn)});
  }
  for (int l = 1; l <= config.decoder_layers; ++l) {
    auto layer = TRY(decoder_layer(t, "decoder_l" + std::to_string(l), config));
    w->decoder.push_back(std::move(layer));
  }
  if (config.tied_all) {
    auto e = TRY(embedding(t, "Wemb", config.dim));
    // Both pointers share one table, so a tied model is not dequantised twice.
    w->source_embedding = w->target_embedding = std::make_shared<const Embedding>(std::move(e));
  } else {
    auto src = TRY(embedding(t, "encoder_Wemb", config.dim));
    auto trg = TRY(embedding(t, "decoder_Wemb", config.dim));
    w->source_embedding = std::make_shared<const Embedding>(std::move(src));
    w->target_embedding = std::make_shared<const Embedding>(std::move(trg));
  }
  auto out = TRY(output_layer(t, *w->target_embedding, config.dim,
                              config.tied_all ? "Wemb_QuantMultA" : "decoder_Wemb_QuantMultA"));
  w->output = std::move(out);
  // The int8 matrices point into this mapping, so it has to live as long as they do; the move
  // hands it over instead of letting it close on return.
  w->file = std::move(file);
  return w;
}

}  // namespace pln::marian
