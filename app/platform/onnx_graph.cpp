/*
 * Turns the bytes of a model file into a node list that can be edited, and back. Parsing runs one
 * Reader for each nested message: what the editor works on is copied into OnnxNode and ValueInfo
 * entries, and the rest is appended, tag included, to strings that serialize writes back
 * untouched. Readers give out views into the parsed buffer, so whatever outlives parsing has to be
 * copied. Nodes must stay in running order, so an edit inserts at a computed place, which shifts
 * the index of every node behind it.
 */
#include "platform/onnx_graph.hpp"

#include "core/bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace pln {
namespace {

// The protocol buffer wire format, as far as an ONNX file needs it.
enum Wire : std::uint32_t { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// Both views point into the bytes the Reader was given, so a Field must not outlive them. For the
// two fixed-width kinds only `encoded` carries the content.
struct Field {
  std::uint32_t number = 0;
  Wire wire = Varint;
  std::uint64_t value = 0;   // a varint's value
  std::string_view payload;  // a length-delimited field's bytes
  std::string_view encoded;  // the whole field, tag included
};

// Keeps pos_ at or below s_.size(), so the subtractions that compute the bytes left cannot wrap
// around.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return pos_ == s_.size(); }

  // The next field, or an error for bytes that are not a message.
  Result<Field> next() {
    const std::size_t start = pos_;
    // The low three bits of a tag are the wire kind and the rest is the field number: 0x3A is 58,
    // so number 7 (58 >> 3) and kind 2 (58 & 7), which is how a model's graph begins.
    std::uint64_t tag = TRY(varint());
    Field f;
    f.number = static_cast<std::uint32_t>(tag >> 3);
    // The upper bound is tested on the 64-bit value, because the cast to 32 bits could fold a huge
    // number into a valid one.
    if (f.number == 0 || (tag >> 3) > 0x1fffffff) return fail("a field number out of range");
    switch (tag & 7) {
      case Varint:
        f.wire = Varint;
        f.value = TRY(varint());
        break;
      case Fixed64:
        f.wire = Fixed64;
        TRY(skip(8));
        break;
      case Fixed32:
        f.wire = Fixed32;
        TRY(skip(4));
        break;
      case Bytes: {
        f.wire = Bytes;
        std::uint64_t n = TRY(varint());
        // Compared with what is left and not as pos_ + n, which could overflow for a length near
        // 2^64.
        if (n > s_.size() - pos_) return fail("a field longer than the file");
        f.payload = s_.substr(pos_, n);
        pos_ += n;
        break;
      }
      default: return fail("a field of an unknown kind");
    }
    f.encoded = s_.substr(start, pos_ - start);
    return f;
  }

 private:
  Result<std::uint64_t> varint() {
    std::uint64_t v = 0;
    // Seven bits a byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300. The tenth byte
    // lands at shift 63, so only its lowest bit survives.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ == s_.size()) return fail("a number cut short");
      auto b = static_cast<std::uint8_t>(s_[pos_++]);
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    return fail("a number longer than ten bytes");
  }
  Status skip(std::size_t n) {
    if (n > s_.size() - pos_) return fail("a field longer than the file");
    pos_ += n;
    return {};
  }
  std::string_view s_;
  std::size_t pos_ = 0;
};

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void put_tag(std::string& out, std::uint32_t number, Wire wire) {
  put_varint(out, (std::uint64_t{number} << 3) | wire);
}

void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
  put_tag(out, number, Bytes);
  put_varint(out, bytes.size());
  out += bytes;
}

// A negative value is sign-extended to 64 bits and so takes the full ten bytes.
void put_int(std::string& out, std::uint32_t number, std::int64_t v) {
  put_tag(out, number, Varint);
  put_varint(out, static_cast<std::uint64_t>(v));
}

// ModelProto, GraphProto, NodeProto, ValueInfoProto, OperatorSetIdProto, AttributeProto and TensorProto fields.
constexpr std::uint32_t kModelOpset = 8, kModelGraph = 7;
constexpr std::uint32_t kGraphNode = 1, kGraphInput = 11, kGraphValueInfo = 13;
constexpr std::uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeName = 3, kNodeOp = 4, kNodeAttribute = 5,
                        kNodeDomain = 7;
