/*
 * Loads the voice model, edits its graph in memory and runs it in an inference session. OnnxEngine
 * reads and parses the file, has prepare_kokoro_graph patch it, then opens a session on the
 * serialized result; the file on disk is left as it was. The OnnxModel it returns owns that
 * session and shapes each chunk's inputs for it.
 */
#include "media/kokoro_model.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "platform/durable_file.hpp"
#include "platform/inference_engine.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Protocol buffers cap a message at 2 GiB, and so a model.
constexpr std::uint64_t kMaxModel = 2ull << 30;

// Empty dimensions make a rank-0 tensor, which broadcasts against a signal of any shape.
OnnxConstant float_scalar(float v) { return {OnnxType::Float, {}, {v}, {}}; }
OnnxConstant int_scalar(std::int64_t v) { return {OnnxType::Int64, {}, {}, {v}}; }

std::optional<std::size_t> node_named(const OnnxGraph& g, const std::string& name) {
  for (std::size_t i = 0; i < g.nodes().size(); ++i)
    if (g.nodes()[i].name == name) return i;
  return std::nullopt;
}

// With both inputs zero the quotient becomes 1e-20 / 1e-20 = 1 instead of NaN. An ordinary value
// such as 1.0 is unchanged, since a float can't hold so small a difference.
void patch_division(OnnxGraph& g, const std::string& div) {
  const std::string num = g.nodes()[*node_named(g, div)].inputs.at(0);
  const std::string den = g.nodes()[*node_named(g, div)].inputs.at(1);
  const std::string eps = g.add_constant(div + ".eps", float_scalar(1e-20f));
  const std::string num_eps = g.add_node(div + ".num_eps", "Add", {num, eps});
  const std::string den_eps = g.add_node(div + ".den_eps", "Add", {den, eps});
  // Comparisons and other divisions that read the same numerator are moved to the shifted value
  // too, so they agree with the patched division.
  for (std::size_t i = 0; i < g.nodes().size(); ++i) {
    const OnnxNode& n = g.nodes()[i];
    if ((n.op_type != "Greater" && n.op_type != "Div") || n.name == num_eps) continue;
    for (std::size_t slot = 0; slot < n.inputs.size(); ++slot)
      if (g.nodes()[i].inputs[slot] == num) g.rewire_input(i, slot, num_eps);
  }
  g.rewire_input(*node_named(g, div), 1, den_eps);
}

// Builds the noise from sample positions instead of a random node, so equal input gives equal
// audio. Position 1 hashes to 1103515245 + 12345 = 1103527590; scaled by 1e-6 / 2^31 that is about
// 5.139e-7, and less 5e-7 it leaves about 1.4e-8.
void dither_signal(OnnxGraph& g, std::size_t stft) {
  const std::string name = g.nodes()[stft].name;
  const std::string x = g.nodes()[stft].inputs.at(0);
  const std::string d = name + ".dither";
  auto c = [&](const char* suffix, const OnnxConstant& v) { return g.add_constant(d + suffix, v); };
  auto op = [&](const char* suffix, const char* type, std::vector<std::string> in,
                const std::vector<OnnxAttribute>& attrs = {}) {
    return g.add_node(d + suffix, type, std::move(in), attrs);
  };
  // Multiplying by zero gives zeros in the signal's own shape, whatever its length. Adding one and
  // summing along axis 1 then numbers the samples 1, 2, 3 and so on.
  const auto zero = op(".zero", "Mul", {x, c(".c0", float_scalar(0.0f))});
  const auto zi = op(".zi", "Cast", {zero}, {{"to", static_cast<std::int64_t>(OnnxType::Int64)}});
  const auto ones = op(".ones", "Add", {zi, c(".one", int_scalar(1))});
  const auto idx = op(".idx", "CumSum", {ones, c(".axis", int_scalar(1))});
  // The product is taken in 64-bit integers, where it stays exact; a float would lose the low bits
  // that the modulus keeps.
  const auto ha = op(".ha", "Mul", {idx, c(".lcg_a", int_scalar(1103515245))});
  const auto hc = op(".hc", "Add", {ha, c(".lcg_c", int_scalar(12345))});
  const auto hm = op(".hm", "Mod", {hc, c(".lcg_m", int_scalar(2147483648))});
  const auto hf = op(".hf", "Cast", {hm}, {{"to", static_cast<std::int64_t>(OnnxType::Float)}});
  const auto r = op(".r", "Mul", {hf, c(".scale", float_scalar(static_cast<float>(1e-6 / 2147483648.0)))});
  const auto noise = op(".noise", "Sub", {r, c(".half", float_scalar(5e-7f))});
  const auto out = op(".out", "Add", {x, noise});
  OnnxConstant last{OnnxType::Int64, {1}, {}, {-1}};
  const auto axes = g.add_constant(name + ".unsqueeze.axes", last);
  const auto signal = g.add_node(name + ".unsqueeze", "Unsqueeze", {out, axes});
  // Looked up by name again, because nodes have been added since the index was passed in.
  g.rewire_input(*node_named(g, name), 0, signal);
}

