/*
 * Checks the saved translation history, from its JSON text up to the files on disk. The first
 * tests call pure functions that parse and write records, derive chapter keys and file names, and
 * pick a page's glossary terms. The StoreFixture tests then work in a temporary folder: they save
 * pages or write files directly, and read back either through the lookup functions or by parsing
 * the chapter file, so both the answer and the stored form are checked. Several also use a
 * HistoryStore without a directory, where lookups must find nothing.
 */
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/fnv1a.hpp"
#include "platform/testing/scoped_env.hpp"
#include "translate/history/store.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Leaves source at its default "en" and terms, edited and machine empty, so page_of(n, ...)
// matches StoreFixture::id(n). The time follows the page number: page 2 gets at = 102, which the
// compact JSON test expects.
SavedPage page_of(std::uint64_t n, std::vector<std::string> texts, std::vector<std::string> out,
                  std::string target = "fr") {
  SavedPage p;
  p.page = n;
  p.target = std::move(target);
  p.engine = "llm";
  p.texts = std::move(texts);
  p.out = std::move(out);
  p.at = 100 + n;
  return p;
}

TEST(HistoryRecords, ReadsLenientlyAndRefusesDamageWhole) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Missing keys, unknown keys and trailing white space are accepted. A repeated key, a null or
  // wrongly typed value for a known key, a negative or fractional number, a pair of three or words
  // after the value refuse the whole text, not just the page they are in.
  const Case cases[] = {
      {R"({})", true},
      {R"({"unknown":[1,{"x":null}],"pages":[{}]})", true},
      {R"({"pages":[{"page":1,"terms":[["a","b"]],"edited":[0,2]}]}  )"
       "\n",
       true},
      {R"({"series":"a","series":"b"})", false},
      {R"({"pages":[{"page":1,"page":2}]})", false},
      {R"({"series":null})", false},
      {R"({"pages":[{"page":-1}]})", false},
      {R"({"pages":[{"page":1.5}]})", false},
      {R"({"pages":[{"at":"3"}]})", false},
      {R"({"pages":[{"terms":[["a","b","c"]]}]})", false},
      {R"({"pages":[{"terms":[["a",1]]}]})", false},
      {R"({"pages":[{"edited":[-1]}]})", false},
      {R"({"pages":{}})", false},
      {R"({} trailing words)", false},
      {R"([])", false},
      {R"()", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chapter_file(c.text).has_value(), c.ok) << c.text;

  auto f = parse_chapter_file(R"({"pages":[{"page":4}]})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pages.at(0).source, "en");
  EXPECT_EQ(f->pages.at(0).page, 4u);
  // The error names the innermost record being read: a null inside pages is reported against
  // SavedPage, while a bare 3 is reported against ChapterFile.
  EXPECT_NE(parse_chapter_file(R"({"pages":[null]})").error().find("struct SavedPage"), std::string::npos);
  EXPECT_NE(parse_chapter_file("3").error().find("struct ChapterFile"), std::string::npos);
  EXPECT_NE(parse_corrections(R"([{"at":-2}])").error().find("struct Correction"), std::string::npos);
  EXPECT_TRUE(parse_corrections(R"([{"original":"x"}])"));
}

TEST(HistoryRecords, WrittenCompactWithEveryKeyInOrder) {
  ChapterFile f{"/s", "c#p", {page_of(2, {"hi"}, {"salut"})}};
  f.pages[0].terms = {{"bob", "Bob"}};
  // The whole string is compared, so a moved key, an added space or a left-out empty list fails.
  // edited and machine are written as [] even when they hold nothing.
  EXPECT_EQ(Json(f).dump(),
            R"({"series":"/s","chapter":"c#p","pages":[{"page":2,"source":"en","target":"fr","engine":"llm",)"
            R"("terms":[["bob","Bob"]],"texts":["hi"],"out":["salut"],"edited":[],"machine":[],"at":102}]})");
  EXPECT_EQ(Json(Correction{"o", "m", "t", 5}).dump(), R"({"original":"o","machine":"m","text":"t","at":5})");
}

TEST(HistoryKeys, ChapterKeysAndFileNames) {
  struct Case {
    const char* series;
    const char* location;
    std::optional<std::string> prefix;
    const char* key;
  };
  // A location inside the series becomes relative to it, with or without a trailing slash on the
  // series, and a prefix follows after "#". "/lib/AB/ch" begins with the bytes of "/lib/A" but not
  // at a folder boundary, so it stays whole. Backslashes in the key become slashes.
  const Case cases[] = {
      {"/lib/A", "/lib/A", std::nullopt, ""},
      {"/lib/A/", "/lib/A/Vol 1/Ch 2", std::nullopt, "Vol 1/Ch 2"},
      {"/lib/A", "/lib/A/v1.cbz", "Ch 3/", "v1.cbz#Ch 3/"},
      {"/lib/A", "/lib/AB/ch", std::nullopt, "/lib/AB/ch"},
      {"/lib/A", "/other/ch", std::nullopt, "/other/ch"},
      {"/lib/A", "/lib/A/x\\y", std::nullopt, "x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(history_chapter_key(c.series, c.location, c.prefix), c.key) << c.location;

  HistoryStore store{"/h"};
  EXPECT_EQ(chapter_file_path(store, "s", "")->filename(), "cbf29ce484222325.json");
  // Unlike chapter keys, series paths are not brought to one slash style: the two spellings get
  // separate folders.
  EXPECT_NE(*series_folder(store, "C:\\lib\\A"), *series_folder(store, "C:/lib/A"));
  EXPECT_EQ(fnv1a_name("a"), "af63dc4c8601ec8c");
  EXPECT_FALSE(series_folder(HistoryStore{}, "s"));
}

TEST(HistoryKeys, GlossaryTermsOfAPage) {
  const std::vector<std::string> texts = {"Hello BOBBY", "the Kingdom"};
  // Terms are trimmed and lowercased, then looked for inside the lowercased texts, so "bob" is
  // found in "BOBBY". The first two entries both become bob/Bob and collapse into one, and blank
  // or absent terms drop out. The two readings of "kingdom" both stay, sorted by translation, so
  // Empire comes before Reich although it was listed later.
  const std::vector<GlossaryTerm> glossary = {
      {"  bob ", "Bob"},    {"BOB", " Bob "}, {"   ", "x"},          {"", "y"},
      {"kingdom", "Reich"}, {"absent", "z"},  {"Kingdom", "Empire"},
  };
  std::vector<TermPair> want = {{"bob", "Bob"}, {"kingdom", "Empire"}, {"kingdom", "Reich"}};
  EXPECT_EQ(page_glossary_terms(texts, glossary), want);
}

// tmp is declared before store because members are built in declaration order and the store's path
// comes from it.
struct StoreFixture : ::testing::Test {
  TempDir tmp;
  HistoryStore store{tmp / "translate-history"};
  // Uses the source "en" and engine "llm" that page_of gives its pages; a lookup with other values
  // would miss them.
  PageId id(std::uint64_t page, std::string target = "fr") { return PageId{page, "en", std::move(target), "llm"}; }
  ChapterFile chapter(std::string_view series = "/s", std::string_view key = "c") {
    return read_chapter_file(*chapter_file_path(store, series, key));
  }
};

TEST_F(StoreFixture, SavedPagesAreFoundOnlyWithTheSameTextsAndTerms) {
  auto p = page_of(1, {"a", "b"}, {"A", "B"});
  p.terms = {{"bob", "Bob"}};
  save_translated_page(store, "/s", "c", p);
  const std::vector<std::string> texts = {"a", "b"};
  const std::vector<TermPair> terms = {{"bob", "Bob"}};
  // This call is the one that must hit. Each of the next five changes a single thing (a text, the
  // terms, the target, the chapter, the store) and must miss.
  EXPECT_EQ(find_saved_translation(store, "/s", "c", id(1), texts, terms), p.out);
  EXPECT_FALSE(find_saved_translation(store, "/s", "c", id(1), std::vector<std::string>{"a", "c"}, terms));
  EXPECT_FALSE(find_saved_translation(store, "/s", "c", id(1), texts, {}));
  EXPECT_FALSE(find_saved_translation(store, "/s", "c", id(1, "de"), texts, terms));
  EXPECT_FALSE(find_saved_translation(store, "/s", "d", id(1), texts, terms));
  EXPECT_FALSE(find_saved_translation(HistoryStore{}, "/s", "c", id(1), texts, terms));

  // The page has two texts and one translation. Saving it is allowed, but a lookup must not hand
  // back a list too short to fill each bubble.
  save_translated_page(store, "/s", "c", page_of(2, {"a", "b"}, {"A"}));
  EXPECT_FALSE(find_saved_translation(store, "/s", "c", id(2), texts, {})) << "fewer translations than texts";
}

TEST_F(StoreFixture, PagesKeepTheirOrderAndOneEntryEach) {
  // Saved out of order on purpose; the file must come back sorted by page and then by target. The
  // second "de" save for page 1 replaces the first, leaving five entries from six saves, with "v"
  // as the German text.
  for (auto n : {3, 1, 2}) save_translated_page(store, "/s", "c", page_of(n, {"x"}, {"y"}));
  save_translated_page(store, "/s", "c", page_of(1, {"x"}, {"z"}, "ja"));
  save_translated_page(store, "/s", "c", page_of(1, {"x"}, {"w"}, "de"));
  save_translated_page(store, "/s", "c", page_of(1, {"x"}, {"v"}, "de"));
  auto f = chapter();
  EXPECT_EQ(f.series, "/s");
  EXPECT_EQ(f.chapter, "c");
  std::vector<std::pair<std::uint64_t, std::string>> order;
  for (auto& p : f.pages) order.emplace_back(p.page, p.target);
  std::vector<std::pair<std::uint64_t, std::string>> want = {{1, "de"}, {1, "fr"}, {1, "ja"}, {2, "fr"}, {3, "fr"}};
  EXPECT_EQ(order, want);
  EXPECT_EQ(f.pages[0].out, std::vector<std::string>{"v"});
  EXPECT_TRUE(fs::exists(*series_folder(store, "/s")));
  // With no directory there is nowhere to write; the call only has to return without throwing.
  save_translated_page(HistoryStore{}, "/s", "c", page_of(9, {}, {}));
}

TEST_F(StoreFixture, CorrectionsCarryOverToUnchangedBubbles) {
  struct Case {
    const char* name;
    std::vector<std::string> new_texts;
    std::vector<std::string> new_out;
    std::vector<std::string> want_out;
    std::vector<std::uint64_t> want_edited;
    std::vector<std::string> want_machine;
  };
  // The old page: bubbles a, b, c, b with bubbles 1 and 3 (both "b") and 2 corrected.
  const Case cases[] = {
      {"moved", {"c", "b", "z"}, {"C2", "B2", "Z2"}, {"mine-c", "mine-b1", "Z2"}, {0, 1}, {"C2", "B2", "Z2"}},
      {"changed", {"q", "r"}, {"Q", "R"}, {"Q", "R"}, {}, {}},
      {"same text twice maps once", {"b", "b"}, {"B1", "B2"}, {"mine-b1", "B2"}, {0}, {"B1", "B2"}},
      {"no texts", {}, {}, {}, {}, {}},
      {"out shorter than texts", {"x", "b"}, {"X"}, {"X"}, {}, {}},
  };
  for (const auto& c : cases) {
    // Saving a page again carries its corrections over by bubble text, not by position. In
    // "moved", "c" goes from bubble 2 to bubble 0 and takes "mine-c" along, while machine holds
    // what the engine gave this time. Of the two old "b" corrections the first wins and is used
    // once, so a second new "b" keeps the engine's text.
    auto old = page_of(1, {"a", "b", "c", "b"}, {"A", "mine-b1", "mine-c", "mine-b3"});
    // Index 9 lies past the four bubbles and must be ignored, not used to read out of range.
    old.edited = {1, 2, 3, 9};
    old.machine = {"A", "B", "C", "B"};
    // The case name serves as the chapter key, so each case has its own file and starts without
    // pages from the one before.
    save_translated_page(store, "/s", c.name, old);
    save_translated_page(store, "/s", c.name, page_of(1, c.new_texts, c.new_out));
    auto f = chapter("/s", c.name);
    ASSERT_EQ(f.pages.size(), 1u) << c.name;
    EXPECT_EQ(f.pages[0].out, c.want_out) << c.name;
    EXPECT_EQ(f.pages[0].edited, c.want_edited) << c.name;
    EXPECT_EQ(f.pages[0].machine, c.want_machine) << c.name;
  }
}

TEST_F(StoreFixture, CorrectionsKeepTheNewest300OnePerOriginal) {
  std::vector<Correction> seeded;
  for (std::uint64_t i = 0; i < 305; ++i) seeded.push_back({"o" + std::to_string(i), "m", "t", i});
  // Writes the list straight to disk, which allows a start above the limit of 300.
  write_file(*corrections_path(store, "/s"), Json(seeded).dump());
  // Held across both record_correction calls, so each runs while its caller already owns the
  // store's lock.
  auto lock = store.lock();
  // The old "o10" goes first, leaving 304, the new one makes 305, and the five oldest are cut, so
  // "o5" leads. Had the old entry been kept while trimming, the list would begin at "o6".
  record_correction(store, "/s", Correction{"o10", "m", "again", 999}, "o10");
  auto list = read_corrections(*corrections_path(store, "/s"));
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front().original, "o5");
  EXPECT_EQ(list.back(), (Correction{"o10", "m", "again", 999}));
  // No correction together with an original means removal only: 300 entries become 299.
  record_correction(store, "/s", std::nullopt, "o10");
  list = read_corrections(*corrections_path(store, "/s"));
  EXPECT_EQ(list.size(), 299u);
  EXPECT_TRUE(std::ranges::none_of(list, [](auto& c) { return c.original == "o10"; }));
}

TEST_F(StoreFixture, RecentCorrectionsPutThePagesWordsFirst) {
  std::vector<Correction> list;
  // Seventeen filler entries, timed 0 to 16, that share no word with the page.
  for (std::uint64_t i = 0; i < 17; ++i) list.push_back({"word" + std::string(1, char('a' + i)) + "x", "m", "t", i});
  list.push_back({"...DRAGON!", "m", "t", 5});
  list.push_back({"the dragon flies", "m", "t", 50});
  list.push_back({"Dragons", "m", "t", 7});  // another word
  list.push_back({"cat", "m", "t", 60});     // three letters never count
  write_file(*corrections_path(store, "/s"), Json(list).dump());
  const std::vector<std::string> texts = {"A dragon, and a cat"};
  // The two entries with the word "dragon" come first, newest first, whatever their case or
  // punctuation. The other ten places go by time alone: "cat" at 60, then the fillers from 16 down
  // to 8. "Dragons" at 7 just misses, which shows that whole words are compared.
  auto got = recent_corrections(store, "/s", texts, 12);
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0].original, "the dragon flies");
  EXPECT_EQ(got[1].original, "...DRAGON!");
  EXPECT_EQ(got[2].at, 60u);
  EXPECT_EQ(got[3].at, 16u);
  EXPECT_EQ(got[11].at, 8u);
  EXPECT_TRUE(recent_corrections(HistoryStore{}, "/s", texts, 12).empty());
}

