
/*
 * Checks how the context of a series is kept in one JSON file per series: the exact name and bytes
 * written, which texts are refused on reading, and what saving, resolving and clearing do to the
 * stored data. Tests write through the store or put raw text straight at the file's path, then
 * compare what the store reads back or what lies on disk. The last two tests cover a store without
 * a folder and writes that fail.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "engines/context/store.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// `tmp` must stay declared before `store`, whose initialiser builds its folder path from it.
struct ContextFiles : ::testing::Test {
  TempDir tmp;
  ContextStore store{tmp / "translate-context"};
  // The path is dereferenced unchecked, so this helper is only for the fixture's own store, which
  // has a folder.
  fs::path file(std::string_view series) { return *context_file_path(store, series); }
};

TEST_F(ContextFiles, NamesAndThePrettyLayout) {
  // The name is pinned as a literal because a change in how names are derived would leave files
  // already on disk unfound.
  EXPECT_EQ(file("").filename(), "cbf29ce484222325.json");
  SeriesContext c;
  c.summary = "Stone world";
  c.characters = {{"Senku", "male", "genius"}};
  c.memory = {{2, 7, {{"Hi", "Salut"}}}};
  c.learned = {1};
  ASSERT_TRUE(write_context_file(store, "/s", c));
  // Comparing the raw text pins the key order, the two-space indent, the empty lists that are
  // written out and the missing final newline.
  EXPECT_EQ(read_file(file("/s")), R"({
  "summary": "Stone world",
  "characters": [
    {
      "name": "Senku",
      "gender": "male",
      "notes": "genius"
    }
  ],
  "notes": "",
  "memory": [
    {
      "chapter": 2,
      "page": 7,
      "lines": [
        [
          "Hi",
          "Salut"
        ]
      ]
    }
  ],
  "learned": [
    1
  ],
  "suggestions": [],
  "resolved": []
})");
  EXPECT_EQ(read_context_file(store, "/s"), c);
}

TEST_F(ContextFiles, ReadingIsLenientButRefusesDamage) {
  // A null summary marks a text that is refused. Unknown or absent keys are accepted, while a
  // repeated key, a negative page, a line with one side or text after the object is not.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"summary":"only"})", "only"},
      {R"({"summary":"s","extra":[1,2]})", "s"},
      {R"({"summary":"a","summary":"b"})", std::nullopt},
      {R"({"summary":"s","memory":[{"page":-1}]})", std::nullopt},
      {R"({"summary":"s","memory":[{"lines":[["a"]]}]})", std::nullopt},
      {R"({"summary":"s","learned":[1.5]})", std::nullopt},
      {R"({"summary":"s","characters":[{"name":null}]})", std::nullopt},
      {R"({"summary":"s"} trailing)", std::nullopt},
  };
  for (const auto& [text, summary] : cases) {
    write_file(file("/s"), text);
    auto c = read_context_file(store, "/s");
    EXPECT_EQ(c.summary, summary.value_or("")) << text;
    if (!summary) {
      // Nothing read before the bad part may come through, so the whole context is compared.
      EXPECT_EQ(c, SeriesContext{}) << text;
    }
  }
}

TEST_F(ContextFiles, SaveResolveAndClear) {
  EXPECT_EQ(load_series_context(store, "/s"), SeriesContext{});
  EXPECT_FALSE(fs::exists(file("/s")));
  SeriesContext kept;
  kept.memory = {{0, 1, {{"a", "b"}}}};
  kept.learned = {0};
  // Two spellings of one term, so that a single resolve has to remove both.
  kept.suggestions = {{"Kingdom", "Royaume", ""}, {"KINGDOM", "x", ""}, {"Tower", "Tour", ""}};
  kept.resolved = {"old"};
  ASSERT_TRUE(write_context_file(store, "/s", kept));

  // Characters whose name is empty or only spaces are dropped, yet " B " keeps its spaces:
  // trimming serves the test for blankness, not the stored value.
  ASSERT_TRUE(save_series_context(store, "/s", " sum ",
                                  {{"A", "", ""}, {"", "male", ""}, {"  ", "", ""}, {" B ", "", ""}}, "notes"));
  auto c = load_series_context(store, "/s");
  EXPECT_EQ(c.summary, " sum ");
  EXPECT_EQ(c.characters, (std::vector<Character>{{"A", "", ""}, {" B ", "", ""}}));
  // A save passes only summary, characters and notes, so the rest must be carried over from the
  // existing file.
  EXPECT_EQ(c.memory, kept.memory);
  EXPECT_EQ(c.suggestions, kept.suggestions);

  ASSERT_TRUE(resolve_suggestion(store, "/s", "KingDom"));
  // Resolving again succeeds and adds no second "kingdom", the lower-case form that is recorded.
  ASSERT_TRUE(resolve_suggestion(store, "/s", "KingDom"));
  c = load_series_context(store, "/s");
  EXPECT_EQ(c.suggestions, (std::vector<Suggestion>{{"Tower", "Tour", ""}}));
  EXPECT_EQ(c.resolved, (std::vector<std::string>{"old", "kingdom"}));

  EXPECT_TRUE(clear_series_context(store, "/s"));
  EXPECT_FALSE(fs::exists(file("/s")));
  // Clearing a series that never had a file counts as success.
  EXPECT_TRUE(clear_series_context(store, "/never"));
}

TEST_F(ContextFiles, WithoutAFolder) {
  ContextStore none;
  EXPECT_EQ(load_series_context(none, "/s"), SeriesContext{});
  EXPECT_EQ(save_series_context(none, "/s", "", {}, "").error(), "no data folder");
  EXPECT_EQ(resolve_suggestion(none, "/s", "x").error(), "no data folder");
  EXPECT_TRUE(clear_series_context(none, "/s"));
}

TEST_F(ContextFiles, FailedWritesLoseNothing) {
  // A folder where the file belongs: the rename fails, the folder stays and no temporary is left beside it.
  fs::create_directories(file("/s") / "inside");
  auto r = save_series_context(store, "/s", "s", {}, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Couldn't write " + file("/s").string())) << r.error();
  EXPECT_TRUE(fs::is_directory(file("/s") / "inside"));
  for (const auto& e : fs::directory_iterator(*store.dir))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();

  // An unreadable file is kept aside before the write that replaces it.
  write_file(file("/t"), R"({"summary":"a","summary":"b"})");
  ASSERT_TRUE(save_series_context(store, "/t", "new", {}, ""));
  EXPECT_EQ(load_series_context(store, "/t").summary, "new");
  // The count is needed because the loop's check would pass unseen if no copy existed.
  int aside = 0;
  for (const auto& e : fs::directory_iterator(*store.dir))
    if (e.path().filename().string().starts_with(file("/t").filename().string() + ".corrupt-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()), R"({"summary":"a","summary":"b"})");
    }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace pln
