// An ONNX model read just far enough to change its graph: the nodes with their operators, inputs and
// outputs, the recorded value types, and new nodes and constants added where their inputs exist. Every other
// part of the file (weights, attributes, metadata) is kept as it was encoded.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct OnnxNode {
  std::string name, op_type, domain;  // a node read without a name is named by its operator and place
  std::vector<std::string> inputs, outputs;
  std::string other;  // the node's other fields (attributes, documentation), as encoded
};

// One attribute of a new node.
struct OnnxAttribute {
  std::string name;
  std::int64_t int_value = 0;
};

enum class OnnxType : std::int32_t { Float = 1, Int64 = 7 };

// A scalar, or a vector when `dims` is given, of one element type.
struct OnnxConstant {
  OnnxType type = OnnxType::Float;
  std::vector<std::int64_t> dims;  // empty: a scalar
  std::vector<float> floats;
  std::vector<std::int64_t> ints;
};

class OnnxGraph {
 public:
  // The error says what is wrong with the file; nothing about it is trusted.
  static Result<OnnxGraph> parse(std::string bytes);
  std::string serialize() const;

  const std::vector<OnnxNode>& nodes() const { return nodes_; }
  const std::vector<std::string>& input_names() const { return inputs_; }
  // The default domain's operator set the model declares (0 when it declares none).
  std::int64_t opset() const { return opset_; }

  // Drops the recorded type and shape of every output of a node that is not a constant, so they are inferred
  // again; the model's declared inputs and outputs keep theirs.
  void forget_inferred_facts();

  // A new node whose output is named `name`, placed after whatever makes its inputs, so the list stays in
  // the order the engine runs it. Answers the output's name.
  std::string add_node(const std::string& name, const std::string& op_type, std::vector<std::string> inputs,
                       const std::vector<OnnxAttribute>& attributes = {});
  std::string add_constant(const std::string& name, const OnnxConstant& value);
  void rewire_input(std::size_t node, std::size_t slot, std::string value);

 private:
  std::string other_model_, other_graph_;  // fields kept as encoded
  std::vector<OnnxNode> nodes_;
  std::vector<std::string> inputs_;
  struct ValueInfo {
    std::string name, encoded;
  };
  std::vector<ValueInfo> value_info_;
  std::int64_t opset_ = 0;
  std::size_t insert_position(const std::vector<std::string>& inputs) const;
};

}  // namespace pln
