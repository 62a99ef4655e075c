/*
 * Checks how a volume plan is read from JSON and how the organizer's records are written out.
 * Table rows go through read_plan_text, which answers with the volumes or with an error whose
 * exact wording is compared. A further test hands read_plan an already parsed value, in both
 * shapes a volume may take. The last test fixes the written form of the records and the padding of
 * volume numbers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jobs/progress.hpp"
#include "organize/records.hpp"

namespace pln {
namespace {

struct PlanCase {
  const char* json;
  std::vector<PlanVolume> plan;  // when `reason` is empty
  const char* reason = "";
};

TEST(PlanReading, AcceptsNumbersAndTextsAndRefusesEachBadShapeWithItsReason) {
  // Numbers and texts fail differently: 4294967296 as a number matches no variant, while as text
  // it is too large for the target type. 4294967295 is still accepted. A plain 7.0 is refused
  // although whole, and spaces around a text, Unicode ones included, are dropped before it is
  // read.
  const PlanCase cases[] = {
      {R"([{"n":"07","chapters":["1",2.5," 3 "]}])", {{7, {1, 2.5, 3}}}},
      {R"([[5,[1,2]]])", {{5, {1, 2}}}},
      {R"([{"n":1,"chapters":[],"title":"x"}])", {{1, {}}}},
      {R"([{"n":"+7","chapters":["10.5","-2e1"]}])", {{7, {10.5, -20}}}},
      {R"([{"n":"\u00a07\u3000","chapters":[]}])", {{7, {}}}},
      {R"([{"n":0,"chapters":[]},{"n":4294967295,"chapters":[]}])", {{0, {}}, {4294967295u, {}}}},
      {R"([])", {}},
      {R"([[5]])", {}, "invalid length 1, expected struct PlanVolume with 2 elements"},
      {R"([[5,[1],0]])", {}, "invalid length 3, expected struct PlanVolume with 2 elements"},
      {R"([5])", {}, "invalid type: integer `5`, expected struct PlanVolume"},
      {R"(["a"])", {}, "invalid type: string \"a\", expected struct PlanVolume"},
      {R"([{"chapters":[]}])", {}, "missing field `n`"},
      {R"([{"n":1}])", {}, "missing field `chapters`"},
      {R"([{"n":1,"n":2,"chapters":[]}])", {}, "duplicate field `n`"},
      {R"([{"n":1,"chapters":[],"chapters":[]}])", {}, "duplicate field `chapters`"},
      {R"([{"n":1,"chapters":3}])", {}, "invalid type: integer `3`, expected a sequence"},
      {R"([{"n":7.0,"chapters":[]}])", {}, "data did not match any variant of untagged enum NumOrStr"},
      {R"([{"n":-1,"chapters":[]}])", {}, "data did not match any variant of untagged enum NumOrStr"},
      {R"([{"n":4294967296,"chapters":[]}])", {}, "data did not match any variant of untagged enum NumOrStr"},
      {R"([{"n":null,"chapters":[]}])", {}, "data did not match any variant of untagged enum NumOrStr"},
      {R"([{"n":"7.0","chapters":[]}])", {}, "invalid digit found in string"},
      {R"([{"n":"-1","chapters":[]}])", {}, "invalid digit found in string"},
      {R"([{"n":"+","chapters":[]}])", {}, "invalid digit found in string"},
      {R"([{"n":"  ","chapters":[]}])", {}, "cannot parse integer from empty string"},
      {R"([{"n":"4294967296","chapters":[]}])", {}, "number too large to fit in target type"},
      {R"([{"n":1,"chapters":[" "]}])", {}, "cannot parse float from empty string"},
      {R"([{"n":1,"chapters":["1.2.3"]}])", {}, "invalid float literal"},
      {R"([{"n":1,"chapters":["e5"]}])", {}, "invalid float literal"},
      {R"([{"n":1,"chapters":[true]}])", {}, "data did not match any variant of untagged enum NumOrStr"},
      {R"({"n":1})", {}, "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto plan = read_plan_text(c.json);
    // The reason decides which way a row goes, not the plan: the row for [] expects success with
    // no volumes at all.
    if (*c.reason) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), c.reason);
    } else {
      ASSERT_TRUE(plan) << plan.error();
      EXPECT_EQ(*plan, c.plan);
    }
  }
}

TEST(PlanReading, ParsedValueReadsLikeItsText) {
  // Array and object volumes may be mixed in one list. Both entries come out as volume 3, since
  // "03" reads as 3, and they are not merged.
  auto plan = read_plan(Json::parse(R"([[3,["1"]],{"n":"03","chapters":[2]}])"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (std::vector<PlanVolume>{{3, {1}}, {3, {2}}}));
}

TEST(Records, WrittenWithTheirKeysInOrder) {
  // Comparing dumped text, not parsed values, makes the order of the keys part of the check.
  EXPECT_EQ(Json(OrganizedVolume{"01", "Ch. 1\u20138", 8, "/s/v.cbz"}).dump(),
            R"({"n":"01","range":"Ch. 1–8","chapters":8,"file":"/s/v.cbz"})");
  EXPECT_EQ(Json(JobProgress{102, 300, "VOL.02"}).dump(), R"({"done":102,"total":300,"label":"VOL.02"})");
  // Padding is to at least two digits: 1 gives "01", while 123 keeps its three.
  for (auto [n, text] : {std::pair<std::uint64_t, const char*>{0, "00"}, {1, "01"}, {12, "12"}, {123, "123"}})
    EXPECT_EQ(volume_text(n), text);
}

}  // namespace
}  // namespace pln
