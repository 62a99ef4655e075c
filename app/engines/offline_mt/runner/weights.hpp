// The model's parts as the forward pass uses them: int8 matrices pointing into the mapping with their
// multipliers and the bias that already carries the correction for the shifted (u8) input, float layer
// norms, the dequantised embedding tables and the output table re-quantised for the product.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engines/offline_mt/runner/int8_product.hpp"
#include "engines/offline_mt/runner/model_config.hpp"
#include "platform/mapped_file.hpp"

namespace pln::marian {

// y = x·W + b with x quantised by `quant_a` (+127 as u8) and the sum scaled back by `unquant`.
struct Dense {
  Int8Matrix w;
  float quant_a = 1;
  float unquant = 1;
  std::vector<float> bias;  // b − colsum(W)·127/(a·b), per output column
};

struct Norm {
  std::vector<float> scale, bias;
};

struct Attention {
  Dense q, k, v, o;
  Norm norm;
};

struct FeedForward {
  Dense w1, w2;
  Norm norm;
};

struct EncoderLayer {
  Attention self;
  FeedForward ffn;
};

struct DecoderLayer {
  Dense rnn_w, rnn_wf;
  std::vector<float> rnn_bf;
  Norm rnn_norm;
  Attention context;
  FeedForward ffn;
};

struct Embedding {
  std::vector<float> table;  // rows × dim, dequantised
  std::int64_t rows = 0;
};

struct OutputLayer {
  std::vector<std::int8_t> table;  // vocabulary rows of dim, re-quantised
  bool pairs_fit = false;          // of the whole table, so of any choice of its rows
  float quant_a = 1;
  float unquant = 1;
  std::vector<float> bias;  // per vocabulary id, corrected like Dense::bias
};

struct Weights {
  MappedFile file;
  ModelConfig config;
  std::vector<EncoderLayer> encoder;
  std::vector<DecoderLayer> decoder;
  std::shared_ptr<const Embedding> source_embedding, target_embedding;  // one table when all are tied
  OutputLayer output;
};

}  // namespace pln::marian
