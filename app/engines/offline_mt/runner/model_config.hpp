// The settings a model carries in its `special:model.yml` item, checked against the one architecture the
// runner implements: a transformer encoder, a decoder of SSRU layers with cross-attention, post-norm
// ("dan") layers, a two-layer ReLU feed-forward block and tied embeddings.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace pln::marian {

inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;

struct ModelConfig {
  int dim = 0;
  int heads = 0;
  int ffn = 0;
  int decoder_ffn = 0;
  int encoder_layers = 0;
  int decoder_layers = 0;
  bool tied_all = false;  // one table `Wemb` for source, target and output; else `encoder_Wemb`, `decoder_Wemb`
};

std::expected<ModelConfig, std::string> parse_model_config(std::string_view yaml);

}  // namespace pln::marian
