
/*
 * Checks titles, listing, measuring, clearing and editing of the saved translations against real
 * files in a temporary folder. Fixtures are written straight to the paths the store computes, so
 * broken files and stray entries can be set up as easily as good ones. The tests then call the
 * operations and compare both what they return and what is left on disk.
 */
#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "platform/testing/scoped_env.hpp"
#include "translate/history/operations.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Every page gets the same two bubbles and engine, so tests tell pages apart by number, languages
// and time alone.
SavedPage page_of(std::uint64_t n, std::string target, std::uint64_t at, std::string source = "en") {
  SavedPage p;
  p.page = n;
  p.source = std::move(source);
  p.target = std::move(target);
  p.engine = "llm";
  p.texts = {"Hello", "Bye"};
  p.out = {"Salut", "Adieu"};
  p.at = at;
  return p;
}

// `seed` bypasses `save_translated_page`, so pages reach the file in the order given, without
// sorting or carried corrections.
struct HistoryOps : ::testing::Test {
  TempDir tmp;
  HistoryStore store{tmp / "translate-history"};
  void seed(std::string_view series, std::string_view chapter, std::vector<SavedPage> pages) {
    write_file(*chapter_file_path(store, series, chapter),
               Json(ChapterFile{std::string(series), std::string(chapter), std::move(pages)}).dump());
  }
};

TEST(HistoryTitle, LastComponentOfEitherSeparator) {
  // Trailing separators are ignored. A path without a usable last name, such as "/", "C:\" or one
  // ending in "..", comes back whole.
  const std::pair<const char*, const char*> cases[] = {
      {"/lib/One Piece", "One Piece"},
      {"C:\\lib\\Dr. Stone\\", "Dr. Stone"},
      {"/lib/a//", "a"},
      {"", ""},
      {"/", "/"},
      {"C:\\", "C:\\"},
      {"/lib/..", "/lib/.."},
      {"plain", "plain"},
  };
  for (auto [series, title] : cases) EXPECT_EQ(history_title(series), title) << series;
}

TEST_F(HistoryOps, WithoutAFolderNothingIsTouched) {
  HistoryStore none;
  EXPECT_TRUE(list_history_series(none).empty());
  EXPECT_EQ(Json(series_history_stats(none, "/s")).dump(), R"({"pages":0,"chapters":0,"bytes":0})");
  EXPECT_EQ(Json(all_history_stats(none)).dump(), R"({"pages":0,"chapters":0,"bytes":0})");
  EXPECT_TRUE(history_series_detail(none, "/s").empty());
  EXPECT_TRUE(clear_series_history(none, "/s"));
  EXPECT_TRUE(clear_all_history(none));
  EXPECT_EQ(edit_saved_page(none, {"/s", "c", {0, "en", "fr", "llm"}, 0, "x"}).error(), "no data folder");
  // A folder that was never created lists as empty, too.
  EXPECT_TRUE(list_history_series(store).empty());
  EXPECT_EQ(all_history_stats(store).chapters, 0u);
}

