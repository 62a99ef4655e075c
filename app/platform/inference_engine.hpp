// The neural-network inference engine: ONNX Runtime (the npm registry's onnxruntime-node, whose CPU library
// ships inside the package), run by Node in a helper process of ours that loads one graph and runs it on
// lists of tensors. A graph that crashes or hangs the engine ends only the helper; its error is one sentence.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/kept_child.hpp"
#include "platform/onnx_graph.hpp"

namespace pln {

struct EngineTensor {
  OnnxType type = OnnxType::Float;
  std::vector<std::int64_t> shape;
  std::string data;  // the elements, little-endian
};
EngineTensor float_tensor(std::span<const float> values, std::vector<std::int64_t> shape);
EngineTensor int64_tensor(std::span<const std::int64_t> values, std::vector<std::int64_t> shape);
std::vector<float> tensor_floats(const EngineTensor& t);

struct EngineLimits {
  std::chrono::seconds load{300}, run{300};
};

// Where the helper's script is (PAGELIN_INFERENCE_RUNNER, else the one beside the sources) and the Node
// program that runs it (PAGELIN_NODE, else `node` on the PATH).
std::filesystem::path inference_runner_script();
std::filesystem::path node_program();

class InferenceSession {
 public:
  // Starts the engine and loads the serialised graph; the error is the engine's own description.
  static Result<std::unique_ptr<InferenceSession>> open(const std::string& model, EngineLimits limits = {});
  // The graph's outputs for inputs given in the graph's input order. One run at a time.
  Result<std::vector<EngineTensor>> run(const std::vector<EngineTensor>& inputs) const;
  // False once the engine has ended (crashed, killed or timed out): a new session is needed.
  bool usable() const;

 private:
  explicit InferenceSession(KeptChild child, EngineLimits limits) : child_(std::move(child)), limits_(limits) {}
  mutable std::mutex m_;
  mutable KeptChild child_;
  mutable bool broken_ = false;
  EngineLimits limits_;
};

}  // namespace pln