TEST_F(StoreFixture, AnUnreadableFileIsKeptAsideNotReplaced) {
  const auto path = *chapter_file_path(store, "/s", "c");
  // The repeated "pages" key makes the text unreadable for parse_chapter_file. The save must move
  // these exact bytes aside and start a new file holding only page 2.
  write_file(path, R"({"pages":[{"page":1}],"pages":[]})");
  save_translated_page(store, "/s", "c", page_of(2, {"x"}, {"y"}));
  EXPECT_EQ(chapter().pages.size(), 1u);
  int aside = 0;
  for (auto& e : fs::directory_iterator(path.parent_path())) {
    // The name is matched up to ".corrupt-" only, since what follows is not fixed here.
    if (e.path().filename().string().starts_with(path.filename().string() + ".corrupt-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()), R"({"pages":[{"page":1}],"pages":[]})");
    }
  }
  EXPECT_EQ(aside, 1);
}

TEST_F(StoreFixture, ConcurrentSavesOfOneChapterLoseNoPage) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // t * 5 + i gives the forty page numbers 0 to 39 with no overlap, so a missing page can only
      // mean that one save overwrote another's.
      for (int i = 0; i < 5; ++i) save_translated_page(store, "/s", "c", page_of(t * 5 + i, {"x"}, {"y"}));
    });
  // Destroying the jthreads joins them; the file may be counted only after that.
  threads.clear();
  EXPECT_EQ(chapter().pages.size(), 40u);
}

TEST_F(StoreFixture, ALinkedSeriesFolderIsNeverFollowed) {
  TempDir outside;
  const auto path = *chapter_file_path(store, "/s", "c");
  // Has the same file name the store would use, so following the link would find page 1.
  write_file(outside / path.filename(), Json(ChapterFile{"/s", "c", {page_of(1, {"x"}, {"y"})}}).dump());
  fs::create_directories(*store.dir);
  fs::create_directory_symlink(outside.path(), *series_folder(store, "/s"));
  EXPECT_TRUE(chapter().pages.empty());
  // A save that read and wrote through the link would leave two pages in the outside file; it must
  // still hold one.
  save_translated_page(store, "/s", "c", page_of(2, {"x"}, {"y"}));
  EXPECT_EQ(parse_chapter_file(read_file(outside / path.filename()))->pages.size(), 1u);
}

}  // namespace
}  // namespace pln