TEST_F(HistoryOps, ListingMeasuringAndReading) {
  seed("/lib/A", "v1", {page_of(0, "fr", 10), page_of(1, "de", 30), page_of(2, "fr", 20)});
  // Cut off in the middle of the array, so it does not parse: its size still counts, its pages
  // can't.
  write_file(*chapter_file_path(store, "/lib/A", "broken"), "{\"pages\":[");
  seed("/lib/B", "b/2#x", {page_of(0, "ja", 40)});
  seed("/lib/B", "b/10#x", {page_of(0, "ja", 5)});
  seed("/lib/B", "empty", {});
  write_file(*corrections_path(store, "/lib/C"), R"([{"original":"a"}])");
  write_file(*store.dir / "stray.txt", "x");

  // The 10 is the length in bytes of the broken file's text.
  const auto a_bytes = fs::file_size(*chapter_file_path(store, "/lib/A", "v1")) + 10;
  auto list = list_history_series(store);
  // "/lib/C" holds only corrections and the stray file is no folder, so neither is listed.
  ASSERT_EQ(list.size(), 2u);
  // B comes first because its latest page, at 40, is newer than A's at 30. Its empty chapter adds
  // to the bytes but not to the 2 chapters.
  EXPECT_EQ(
      Json(list[0]).dump(),
      fmt::format(R"({{"series":"/lib/B","title":"B","pages":2,"chapters":2,"bytes":{},"last":40,"targets":["ja"]}})",
                  fs::file_size(*chapter_file_path(store, "/lib/B", "b/2#x")) +
                      fs::file_size(*chapter_file_path(store, "/lib/B", "b/10#x")) +
                      fs::file_size(*chapter_file_path(store, "/lib/B", "empty"))));
  // `last` is the greatest time, 30 from the middle page, not that of the final page. Targets are
  // named once each, "fr" before "de" as it has more pages and comes first.
  EXPECT_EQ(
      Json(list[1]).dump(),
      fmt::format(
          R"({{"series":"/lib/A","title":"A","pages":3,"chapters":1,"bytes":{},"last":30,"targets":["fr","de"]}})",
          a_bytes));

  // The broken file counts as a chapter here, giving 2 where the listing above says 1.
  EXPECT_EQ(Json(series_history_stats(store, "/lib/A")).dump(),
            fmt::format(R"({{"pages":3,"chapters":2,"bytes":{}}})", a_bytes));
  // The corrections file is there but is not part of the measured size.
  EXPECT_EQ(series_history_stats(store, "/lib/C").bytes, 0u);
  auto total = all_history_stats(store);
  EXPECT_EQ(total.pages, 5u);
  EXPECT_EQ(total.chapters, 2u) << "series with a chapter file; the corrections-only folder is not one";

  auto detail = history_series_detail(store, "/lib/B");
  ASSERT_EQ(detail.size(), 2u);
  // Keys are ordered as text, not as numbers: "b/10#x" precedes "b/2#x" because '1' sorts before
  // '2'. The chapter without pages is left out.
  EXPECT_EQ(detail[0].chapter, "b/10#x");
  EXPECT_EQ(detail[1].chapter, "b/2#x");
  EXPECT_EQ(history_series_detail(store, "/lib/A").size(), 1u);
  EXPECT_TRUE(history_series_detail(store, "/lib/C").empty());
}

TEST_F(HistoryOps, ClearingOneSeriesOrAll) {
  seed("/lib/A", "v1", {page_of(0, "fr", 10)});
  seed("/lib/B", "v1", {page_of(0, "fr", 10)});
  write_file(*store.dir / "stray.json", "x");
  // Deleting a series that was never saved is a success, not an error.
  EXPECT_TRUE(clear_series_history(store, "/lib/missing"));
  EXPECT_TRUE(clear_series_history(store, "/lib/A"));
  EXPECT_FALSE(fs::exists(*series_folder(store, "/lib/A")));
  EXPECT_TRUE(fs::exists(*series_folder(store, "/lib/B")));
  EXPECT_TRUE(clear_all_history(store));
  EXPECT_FALSE(fs::exists(*series_folder(store, "/lib/B")));
  // Clearing everything removes the series folders but leaves a loose file in the store's folder
  // alone.
  EXPECT_EQ(read_file(*store.dir / "stray.json"), "x");
}

