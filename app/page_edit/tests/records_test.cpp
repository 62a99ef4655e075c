// The edit and trim arguments in both forms, and the key order of the results.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_edit/records.hpp"

namespace pln {
namespace {

TEST(PageEditRecords, KeepListForms) {
  struct Case {
    const char* json;
    // Also picks the branch in the loop: with a value the list must parse to it, without one the
    // error must match.
    std::optional<PageEditKeep> first;  // none: refused
    const char* error = "";
  };
  using Crop = std::array<float, 4>;
  // The array form gives the fields in the order id, rotate, half, crop, chapter, newVolume.
  // Trailing ones may be left out, null means unset, and an unknown key in an object is ignored,
  // but a seventh array element is refused. 4294967296 is 2 to the 32nd, which would wrap to a
  // rotation of 0 if it were narrowed unchecked. Errors count items from zero, so the second item
  // is index 1.
  const Case cases[] = {
      {R"([{"id":3}])", PageEditKeep{3, 0, {}, {}, {}, {}}},
      {R"([[3,90]])", PageEditKeep{3, 90, {}, {}, {}, {}}},
      {R"([[3,null,"left",[0.1,0,0,0.25],2,"Extras"]])",
       PageEditKeep{3, 0, "left", Crop{0.1f, 0, 0, 0.25f}, 2, "Extras"}},
      {R"([{"id":1,"rotate":-90,"half":null,"crop":null,"chapter":null,"newVolume":null,"other":5}])",
       PageEditKeep{1, -90, {}, {}, {}, {}}},
      {R"([{"rotate":90}])", std::nullopt, "missing field `id` at index 0"},
      {R"([{"id":-1}])", std::nullopt, "invalid value: integer `-1`, expected a non-negative integer at index 0"},
      {R"([{"id":2.5}])", std::nullopt,
       "invalid type: floating point `2.5`, expected a non-negative integer at index 0"},
      {R"([{"id":1,"crop":[0,0,0]}])", std::nullopt, "invalid length 3, expected an array of length 4 at index 0"},
      {R"([{"id":1,"rotate":4294967296}])", std::nullopt,
       "invalid value: integer `4294967296`, expected i32 at index 0"},
      {R"([[1,0,null,null,null,null,7]])", std::nullopt,
       "invalid length 7, expected struct PageEditKeep with 6 elements at index 0"},
      {R"([{"id":1},"3"])", std::nullopt, "invalid type: string \"3\", expected an object at index 1"},
  };
  for (const auto& c : cases) {
    auto got = read_keep_list(Json::parse(c.json));
    if (c.first) {
      ASSERT_TRUE(got) << c.json << ": " << got.error();
      EXPECT_EQ(got->front(), *c.first) << c.json;
    } else {
      ASSERT_FALSE(got) << c.json;
      EXPECT_EQ(got.error(), c.error) << c.json;
    }
  }
}

TEST(PageEditRecords, TrimItemsTakeBothForms) {
  // The half is passed on as written, "Right" included; reading does not check its spelling.
  auto got = read_trim_items(Json::parse(R"([[4],[5,"left"],{"id":6,"half":"Right"}])"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<TrimItem>{{4, {}}, {5, "left"}, {6, "Right"}}));
  EXPECT_FALSE(read_trim_items(Json::parse(R"([[4,"left",1]])")));
}

TEST(PageEditRecords, ResultsKeepEveryKeyInOrder) {
  // Comparing the dumped text pins the key order, and shows that empty strings and lists are
  // written out rather than left out.
  EXPECT_EQ(Json(PageEditResult{}).dump(),
            R"({"undoId":"","kept":0,"deleted":0,"changedFiles":0,"remap":[],"chapterMap":[],"warnings":[]})");
  // The numbers all differ, so two fields swapped in the output would show.
  EXPECT_EQ(Json(PageEditRecord{"12", "T", "/s", 5, 1, 2, 3, 4, false}).dump(),
            R"({"id":"12","title":"T","seriesPath":"/s","created":5,"kept":1,"deleted":2,"files":3,"bytes":4,)"
            R"("available":false})");
  EXPECT_EQ(Json(PageEditInfo{}).dump(),
            R"({"sig":"","pages":[],"chapters":[],"chapterFiles":[],"editable":true,"reason":"","note":""})");
}

}  // namespace
}  // namespace pln
