/*
 * Turns a model's YAML settings into a ModelConfig, or into a sentence about the first setting
 * that rules the model out. The text library's YAML reader hands the top-level settings to a
 * callback that fills one map, and the later checks look their keys up there. Fixed choices of
 * architecture are compared first, then the tied embeddings, then the sizes, and last the rules
 * between sizes, so a model with several misfits reports the earliest in that order.
 */
#include "engines/offline_mt/runner/model_config.hpp"

#include <charconv>
#include <map>
#include <optional>

#include "engines/offline_mt/runner/text_library.hpp"

namespace pln::marian {
namespace {

std::unexpected<std::string> unsupported(const std::string& key, const std::string& value) {
  return std::unexpected("The model's setting " + key + " is " + (value.empty() ? "empty" : "\"" + value + "\"") +
                         ", which this translator does not support.");
}

// The top-level settings by key, the first of a repeated key kept; a setting that is no scalar holds none.
using Settings = std::map<std::string, std::optional<std::string>, std::less<>>;

// A scalar setting as text; absent when the key is missing.
std::optional<std::string> text(const Settings& root, const std::string& key) {
  auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  // A key that holds a list or map comes back empty too, so the callers treat it like a missing
  // key.
  return it->second;
}

// A size the forward pass divides by or loops over, so never 0: a missing key or a 0 takes `fallback`
// where the trainer has one (0: none).
std::expected<int, std::string> positive(const Settings& root, const std::string& key, int fallback, int max) {
  auto value = text(root, key);
  if (!value) {
    if (fallback > 0) return fallback;
    return std::unexpected("The model's settings lack " + key + ".");
  }
  // from_chars takes neither a leading space nor a plus sign, and the end check refuses trailing
  // text, so "8x" and "eight" both fail instead of being read in part.
  int n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size() || n < 0 || n > max) return unsupported(key, *value);
  if (n > 0) return n;
  // A 0 for transformer-decoder-dim-ffn ends here and gets the encoder's width; dim-emb passes no
  // fallback, so its 0 is refused.
  if (fallback > 0) return fallback;
  return unsupported(key, *value);
}

// Other YAML spellings such as "True" or "yes" count as false, as does a missing key.
bool truthy(const std::optional<std::string>& v) { return v && (*v == "true" || *v == "1"); }

}  // namespace

std::expected<ModelConfig, std::string> parse_model_config(std::string_view yaml) {
  if (yaml.size() > kMaxConfigBytes) return std::unexpected("The model's settings are larger than 64 KiB.");
  const TextLibrary* reader = text_library();
  if (!reader) return std::unexpected(kNoTextLibrary);
  struct Read {
    Settings settings;
    std::string failure;
  } read;
  // The lambdas capture nothing, so both reach `read` through the context pointer.
  const int kind = reader->yaml_settings(
      yaml.data(), yaml.size(),
      [](void* context, const char* key, std::size_t key_size, const char* value, std::size_t value_size) {
        auto& settings = static_cast<Read*>(context)->settings;
        // try_emplace leaves an entry that is already there alone, which is what makes the first
        // of a repeated key win.
        settings.try_emplace(std::string(key, key_size),
                             value ? std::optional<std::string>(std::string(value, value_size)) : std::nullopt);
      },
      [](void* context, const char* message) { static_cast<Read*>(context)->failure = message; }, &read);
  if (kind < 0) return std::unexpected("The model's settings are no YAML: " + read.failure + ".");
  if (kind == 0) return std::unexpected("The model's settings are no YAML map.");
  const Settings& root = read.settings;

  // Settings that must hold exactly this value (a missing key takes the trainer's default shown here).
  struct Required {
    const char* key;
    const char* value;
    const char* fallback;
  };
  static constexpr Required kRequired[] = {
      {"type", "transformer", nullptr},
      {"transformer-decoder-autoreg", "rnn", "self-attention"},
      {"dec-cell", "ssru", "gru"},
      {"transformer-postprocess", "dan", "dan"},
      {"transformer-preprocess", "", ""},
      {"transformer-postprocess-emb", "d", "d"},
      {"transformer-ffn-activation", "relu", "swish"},
      {"transformer-ffn-depth", "2", "2"},
  };
  // A missing key is judged by its default, so leaving out dec-cell is refused as "gru", while
  // leaving out transformer-postprocess passes as "dan".
  for (const auto& r : kRequired) {
    auto value = text(root, r.key);
    if (!value && !r.fallback) return std::unexpected(std::string("The model's settings lack ") + r.key + ".");
    std::string v = value ? *value : r.fallback;
    if (v != r.value) return unsupported(r.key, v);
  }
  if (auto depth = text(root, "transformer-decoder-ffn-depth"); depth && *depth != "0" && *depth != "2")
    return unsupported("transformer-decoder-ffn-depth", *depth);

  ModelConfig c;
  if (truthy(text(root, "tied-embeddings-all"))) {
    c.tied_all = true;
  } else if (!truthy(text(root, "tied-embeddings"))) {
    return unsupported("tied-embeddings", text(root, "tied-embeddings").value_or("false"));
  }
  auto dim = positive(root, "dim-emb", 0, 65'536);
  if (!dim) return std::unexpected(dim.error());
  auto heads = positive(root, "transformer-heads", 0, 1024);
  if (!heads) return std::unexpected(heads.error());
  auto ffn = positive(root, "transformer-dim-ffn", 0, 65'536);
  if (!ffn) return std::unexpected(ffn.error());
  auto decoder_ffn = positive(root, "transformer-decoder-dim-ffn", *ffn, 65'536);
  if (!decoder_ffn) return std::unexpected(decoder_ffn.error());
  auto enc = positive(root, "enc-depth", 0, 64);
  if (!enc) return std::unexpected(enc.error());
  auto dec = positive(root, "dec-depth", 0, 64);
  if (!dec) return std::unexpected(dec.error());
  // positive() has ruled out 0 heads, so the remainder is defined; 8 dimensions over 3 heads leave
  // 2 and are refused.
  if (*dim % *heads != 0) return unsupported("transformer-heads", std::to_string(*heads));
  if (*dim % 2 != 0 || *dim < 4) return unsupported("dim-emb", std::to_string(*dim));
  c.dim = *dim;
  c.heads = *heads;
  c.ffn = *ffn;
  c.decoder_ffn = *decoder_ffn;
  c.encoder_layers = *enc;
  c.decoder_layers = *dec;
  return c;
}

}  // namespace pln::marian
