// The catalogue's documents and the rules behind them: ids, order, escaping, page counts, the 20-second
// index and which files a feed may name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/percent.hpp"
#include "opds/book_files.hpp"
#include "opds/catalog.hpp"
#include "opds/catalog_text.hpp"
#include "opds/server.hpp"
#include "opds/volume_pages.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::make_zip;
using fixtures::write_file;

// Builds a stored ZIP in memory, one entry per name, whose content is just "data of " plus the
// name. No entry is a real picture, so the page counts expected below rest on entry names alone.
// Archive size depends on the names: two lists with names of equal length give archives of equal
// size, which PageListsFollowTheFile relies on.
std::string cbz(const std::vector<std::string>& names) {
  std::vector<fixtures::ZipItem> items;
  for (const auto& n : names) items.push_back({n, "data of " + n, fixtures::Stored});
  return make_zip(items).bytes;
}

// Reduces the result of natural_cmp to -1, 0 or 1, so the table can state an exact value while
// natural_cmp is held only to the sign.
int order(std::string_view a, std::string_view b) {
  auto c = natural_cmp(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(CatalogText, NaturalOrder) {
  struct Case {
    std::string_view a, b;
    int expected;
  };
  // Digit runs compare by value: 2 sorts before 10, and "3" equals "03" because leading zeros and
  // letter case don't count. In "x007y" and "x7z" the numbers tie, so y against z decides. The
  // long pair doesn't fit in 64 bits, so converting runs to integers would break it. The last row
  // needs bytes compared as unsigned: 0xc3 must come after 'z' (0x7a), and a signed char would put
  // it first.
  for (auto [a, b, expected] : std::initializer_list<Case>{{"page2", "page10", -1},
                                                           {"Page 3", "page 03", 0},
                                                           {"a", "ab", -1},
                                                           {"", "", 0},
                                                           {"b", "", 1},
                                                           {"9.jpg", "010.jpg", -1},
                                                           {"x007y", "x7z", -1},
                                                           {"99999999999999999999999", "100000000000000000000000", -1},
                                                           {"A", "_", 1},  // 'a' (0x61) after '_' (0x5f)
                                                           {"\xc3\xa9", "z", 1}})
    EXPECT_EQ(order(a, b), expected) << a << " vs " << b;
}

TEST(CatalogText, VolumeNumbers) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> expected;
  };
  // The word must be "vol" or "volume" in any case and must not continue an earlier word:
  // "evolution 5" gives nothing, and "evol 2 vol 4" passes over the 2 and gives 4. Dots, spaces,
  // underscores and hyphens may stand before the digits, and text may follow them. 4294967295 is
  // the largest 32-bit value; a larger number gives no volume instead of wrapping round. A byte
  // that isn't UTF-8 elsewhere in the name doesn't hide the number.
  for (auto [name, expected] : std::initializer_list<Case>{{"blue sky vol. 3.cbz", 3},
                                                           {"Volume_012.cbz", 12},
                                                           {"vol3extra.cbz", 3},
                                                           {"evolution 5.cbz", std::nullopt},
                                                           {"Blue v3.cbz", std::nullopt},
                                                           {"evol 2 vol 4.cbz", 4},
                                                           {"vol.cbz", std::nullopt},
                                                           {"vol 99999999999.cbz", std::nullopt},
                                                           {"vol 4294967295.cbz", 4294967295u},
                                                           {"Vol-- 7.tar.cbz", 7},
                                                           {"\xff vol 2.cbz", std::nullopt}})
    EXPECT_EQ(volume_number_of(fs::path(std::string(name))), expected) << name;
}

