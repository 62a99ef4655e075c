// The ONNX graph reader on files that are not models, and a model it edits written back whole.
#include <gtest/gtest.h>

#include "core/testing/result_error.hpp"
#include "platform/onnx_graph.hpp"

namespace pln {
namespace {

std::string varint(std::uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7f) | 0x80);
  return out + static_cast<char>(v);
}
std::string field(std::uint32_t number, std::string_view bytes) {
  return varint((std::uint64_t{number} << 3) | 2) + varint(bytes.size()) + std::string(bytes);
}
std::string node(std::string_view op, std::string_view in, std::string_view out) {
  return field(1, in) + field(2, out) + field(4, op);
}
// A model of one graph: input x, y = Neg(x) (unnamed), z = Abs(y), with a recorded type for y and a
// documentation string the reader doesn't know.
std::string small_model() {
  std::string graph = field(1, node("Neg", "x", "y")) + field(1, node("Abs", "y", "z")) + field(11, field(1, "x")) +
                      field(12, field(1, "z")) + field(13, field(1, "y")) + field(10, "kept as it was");
  std::string opset = field(1, "") + varint(2 << 3) + varint(17);
  return varint(1 << 3) + varint(8) + field(8, opset) + field(7, graph);
}

TEST(OnnxGraph, FilesThatAreNotModelsAreRefusedWithWhatIsWrong) {
  const std::string good = small_model();
  const std::pair<std::string, const char*> cases[] = {
      {"", "no graph"},
      {good.substr(0, good.size() / 2), "a field longer than the file"},
      {std::string(11, '\xff'), "a number longer than ten bytes"},
      {"\x80", "a number cut short"},
      {std::string("\x0b", 1), "a field of an unknown kind"},
      {std::string("\x02\x00", 2), "a field number out of range"},
      {field(7, field(1, "\x0a\xff\xff\xff\x0f")), "a field longer than the file"},
      {field(7, "") + field(7, ""), "two graphs"},
      {field(7, field(1, node("Abs", "x", "y"))), "a graph without inputs"},
      {field(7, field(11, "\x0a")), "a number cut short"},
  };
  for (const auto& [bytes, why] : cases)
    EXPECT_EQ(error_of(OnnxGraph::parse(bytes)), std::string("the model file isn't an ONNX model (") + why + ")")
        << why;
}

TEST(OnnxGraph, EditsAreWrittenBackWithEverythingElseKept) {
  auto g = OnnxGraph::parse(small_model());
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->opset(), 17);
  EXPECT_EQ(g->input_names(), std::vector<std::string>{"x"});
  ASSERT_EQ(g->nodes().size(), 2u);
  EXPECT_EQ(g->nodes()[0].name, "Neg#0");

  g->forget_inferred_facts();
  // A new node goes right after what makes its inputs, a constant first.
  const auto one = g->add_constant("one", {OnnxType::Float, {}, {1.0f}, {}});
  const auto sum = g->add_node("sum", "Add", {"y", one});
  g->rewire_input(3, 0, sum);  // Abs, now fourth, reads the sum
  auto again = OnnxGraph::parse(g->serialize());
  ASSERT_TRUE(again) << again.error();
  std::vector<std::string> order;
  for (const auto& n : again->nodes()) order.push_back(n.op_type + ":" + n.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Constant:one", "Neg:Neg#0", "Add:sum", "Abs:Abs#1"}));
  EXPECT_EQ(again->nodes()[3].inputs, std::vector<std::string>{"sum"});
  EXPECT_EQ(again->opset(), 17);
  const std::string bytes = again->serialize();
  EXPECT_NE(bytes.find("kept as it was"), std::string::npos);
  // y's recorded type is gone (its producer is no constant); the declared input and output stay.
  EXPECT_EQ(bytes.find(field(13, field(1, "y"))), std::string::npos);
  EXPECT_NE(bytes.find(field(11, field(1, "x"))), std::string::npos);
  EXPECT_NE(bytes.find(field(12, field(1, "z"))), std::string::npos);
}

}  // namespace
}  // namespace pln