constexpr std::uint32_t kNamed = 1;  // a value info's, and an attribute's, name
constexpr std::uint32_t kOpsetDomain = 1, kOpsetVersion = 2;
constexpr std::uint32_t kAttrInt = 3, kAttrTensor = 5, kAttrType = 20;
constexpr std::int64_t kAttrTypeInt = 2, kAttrTypeTensor = 4;
constexpr std::uint32_t kTensorDims = 1, kTensorType = 2, kTensorRaw = 9;

Result<std::string> string_field(const Field& f) {
  if (f.wire != Bytes) return fail("a name that isn't text");
  return std::string(f.payload);
}

// Inputs and outputs are told apart by position, so they are kept in file order, empty names
// included: an empty input name marks an optional input left out.
Result<OnnxNode> parse_node(std::string_view bytes) {
  OnnxNode node;
  Reader r(bytes);
  while (!r.done()) {
    Field f = TRY(r.next());
    switch (f.number) {
      case kNodeInput: node.inputs.push_back(TRY(string_field(f))); break;
      case kNodeOutput: node.outputs.push_back(TRY(string_field(f))); break;
      case kNodeName: node.name = TRY(string_field(f)); break;
      case kNodeOp: node.op_type = TRY(string_field(f)); break;
      case kNodeDomain: node.domain = TRY(string_field(f)); break;
      default: node.other += f.encoded;
    }
  }
  return node;
}

// Stops at the first name field and leaves the remaining bytes unread; a message without one gives
// an empty name, not an error.
Result<std::string> name_of(std::string_view message) {
  Reader r(message);
  while (!r.done()) {
    Field f = TRY(r.next());
    if (f.number == kNamed) return string_field(f);
  }
  return std::string();
}

std::string encode_node(const OnnxNode& n) {
  std::string out;
  // Empty names are written too; skipping one would move the later inputs into the wrong slots.
  for (const auto& i : n.inputs) put_bytes(out, kNodeInput, i);
  for (const auto& o : n.outputs) put_bytes(out, kNodeOutput, o);
  if (!n.name.empty()) put_bytes(out, kNodeName, n.name);
  put_bytes(out, kNodeOp, n.op_type);
  if (!n.domain.empty()) put_bytes(out, kNodeDomain, n.domain);
  out += n.other;
  return out;
}

std::string encode_tensor(const OnnxConstant& c) {
  std::string t;
  // A scalar has no dims, so nothing is written here and the tensor reads as rank 0.
  for (auto d : c.dims) put_int(t, kTensorDims, d);
  put_int(t, kTensorType, static_cast<std::int64_t>(c.type));
  std::string raw;
  // Raw tensor data is little-endian in ONNX whatever the machine, hence the explicit byte order.
  if (c.type == OnnxType::Float)
    for (float v : c.floats) append_le32(raw, std::bit_cast<std::uint32_t>(v));
  else
    for (std::int64_t v : c.ints) append_le64(raw, static_cast<std::uint64_t>(v));
  put_bytes(t, kTensorRaw, raw);
  return t;
}

}  // namespace

Result<OnnxGraph> OnnxGraph::parse(std::string bytes) {
  // TRY and fail leave this lambda and not parse itself, so each error passes through the one
  // place below that puts the file-level sentence around it.
  auto parsed = [&]() -> Result<OnnxGraph> {
    OnnxGraph g;
    std::optional<std::string_view> graph;
    Reader model(bytes);
    while (!model.done()) {
      Field f = TRY(model.next());
      if (f.number == kModelGraph && f.wire == Bytes) {
        if (graph) return fail("two graphs");
        graph = f.payload;
        continue;
      }
      if (f.number == kModelOpset && f.wire == Bytes) {
        std::string domain;
        std::int64_t version = 0;
        Reader r(f.payload);
        while (!r.done()) {
          Field o = TRY(r.next());
          if (o.number == kOpsetDomain) domain = TRY(string_field(o));
          if (o.number == kOpsetVersion && o.wire == Varint) version = static_cast<std::int64_t>(o.value);
        }
        // The empty domain and "ai.onnx" both name the default operator set; versions of other
        // domains are not recorded.
        if (domain.empty() || domain == "ai.onnx") g.opset_ = version;
      }
      // Operator set fields come through here as well, so they are written back as read. The graph
      // field skips this line because serialize builds it anew.
      g.other_model_ += f.encoded;
    }
    if (!graph) return fail("no graph");
    Reader r(*graph);
    while (!r.done()) {
      Field f = TRY(r.next());
      if (f.number == kGraphNode && f.wire == Bytes) {
        g.nodes_.push_back(TRY(parse_node(f.payload)));
        OnnxNode& n = g.nodes_.back();
        // The number is the node's place in the file, counted from 0: an unnamed MatMul in third
        // place becomes "MatMul#2". The name stays with the node and is written out by serialize.
        if (n.name.empty()) n.name = n.op_type + "#" + std::to_string(g.nodes_.size() - 1);
      } else if (f.number == kGraphValueInfo && f.wire == Bytes) {
        g.value_info_.push_back({TRY(name_of(f.payload)), std::string(f.encoded)});
      } else {
        // An input's name is noted for lookups, while its declaration also goes into the kept
        // bytes, the copy that is written back.
        if (f.number == kGraphInput && f.wire == Bytes) g.inputs_.push_back(TRY(name_of(f.payload)));
        g.other_graph_ += f.encoded;
      }
    }
    if (g.inputs_.empty()) return fail("a graph without inputs");
    return g;
  }();
  if (!parsed) return fail("the model file isn't an ONNX model (" + parsed.error() + ")");
  return parsed;
}