TEST(CatalogText, EscapingAndEncoding) {
  EXPECT_EQ(feed_escape(R"(Moon & <Stars> "it's")"), "Moon &amp; &lt;Stars&gt; &quot;it&apos;s&quot;");
  // Characters XML forbids would make the whole feed unreadable; tab, LF, CR and other text stay.
  EXPECT_EQ(feed_escape("a\x01"
                        "b\x1f"
                        "c\t\n\r\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd\xc3\xa9"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd"
            "c\t\n\r\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9");
  // The explicit length of 3 keeps the NUL inside the view; built from the bare literal, it would
  // end after "x" and the NUL would never be tested.
  EXPECT_EQ(feed_escape(std::string_view("x\0y", 3)), "x\xef\xbf\xbdy");
  // Only letters, digits and ~-._ pass unchanged. "/" has to be encoded so that a name stays one
  // path segment, and "%" so that it decodes back to itself. UTF-8 text is encoded byte by byte,
  // with upper-case hex digits.
  EXPECT_EQ(percent_encode("Vol 1#2+/%~-._\xc3\xa9"), "Vol%201%232%2B%2F%25~-._%C3%A9");
  // The type comes from the extension, in any letter case, and a name without an extension falls
  // back to the generic binary type.
  EXPECT_EQ(book_mime_type("a.EPUB"), "application/epub+zip");
  EXPECT_EQ(book_mime_type("a.cbz"), "application/vnd.comicbook+zip");
  EXPECT_EQ(book_mime_type("a.Cbr"), "application/vnd.comicbook-rar");
  EXPECT_EQ(book_mime_type("a.pdf"), "application/pdf");
  EXPECT_EQ(book_mime_type("a"), "application/octet-stream");
}

// Shared ground for the catalogue tests. GoogleTest builds a new fixture for each test, so every
// test starts with its own folder, clock and context, and no index or feed kept in a context
// carries over. Time moves only when a test advances the clock, which lets the expiry limits be
// checked to the millisecond.
class CatalogTest : public ::testing::Test {
 protected:
  // Creates root/name, or root/name/sub when sub is given, and returns the folder that holds the
  // files. Each file gets the same two-page ZIP whatever its extension, so a ".pdf" made here
  // isn't a PDF. With no files it only makes the folder, which the test then fills itself.
  fs::path series(const std::string& name, const std::vector<std::string>& files, std::string sub = "") {
    fs::path dir = tmp / "root" / name;
    if (!sub.empty()) dir /= sub;
    fs::create_directories(dir);
    for (const auto& f : files) write_file(dir / f, cbz({"1.jpg", "2.jpg"}));
    return dir;
  }
  // Gives "id=title" for each series in index order, so one comparison covers ids, titles and
  // sorting.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& s : *series_index(ctx)) out.push_back(s.id + "=" + s.title);
    return out;
  }
  fixtures::TempDir tmp;
  ManualClock clock;
  // Holds a pointer to the clock, so it is declared after it: members are destroyed in reverse
  // order and the clock outlives the context.
  OpdsContext ctx;
  CatalogTest() {
    // The second root is never created, so each index built in these tests also has to cope with a
    // root that isn't there.
    ctx.roots = {tmp / "root", tmp / "missing"};
    ctx.clock = &clock;
  }
};

// An id is the title in lower case with other characters turned into hyphens, or "series" when
// nothing is left, as for "!!!". A taken id gets a number, handed out in sorted order: "Blue Sky"
// takes blue-sky, "blue-sky" becomes blue-sky-2, and the folder really named "blue-sky-2" must
// then settle for blue-sky-2-2. "Alpha" and "alpha" tie in natural order, yet their order must
// stay fixed or their ids would swap.
TEST_F(CatalogTest, SeriesIdsOrderAndRefresh) {
  series("Blue Sky", {"Blue Sky Vol. 2.cbz", "Blue Sky Vol. 1.cbz", "Extras.cbz"});
  // "v 1.cbz" carries no volume number, but a volumes folder is enough to make a series; its
  // "vols" list is then empty, as checked below.
  series("blue-sky", {"v 1.cbz"}, "volumes");
  series("blue-sky-2", {"v.cbr"}, "volumes cbr");
  series("beta", {"b vol 1.pdf"});
  series("Alpha", {"a vol 1.epub"});
  series("alpha", {"a vol 1.cbz"});
  series("!!!", {"x vol 1.cbz"});
  series("???", {"x vol 1.cbz"});
  series(".hidden", {"x vol 1.cbz"});
  // Holds only a chapter folder with a loose image, so it must not become a series.
  series("loose", {});
  fs::create_directories(tmp / "root/loose/Chapter 1");
  write_file(tmp / "root/loose/Chapter 1/1.jpg", "x");
  series("unnumbered", {"Extras.cbz"});  // no numbered file and no volume folder: no series
  // The literal is split because a hex escape takes every hex digit that follows, and "bad" is
  // made of them. The name isn't valid UTF-8, and the folder is left out of the index.
  series(
      "\xff"
      "bad",
      {"x vol 1.cbz"});
  EXPECT_EQ(ids(), (std::vector<std::string>{"series=!!!", "series-2=???", "alpha=Alpha", "alpha-2=alpha", "beta=beta",
                                             "blue-sky=Blue Sky", "blue-sky-2=blue-sky", "blue-sky-2-2=blue-sky-2"}));
  // The files were written as volume 2, then 1, and come out sorted; "Extras.cbz" has no number
  // and adds none.
  EXPECT_EQ(volumes_listing(*series_index(ctx))[5].dump(), R"({"id":"blue-sky","title":"Blue Sky","vols":[1,2]})");
  EXPECT_EQ(volumes_listing(*series_index(ctx))[6].dump(), R"({"id":"blue-sky-2","title":"blue-sky","vols":[]})");

  // One index for 20 seconds; the first request after that sees a new folder, and so does the root feed.
  auto first = series_index(ctx);
  auto root_feed = [&] { return std::get<std::string>(navigation_feed(ctx).body); };
  EXPECT_EQ(root_feed(), navigation_feed_text(*first));
  series("Gamma", {"g vol 1.cbz"});
  // The clock hasn't moved since the index was built, so its age is now 19,999 ms and the same
  // index must come back, still without Gamma. One millisecond more makes it 20,000 and the index
  // is rebuilt.
  clock.advance(std::chrono::milliseconds(19'999));
  EXPECT_EQ(series_index(ctx), first);
  EXPECT_FALSE(find_series(ctx, "gamma"));
  EXPECT_EQ(root_feed().find("gamma"), std::string::npos);
  clock.advance(std::chrono::milliseconds(1));
  // The root feed is asked first after the limit, which shows that the feed itself brings about
  // the rebuild instead of relying on an earlier series_index call.
  EXPECT_NE(root_feed().find("/opds/series/gamma"), std::string::npos);
  EXPECT_NE(series_index(ctx), first);
  EXPECT_TRUE(find_series(ctx, "gamma"));
}

TEST_F(CatalogTest, TwoSeriesFeedsByteForByte) {
  fs::path blue = series("Blue Sky", {}, "volumes");
  // Three of the four entries count as pages: "notes.txt" is no image, while the dot file in the
  // subfolder is counted. This is the pse:count="3" expected below.
  write_file(blue / "Blue Sky Vol. 1.cbz", cbz({"10.jpg", "2.jpg", "notes.txt", "sub/.2.jpg"}));
  write_file(blue / "Blue Sky Vol. 2.pdf", "%PDF-1.4");
  write_file(blue / "Vol 3 #1.cbr", "Rar!");
  fs::path moon = series("Moon & <Stars>", {"Moon vol 1.epub"});
  // Dates are the files' own: a volume's, its folder's for a series, the newest of them for a feed.
  auto at = [](const fs::path& p, std::int64_t since_1970) {
    // The file clock's epoch need not be 1970, so the Unix seconds are converted before they are
    // set.
    fs::last_write_time(p,
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{since_1970}}));
  };
  at(blue / "Blue Sky Vol. 1.cbz", 1700000000);
  at(blue / "Blue Sky Vol. 2.pdf", 1720000000);  // newer than its folder
  // One second before 1970, to hold the date formatting to 1969-12-31T23:59:59Z for negative
  // times.
  at(blue / "Vol 3 #1.cbr", -1);
  // Set only after the files are in place, since creating a file in a folder moves the folder's
  // own stamp.
  at(blue, 1709618828);
  at(moon, 1600000000);
  // The root feed goes by folder dates only. The PDF is newer than its folder, yet Blue Sky and
  // the feed both show the folder's 2024-03-05; the series feed further down takes the PDF's
  // 2024-07-03.
  EXPECT_EQ(
      navigation_feed_text(*series_index(ctx)),
      R"(<?xml version="1.0" encoding="UTF-8"?><feed xmlns="http://www.w3.org/2005/Atom" xmlns:opds="http://opds-spec.org/2010/catalog">)"
      R"(<id>urn:pagelin:opds:root</id><title>Pagelin Library</title><updated>2024-03-05T06:07:08Z</updated>)"
      R"(<link rel="self" href="/opds" type="application/atom+xml;profile=opds-catalog;kind=navigation"/>)"
      R"(<link rel="start" href="/opds" type="application/atom+xml;profile=opds-catalog;kind=navigation"/>)"
      R"(<entry><id>urn:pagelin:series:blue-sky</id><title>Blue Sky</title><updated>2024-03-05T06:07:08Z</updated>)"
      R"(<link rel="subsection" href="/opds/series/blue-sky" type="application/atom+xml;profile=opds-catalog;kind=acquisition"/>)"
      R"(<link rel="http://opds-spec.org/image/thumbnail" href="/opds/cover/blue-sky" type="image/jpeg"/></entry>)"
      R"(<entry><id>urn:pagelin:series:moon-stars</id><title>Moon &amp; &lt;Stars&gt;</title><updated>2020-09-13T12:26:40Z</updated>)"
      R"(<link rel="subsection" href="/opds/series/moon-stars" type="application/atom+xml;profile=opds-catalog;kind=acquisition"/>)"
      R"(<link rel="http://opds-spec.org/image/thumbnail" href="/opds/cover/moon-stars" type="image/jpeg"/></entry></feed>)");
  // The archive's length depends on how make_zip lays it out, so it is read from disk; the other
  // two files are literal text of 8 and 4 bytes.
  auto size = [](const fs::path& p) { return std::to_string(fs::file_size(p)); };
  // Ids and titles carry the file name as XML text, while links carry it percent-encoded, so "#1"
  // becomes "%231" and isn't taken for a fragment. Only the readable CBZ has a page-stream link
  // here.
  EXPECT_EQ(
      series_feed_text((*series_index(ctx))[0]),
      R"(<?xml version="1.0" encoding="UTF-8"?><feed xmlns="http://www.w3.org/2005/Atom" xmlns:opds="http://opds-spec.org/2010/catalog" xmlns:pse="http://vaemendis.net/opds-pse/ns">)"
      R"(<id>urn:pagelin:series:blue-sky</id><title>Blue Sky</title><updated>2024-07-03T09:46:40Z</updated>)"
      R"(<link rel="self" href="/opds/series/blue-sky" type="application/atom+xml;profile=opds-catalog;kind=acquisition"/>)"
      R"(<link rel="start" href="/opds" type="application/atom+xml;profile=opds-catalog;kind=navigation"/>)"
      R"(<entry><id>urn:pagelin:vol:blue-sky:Blue Sky Vol. 1.cbz</id><title>Blue Sky Vol. 1</title><updated>2023-11-14T22:13:20Z</updated>)"
      R"(<link rel="http://opds-spec.org/acquisition" href="/opds/file/blue-sky/Blue%20Sky%20Vol.%201.cbz" type="application/vnd.comicbook+zip" length=")" +
          size(blue / "Blue Sky Vol. 1.cbz") +
          R"("/><link rel="http://opds-spec.org/image/thumbnail" href="/opds/vcover/blue-sky/Blue%20Sky%20Vol.%201.cbz" type="image/jpeg"/>)"
          R"(<link rel="http://vaemendis.net/opds-pse/stream" href="/opds/pse/blue-sky/Blue%20Sky%20Vol.%201.cbz?page={pageNumber}" type="image/jpeg" pse:count="3"/></entry>)"
          R"(<entry><id>urn:pagelin:vol:blue-sky:Blue Sky Vol. 2.pdf</id><title>Blue Sky Vol. 2</title><updated>2024-07-03T09:46:40Z</updated>)"
          R"(<link rel="http://opds-spec.org/acquisition" href="/opds/file/blue-sky/Blue%20Sky%20Vol.%202.pdf" type="application/pdf" length="8"/>)"
          R"(<link rel="http://opds-spec.org/image/thumbnail" href="/opds/vcover/blue-sky/Blue%20Sky%20Vol.%202.pdf" type="image/jpeg"/></entry>)"
          R"(<entry><id>urn:pagelin:vol:blue-sky:Vol 3 #1.cbr</id><title>Vol 3 #1</title><updated>1969-12-31T23:59:59Z</updated>)"
          R"(<link rel="http://opds-spec.org/acquisition" href="/opds/file/blue-sky/Vol%203%20%231.cbr" type="application/vnd.comicbook-rar" length="4"/>)"
          R"(<link rel="http://opds-spec.org/image/thumbnail" href="/opds/vcover/blue-sky/Vol%203%20%231.cbr" type="image/jpeg"/></entry></feed>)");
}

// Which volume files a feed names, and the page-stream link of each.
TEST_F(CatalogTest, FeedEntries) {
  fs::path dir = series("S", {}, "volumes");
  write_file(dir / "a vol 1.cbz", cbz({"1.jpg"}));
  // Starts with a ZIP signature but can't be read as an archive. The volume stays listed for
  // download and only loses its page stream.
  write_file(dir / "b vol 2.cbz", "PK\x03\x04 damaged");
  write_file(dir / "c vol 3.cbz", cbz({"notes.txt"}));
  // An EPUB is counted by its images too: the JPEG and the PNG make 2, and "mimetype" doesn't
  // count.
  write_file(dir / "d vol 4.epub", cbz({"mimetype", "OEBPS/cover.jpeg", "OEBPS/img/p1.png"}));
  // A control character is allowed in a file name but not in XML, so the id shows U+FFFD in its
  // place.
  write_file(dir / "e \x01 vol 5.cbz", cbz({"1.jpg"}));
  write_file(dir / "f \xff vol 6.cbz", cbz({"1.jpg"}));  // not UTF-8: no link could name it
  write_file(tmp / "outside.cbz", cbz({"1.jpg"}));
  fs::create_symlink(tmp / "outside.cbz", dir / "g vol 7.cbz");  // leaves the series folder
  fs::create_symlink("a vol 1.cbz", dir / "h vol 8.cbz");        // stays inside
  std::string feed = series_feed_text((*series_index(ctx))[0]);
  // Returns the feed text from a volume's id up to the end of its entry, or "-" if the feed has no
  // such id. A search for "pse" also fails in "-", which is why b is checked for being present as
  // well.
  auto entry = [&](std::string_view name) {
    auto at = feed.find(std::string("<id>urn:pagelin:vol:s:") + std::string(name) + "</id>");
    if (at == std::string::npos) return std::string("-");
    return feed.substr(at, feed.find("</entry>", at) - at);
  };
  EXPECT_NE(entry("a vol 1.cbz").find(R"(pse:count="1")"), std::string::npos);
  EXPECT_EQ(entry("b vol 2.cbz").find("pse"), std::string::npos) << entry("b vol 2.cbz");
  EXPECT_NE(entry("b vol 2.cbz"), "-");
  EXPECT_EQ(entry("c vol 3.cbz").find("pse"), std::string::npos);
  EXPECT_NE(entry("d vol 4.epub").find(R"(pse:count="2")"), std::string::npos);
  EXPECT_NE(entry("e \xef\xbf\xbd vol 5.cbz"), "-");
  EXPECT_EQ(feed.find("vol 6"), std::string::npos);
  EXPECT_EQ(entry("g vol 7.cbz"), "-");
  EXPECT_NE(entry("h vol 8.cbz"), "-");
  // The listing leaves out 6 and 7 just as the feed does, so both follow the same rule on which
  // files count.
  EXPECT_EQ(volumes_listing(*series_index(ctx))[0]["vols"].dump(), "[1,2,3,4,5,8]");

  // A rewrite is recounted; an unchanged file keeps its count.
  EXPECT_EQ(volume_page_count(dir / "c vol 3.cbz"), 0u);
  write_file(dir / "c vol 3.cbz", cbz({"1.jpg", "2.jpg", "3.png"}));
  EXPECT_EQ(volume_page_count(dir / "c vol 3.cbz"), 3u);
  // The clock hasn't moved, so this is still the index built before the rewrite. The new count
  // shows because it is looked up when the feed is written, not stored with the index.
  EXPECT_NE(series_feed_text((*series_index(ctx))[0])
                .find(R"(c%20vol%203.cbz?page={pageNumber}" type="image/jpeg" pse:count="3")"),
            std::string::npos);
}

// A series feed is kept and served as it is for a second; the first request after that stats the folder
// and its files, and a volume rewritten, added or removed shows in that feed, written as a fresh one is.
TEST_F(CatalogTest, KeptFeedsFollowTheFolder) {
  fs::path dir = series("S", {}, "volumes");
  write_file(dir / "a vol 1.cbz", cbz({"1.jpg", "2.jpg"}));
  write_file(dir / "b vol 2.pdf", "%PDF-1.4");
  // An old folder: its names are listed again only when its stamp moves.
  fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Goes through the context and so may return the kept feed, whereas fresh() writes the text anew
  // each time. Comparing the two shows whether a kept feed has fallen behind.
  auto body = [&] { return std::get<std::string>(series_feed(ctx, "s").body); };
  auto fresh = [&] { return series_feed_text(*find_series(ctx, "s")); };
  std::string before = body();
  EXPECT_EQ(before, fresh());
  EXPECT_EQ(body(), before);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(body(), before);  // checked again, nothing changed

  struct Case {
    const char* change;
    std::function<void()> apply;
    std::string text;
    bool shows;  // in the new feed and not in the old one, or the other way round
  };
  // The cases run in order on one folder and build on each other, so the rename moves the file
  // that the first case rewrote. Overwriting a file need not move the folder's stamp, so
  // "rewritten" needs the file itself to be checked, while the other three change the folder's
  // list of names.
  const Case cases[] = {
      {"rewritten",
       [&] {
         write_file(dir / "a vol 1.cbz", cbz({"1.jpg", "2.jpg", "3.jpg"}));
       },
       R"(pse:count="3")", true},
      {"added", [&] { write_file(dir / "c & d vol 3.cbz", cbz({"1.jpg"})); }, "c &amp; d vol 3</title>", true},
      {"removed", [&] { fs::remove(dir / "b vol 2.pdf"); }, "b%20vol%202.pdf", false},
      {"renamed", [&] { fs::rename(dir / "a vol 1.cbz", dir / "e vol 1.cbz"); }, "e%20vol%201.cbz", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.apply();
    EXPECT_EQ(body(), before);  // within the second
    // Exactly one second is already enough for a new check. The whole test advances the clock by
    // only 5 seconds, so the 20-second index never expires and the changes must show without a
    // rebuild.
    clock.advance(std::chrono::seconds(1));
    std::string after = body();
    EXPECT_EQ(after, fresh());
    EXPECT_EQ(after.find(c.text) != std::string::npos, c.shows) << after;
    // The text must have been in the opposite state before, which ties the difference to this
    // change and not to an earlier one.
    EXPECT_EQ(before.find(c.text) != std::string::npos, !c.shows);
    before = after;
  }
  // The table looks only for the new name after the rename; this makes sure the old one has gone.
  EXPECT_EQ(before.find("a%20vol%201"), std::string::npos);
}

// A volumes folder that is a link out of the shared root lists nothing; one that stays inside is followed.
TEST_F(CatalogTest, VolumesFolderLinksStayInTheRoot) {
  fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  write_file(outside / "o vol 1.cbz", cbz({"1.jpg"}));
  fs::create_directories(tmp / "root" / "Out");
  fs::create_directory_symlink(outside, tmp / "root" / "Out" / "volumes cbz");
  // "real" isn't a volumes folder, so Kept lists no books of its own. Its file can be reached only
  // through the link in "In", which points to a place within the root.
  series("Kept", {"k vol 1.cbz"}, "real");
  fs::create_directories(tmp / "root" / "In");
  fs::create_directory_symlink(tmp / "root" / "Kept" / "real", tmp / "root" / "In" / "volumes cbz");
  auto index = series_index(ctx);
  for (const auto& s : *index) {
    SCOPED_TRACE(s.title);
    const bool inside = s.title == "In";
    // names may be null for a series without a listed folder, and that counts as zero books.
    EXPECT_EQ(s.names ? s.names->size() : 0u, inside ? 1u : 0u);
    EXPECT_EQ(catalogue_books(s).size(), inside ? 1u : 0u);
    EXPECT_EQ(series_feed_text(s).find("o vol 1"), std::string::npos);
  }
}

// Entries are stored out of order on purpose. Pages come out as 1, 2, 10 and not 1, 10, 2; an
// upper-case extension counts as an image, and "notes.txt" is dropped.
TEST_F(CatalogTest, PagesInNaturalOrder) {
  fs::path dir = series("S", {}, "volumes");
  write_file(dir / "v.cbz", cbz({"10.jpg", "2.jpg", "notes.txt", "sub/.hidden.jpg", "1.PNG"}));
  std::vector<std::string> names;
  for (const auto& e : *volume_pages(dir / "v.cbz")) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1.PNG", "2.jpg", "10.jpg", "sub/.hidden.jpg"}));
}

// A kept list is used only while the file is the one it was read from: a new size, a new modification
// time, or a rewrite that puts both back (only the change time moves) each have it read again.
TEST_F(CatalogTest, PageListsFollowTheFile) {
  struct Case {
    const char* change;
    std::vector<std::string> now;
    bool same_mtime;
  };
  // The names in the last two rows are as long as "1.jpg" and "2.jpg", so the archive keeps its
  // size and only a timestamp can give the rewrite away.
  const Case cases[] = {
      {"size", {"1.jpg", "2.jpg", "3.jpg"}, false},
      {"modification time", {"a.jpg", "b.jpg"}, false},
      {"change time only", {"c.jpg", "d.jpg"}, true},
  };
  fs::path dir = series("S", {}, "volumes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const fs::path v = dir / "v.cbz";
    // Every round uses the same path, so a list from the round before may still be kept; this
    // rewrite must itself be noticed before the case begins.
    write_file(v, cbz({"1.jpg", "2.jpg"}));
    const auto before = fs::last_write_time(v);
    // Reads the list so that there is a kept one to go stale; without this call the later read
    // would prove nothing.
    ASSERT_EQ(volume_pages(v)->size(), 2u);
    write_file(v, cbz(c.now));
    // Putting the old time back leaves size and modification time as they were, but the change
    // time still moves, as it can't be set this way. Otherwise the time goes a full second past
    // the old one, so the result doesn't hang on how quickly the two writes follow each other.
    fs::last_write_time(v, c.same_mtime ? before : before + std::chrono::seconds(1));
    std::vector<std::string> names;
    for (const auto& e : *volume_pages(v)) names.push_back(e.name);
    EXPECT_EQ(names, c.now);
  }
}

}  // namespace
}  // namespace pln