TEST_F(HistoryOps, EditingAndTakingBack) {
  struct Step {
    const char* name;
    std::optional<std::string> text;
    std::vector<std::string> out;
    std::vector<std::uint64_t> edited;
    std::vector<std::string> corrections;  // texts of the stored corrections
  };
  // The steps run in order on one page, each starting from what the last one left. Text is trimmed
  // first, so " Salut" equals the engine's own "Salut" and removes the correction, and a text of
  // nothing but spaces, the wide U+3000 among them, does the same.
  const Step steps[] = {
      {"first edit fills machine", "  Coucou ", {"Coucou", "Adieu"}, {0}, {"Coucou"}},
      {"re-edit replaces", "Bonjour", {"Bonjour", "Adieu"}, {0}, {"Bonjour"}},
      {"machine text restores", " Salut", {"Salut", "Adieu"}, {}, {}},
      {"edit again", "Bonjour", {"Bonjour", "Adieu"}, {0}, {"Bonjour"}},
      {"spaces only restore", " \u3000 ", {"Salut", "Adieu"}, {}, {}},
      {"edit once more", "Bonjour", {"Bonjour", "Adieu"}, {0}, {"Bonjour"}},
      {"undo", std::nullopt, {"Salut", "Adieu"}, {}, {}},
  };
  seed("/s", "c", {page_of(3, "fr", 77)});
  for (const auto& s : steps) {
    auto page = edit_saved_page(store, {"/s", "c", {3, "en", "fr", "llm"}, 0, s.text});
    ASSERT_TRUE(page) << s.name << ": " << page.error();
    EXPECT_EQ(page->out, s.out) << s.name;
    EXPECT_EQ(page->edited, s.edited) << s.name;
    // Once filled by the first edit, `machine` stays, even after the correction is taken back.
    EXPECT_EQ(page->machine, (std::vector<std::string>{"Salut", "Adieu"})) << s.name;
    // An edit keeps the time of the translation.
    EXPECT_EQ(page->at, 77u) << s.name;
    auto stored = read_chapter_file(*chapter_file_path(store, "/s", "c"));
    EXPECT_EQ(stored.pages.at(0), *page) << s.name;
    std::vector<std::string> texts;
    for (auto& c : read_corrections(*corrections_path(store, "/s"))) {
      texts.push_back(c.text);
      EXPECT_EQ(c.original, "Hello");
      EXPECT_EQ(c.machine, "Salut");
    }
    EXPECT_EQ(texts, s.corrections) << s.name;
  }
}

TEST_F(HistoryOps, EditsThatFindNothingChangeNothing) {
  auto damaged = page_of(1, "fr", 5);
  // This page has one recognised text but two translations, so index 1 exists in `out` without a
  // text to correct.
  damaged.texts = {"Hello"};
  // Page 2 is saved with the source "ja", so the lookup under "en" below must miss it.
  seed("/s", "c", {page_of(0, "fr", 5), damaged, page_of(2, "fr", 5, "ja")});
  write_file(*chapter_file_path(store, "/s", "bad"), "{\"pages\":[]} words");
  const auto chapter = *chapter_file_path(store, "/s", "c");
  const auto before = read_file(chapter);
  struct Case {
    const char* chapter;
    PageId id;
    std::uint64_t index;
    const char* error;
  };
  const Case cases[] = {
      {"c", {0, "en", "fr", "llm"}, 2, "no such bubble"},
      {"c", {1, "en", "fr", "llm"}, 1, "no such bubble"},
      {"c", {0, "en", "fr", "offline"}, 0, "that page isn't saved any more"},
      {"c", {2, "en", "fr", "llm"}, 0, "that page isn't saved any more"},
      {"c", {~0ull, "en", "fr", "llm"}, 0, "that page isn't saved any more"},
      {"missing", {0, "en", "fr", "llm"}, 0, "that page isn't saved any more"},
      {"bad", {0, "en", "fr", "llm"}, 0, "that page isn't saved any more"},
  };
  for (const auto& c : cases) {
    auto r = edit_saved_page(store, {"/s", c.chapter, c.id, c.index, "x"});
    ASSERT_FALSE(r) << c.chapter << c.id.page;
    EXPECT_EQ(r.error(), c.error) << c.chapter << " " << c.id.page;
  }
  EXPECT_EQ(read_file(chapter), before);
  // A failed edit writes nothing, so the damaged file is not moved aside either.
  EXPECT_EQ(read_file(*chapter_file_path(store, "/s", "bad")), "{\"pages\":[]} words");
  EXPECT_FALSE(fs::exists(*corrections_path(store, "/s")));
  // With the right source the same page is found, which shows that the miss above was due to the
  // language alone.
  EXPECT_TRUE(edit_saved_page(store, {"/s", "c", {2, "ja", "fr", "llm"}, 0, "x"}));
}

}  // namespace
}  // namespace pln