// Kept fields come first and rebuilt ones after them, which can differ from the order in the file.
// Protobuf allows this, as only the order among fields of the same number matters.
std::string OnnxGraph::serialize() const {
  std::string graph = other_graph_;
  for (const auto& n : nodes_) put_bytes(graph, kGraphNode, encode_node(n));
  for (const auto& v : value_info_) graph += v.encoded;
  std::string out = other_model_;
  put_bytes(out, kModelGraph, graph);
  return out;
}

void OnnxGraph::forget_inferred_facts() {
  // The keys are views of the nodes' own output strings, so nodes_ must not change while this map
  // is in use.
  std::unordered_map<std::string_view, bool> forget;
  for (const auto& n : nodes_)
    if (n.op_type != "Constant")
      for (const auto& o : n.outputs) forget[o] = true;
  for (const auto& i : inputs_) forget.erase(i);
  std::erase_if(value_info_, [&](const ValueInfo& v) { return forget.contains(v.name); });
}

// Answers the place just behind the last node that makes one of the inputs: with makers at 2 and 5
// it is 6. When no node makes them, as with graph inputs, it is 0.
std::size_t OnnxGraph::insert_position(const std::vector<std::string>& inputs) const {
  std::size_t at = 0;
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    for (const auto& o : nodes_[i].outputs)
      if (std::find(inputs.begin(), inputs.end(), o) != inputs.end()) at = i + 1;
  return at;
}

std::string OnnxGraph::add_node(const std::string& name, const std::string& op_type, std::vector<std::string> inputs,
                                const std::vector<OnnxAttribute>& attributes) {
  OnnxNode n;
  n.name = name;
  n.op_type = op_type;
  n.outputs = {name};
  for (const auto& a : attributes) {
    std::string attr;
    put_bytes(attr, kNamed, a.name);
    put_int(attr, kAttrInt, a.int_value);
    put_int(attr, kAttrType, kAttrTypeInt);
    // Each attribute is appended as one more field of the same number, the form in which
    // parse_node keeps those it reads.
    put_bytes(n.other, kNodeAttribute, attr);
  }
  // Must come before the move below: with `inputs` emptied, the position would be 0 and the node
  // could run ahead of its makers.
  const std::size_t at = insert_position(inputs);
  n.inputs = std::move(inputs);
  nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(at), std::move(n));
  return name;
}

std::string OnnxGraph::add_constant(const std::string& name, const OnnxConstant& value) {
  OnnxNode n;
  n.name = name;
  n.op_type = "Constant";
  n.outputs = {name};
  std::string attr;
  put_bytes(attr, kNamed, "value");
  put_bytes(attr, kAttrTensor, encode_tensor(value));
  put_int(attr, kAttrType, kAttrTypeTensor);
  put_bytes(n.other, kNodeAttribute, attr);
  // A constant needs no inputs, so the front is a valid place and comes before any user. Node
  // indexes taken earlier are now one too low.
  nodes_.insert(nodes_.begin(), std::move(n));
  return name;
}

// Both indexes are checked by at(), which throws std::out_of_range. The node is not moved, so the
// new value must already be made ahead of it.
void OnnxGraph::rewire_input(std::size_t node, std::size_t slot, std::string value) {
  nodes_.at(node).inputs.at(slot) = std::move(value);
}

}  // namespace pln
