#include <gtest/gtest.h>

#include "core/json_parse.hpp"

namespace pln {
namespace {

TEST(JsonParse, ARepeatedKeyInAnyObjectIsRefusedAndNamed) {
  struct Case {
    const char* text;
    JsonFault fault;
    const char* key;
  };
  const Case cases[] = {
      {R"({"keep":[{"id":1}],"sig":"a"})", JsonFault::None, ""},
      // The same key in sibling objects is no repeat.
      {R"({"keep":[{"id":1},{"id":2}]})", JsonFault::None, ""},
      // Nor is a key of an inner object seen again in the outer one, after the inner one closed.
      {R"({"a":{"x":1,"y":[{},[]]},"x":2.5,"z":[true,null,"s",-3]})", JsonFault::None, ""},
      {R"([{},{},[],{"":0}])", JsonFault::None, ""},
      {R"({"sig":"a","sig":"b"})", JsonFault::RepeatedKey, "sig"},
      {R"({"keep":[{"id":1,"rotate":90,"id":2}]})", JsonFault::RepeatedKey, "id"},
      {R"([{"a":{"b":1,"b":1}}])", JsonFault::RepeatedKey, "b"},
      {R"({"a":1,)", JsonFault::Malformed, ""},
      {"", JsonFault::Malformed, ""},
      // Malformed wins over a repeat seen before the fault.
      {R"({"a":1,"a":2,)", JsonFault::Malformed, ""},
      {R"({"a":1} {})", JsonFault::Malformed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json_unique_keys(c.text);
    EXPECT_EQ(parsed.fault, c.fault);
    EXPECT_EQ(parsed.key, c.key);
    if (c.fault == JsonFault::None)
      EXPECT_EQ(parsed.value, Json::parse(c.text));
    else
      EXPECT_TRUE(parsed.value.is_null());
  }
  EXPECT_EQ(repeated_key_sentence("id"), "duplicate field `id`");
}

}  // namespace
}  // namespace pln