class OnnxModel final : public PreparedModel {
 public:
  explicit OnnxModel(std::unique_ptr<InferenceSession> s) : session_(std::move(s)) {}
  Result<std::vector<float>> run(std::span<const std::int64_t> ids, std::span<const float> style,
                                 float speed) const override {
    const float speeds[] = {speed};
    // A batch of one: ids as 1 × count, style as 1 × 256, speed as a single element. The order
    // must match the model's inputs.
    auto out = TRY(
        session_->run({int64_tensor(ids, {1, static_cast<std::int64_t>(ids.size())}),
                       float_tensor(style, {1, static_cast<std::int64_t>(style.size())}), float_tensor(speeds, {1})}));
    if (out.empty() || out[0].type != OnnxType::Float) return fail("the model's first output isn't samples");
    return tensor_floats(out[0]);
  }
  bool usable() const override { return session_->usable(); }

 private:
  std::unique_ptr<InferenceSession> session_;
};

class OnnxEngine final : public InferenceEngine {
 public:
  Result<std::shared_ptr<const PreparedModel>> prepare(const fs::path& model_file) override {
    auto bytes = read_file_bytes(model_file, kMaxModel);
    if (!bytes) return fail("the model file couldn't be read (" + bytes.error() + ")");
    OnnxGraph graph = TRY(OnnxGraph::parse(std::move(*bytes)));
    prepare_kokoro_graph(graph);
    auto session = TRY(InferenceSession::open(graph.serialize()));
    return std::make_shared<OnnxModel>(std::move(session));
  }
};

}  // namespace

void prepare_kokoro_graph(OnnxGraph& g) {
  g.forget_inferred_facts();
  // Names are gathered before the graph is changed, so no loop walks the node list while it grows.
  // The set keeps a division that feeds several Atan nodes from being patched twice.
  std::set<std::string> divisions;
  for (const OnnxNode& n : g.nodes()) {
    if (n.op_type != "Atan" || n.inputs.empty()) continue;
    for (const OnnxNode& p : g.nodes())
      if (p.op_type == "Div" && p.inputs.size() == 2 &&
          std::find(p.outputs.begin(), p.outputs.end(), n.inputs[0]) != p.outputs.end())
        divisions.insert(p.name);
  }
  for (const auto& div : divisions) patch_division(g, div);
  std::vector<std::string> stfts;
  for (const OnnxNode& n : g.nodes())
    if (n.op_type == "STFT" && !n.inputs.empty()) stfts.push_back(n.name);
  for (const auto& s : stfts) dither_signal(g, *node_named(g, s));
}

std::unique_ptr<InferenceEngine> onnx_inference_engine() { return std::make_unique<OnnxEngine>(); }

}  // namespace pln
