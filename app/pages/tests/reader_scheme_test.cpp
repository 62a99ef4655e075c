// The reader scheme's answers: which page or thumbnail a query gets, with status and headers, and the
// origin rule.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "fixture.hpp"
#include "library/folder_stamp.hpp"
#include "pages/reader_scheme.hpp"
#include "pages/reader_url.hpp"
#include "pages/thumb_priming.hpp"

namespace pln {
namespace {

using namespace pages_test;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends reader URIs to the scheme handler and checks the status, headers and body that come back.
// The fixture writes a series whose page widths differ by chapter and page, so the size of an
// answered image tells which page was chosen and whether it was scaled for a page thumbnail or a
// cover. Other tests look into the thumbnail cache by key, change pages on disk between two
// requests, or send whole requests with an origin header. The thumbnail cache has to be given its
// folder before the first request, which the fixture's set-up does.
const Headers kPageHeaders = {
    {"Content-Type", "image/png"}, {"Cache-Control", "max-age=600"}, {"Access-Control-Allow-Origin", "*"}};
// Thumbnails may be kept for a day, 86400 seconds, and pages for ten minutes. Headers are compared
// as ordered lists, so their order counts as well.
const Headers kThumbHeaders = {
    {"Content-Type", "image/jpeg"}, {"Cache-Control", "max-age=86400"}, {"Access-Control-Allow-Origin", "*"}};

enum class Answer { NotFound, Page, PageThumb, SeriesThumb };
// The chapter and page are the zero-based ones that are really served, after clamping, not those
// in the query. They have no meaning for NotFound.
struct Expect {
  Answer answer;
  unsigned chapter = 0;
  unsigned page = 0;
};

class ReaderScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    thumbs.init(cache.path());
    // The series folder's name pads its path so the encoding has leftover bits in its last character.
    std::string name = "Series ~~~";
    while ((dir.path() / name).string().size() % 3 != 1) name += 'x';
    // A length of 1 modulo 3 leaves one byte over, which takes two characters and leaves four
    // unused bits in the second. A path of 40 bytes gives 13 * 4 + 2 = 54 characters.
    series = dir / name;
    // Three chapters of four pages, so clamping ends at chapter 2 and page 3.
    make_series(series, 3, 4);
    p = base64url_encode(series.string());
  }

  // The size the answer's image has when it is what `e` says.
  static ImageSize expected_size(const Expect& e) {
    const ImageSize page{marked_width(e.chapter, e.page), 200};
    // The two kinds of thumbnail use different boxes, so a cover sent in place of a page thumbnail
    // fails the size check.
    if (e.answer == Answer::PageThumb) return fit_in_box(page, 240, 360);
    if (e.answer == Answer::SeriesThumb) return fit_in_box(page, 360, 540);
    return page;
  }

  // Runs one query and checks everything about its answer. An ASSERT in here leaves only this
  // function, so the loop over the cases goes on with the next query.
  void check(const std::string& query, const Expect& e) {
    SCOPED_TRACE(query);
    SchemeResponse r = handle_reader_request(thumbs, archives, "reader://localhost/?" + query);
    if (e.answer == Answer::NotFound) {
      EXPECT_EQ(r.status, 404);
      // A 404 is bare: it has neither headers nor a body.
      EXPECT_TRUE(r.headers.empty());
      EXPECT_TRUE(r.body.empty());
      return;
    }
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers, e.answer == Answer::Page ? kPageHeaders : kThumbHeaders);
    auto format = sniff_image_format(r.body);
    // The format is dereferenced in the lines below, so an unrecognised body has to stop the check
    // here.
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, e.answer == Answer::Page ? ImageFormat::Png : ImageFormat::Jpeg);
    EXPECT_EQ(image_size(r.body, *format), expected_size(e));
    // A page must be the file's own bytes, not an image encoded again. Chapter folders count from
    // 1 and page files from 0, so chapter 1, page 2 is "Chapter 2/002.png".
    if (e.answer == Answer::Page) {
      EXPECT_EQ(r.body, fixtures::read_file(series / fmt::format("Chapter {}", e.chapter + 1) /
                                            fmt::format("{:03}.png", e.page)));
    }
  }

  TempDir dir;
  TempDir cache;
  // Declared after the cache directory, so it is destroyed before it.
  ThumbCache thumbs;
  ArchiveCache archives;
  fs::path series;
  std::string p;
};

TEST_F(ReaderScheme, QueriesAnswerThePageOrThumbnailTheyName) {
  std::string swapped = p;  // the standard alphabet where the encoding has "-" or "_"
  for (char& c : swapped) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // One of the three "~" in the folder's name is the third byte of its group of three. Its low six
  // bits, 111110, are 62, which the encoding writes as "-", so there is a character to swap.
  ASSERT_NE(swapped, p);
  std::string loose = p;  // the same bytes with a non-zero leftover bit
  // With its four low bits zero the last character is A, Q, g or w. Adding one gives B, R, h or x,
  // still in the alphabet but with a leftover bit set.
  loose.back() = char(loose.back() + 1);
  ASSERT_EQ(p.size() % 4, 2u);

  const std::string q = "p=" + p;
  // Numbers that cannot be read count as 0, and "%31" is one of them because nothing is
  // percent-decoded. For a page, chapter and page are both clamped: c=7 gives 2 and pg=999 gives
  // 3. A page thumbnail clamps only the page, so c=7 is a 404 there, while a series thumbnail
  // clamps the chapter and shows its first page. "tp=1" beats "t" in either order and a later
  // "tp=0" does not undo it, whereas for "t" the last value counts and anything but "0" turns it
  // on.
  const std::vector<std::pair<std::string, Expect>> cases = {
      {q + "&c=1&pg=2", {Answer::Page, 1, 2}},
      {q + "&c=7&pg=999", {Answer::Page, 2, 3}},
      {q + "&c=1&pg=-1", {Answer::Page, 1, 0}},
      {q + "&c=1&pg=abc", {Answer::Page, 1, 0}},
      {q + "&c=1&pg=", {Answer::Page, 1, 0}},
      {q + "&c=%31&pg=2", {Answer::Page, 0, 2}},
      {q + "&c=+2&pg=+1", {Answer::Page, 2, 1}},
      {q + "&e=99&c=1&pg=1&zz=3", {Answer::Page, 1, 1}},
      {q, {Answer::Page, 0, 0}},
      {q + "=&c=1&pg=1", {Answer::NotFound}},
      {"p=" + swapped + "&c=1", {Answer::NotFound}},
      {"p=" + loose + "&c=1", {Answer::NotFound}},
      {"p=" + base64url_encode((series / "Chapter 1" / "000.png").string()), {Answer::NotFound}},
      {"p=" + base64url_encode((series / "missing").string()), {Answer::NotFound}},
      {"p=" + base64url_encode(series.string() + std::string(1, '\xff')), {Answer::NotFound}},
      {"p=&c=0", {Answer::NotFound}},
      {"c=0&pg=0", {Answer::NotFound}},
      {q + "&c=1&pg=2&tp=1", {Answer::PageThumb, 1, 2}},
      {q + "&c=1&pg=99&tp=1", {Answer::PageThumb, 1, 3}},
      {q + "&c=7&pg=0&tp=1", {Answer::NotFound}},
      {q + "&c=1&pg=2&t=0&tp=1", {Answer::PageThumb, 1, 2}},
      {q + "&c=1&pg=2&tp=1&t=1", {Answer::PageThumb, 1, 2}},
      {q + "&c=1&pg=2&tp=1&tp=0", {Answer::PageThumb, 1, 2}},
      {q + "&c=1&pg=2&tp=yes", {Answer::Page, 1, 2}},
      {q + "&c=1&pg=2&t=2", {Answer::SeriesThumb, 1, 0}},
      {q + "&c=7&pg=2&t=1", {Answer::SeriesThumb, 2, 0}},
      {q + "&c=1&pg=2&t=00", {Answer::SeriesThumb, 1, 0}},
      {q + "&c=1&pg=2&t=", {Answer::SeriesThumb, 1, 0}},
      {q + "&c=1&pg=2&t=1&t=0", {Answer::Page, 1, 2}},
  };
  for (const auto& [query, e] : cases) check(query, e);
}

TEST_F(ReaderScheme, SeriesThumbnailsAreKeyedByTheChapterAndEpochAsAsked) {
  // Chapter 7 does not exist, so chapter 2 is shown, but the key keeps the 7 and the epoch 3 from
  // the URL.
  handle_reader_request(thumbs, archives, reader_url(3, series.string(), 7, 0) + "&t=2");
  const std::string key = series_thumb_key(series.string(), 7, 3);
  ASSERT_TRUE(thumbs.file_for(key));
  // file_for gives a path whether or not the file is there, so existence is checked separately.
  EXPECT_TRUE(fs::exists(*thumbs.file_for(key)));
  EXPECT_FALSE(fs::exists(*thumbs.file_for(series_thumb_key(series.string(), 7, 0))));
  // The page thumbnail's key holds the chapter and page as asked and "v" as received.
  handle_reader_request(thumbs, archives, reader_url(0, series.string(), 1, 99) + "&tp=1&v=abc%20");
  EXPECT_TRUE(fs::exists(*thumbs.file_for(fmt::format("page|{}|1|99|abc%20", series.string()))));
}

// A page rewritten within the second of the folder's last change leaves the series folder's stamp as it
// was; the cover must still be made anew, for the same epoch and for the next.
TEST_F(ReaderScheme, ACoverPageRewrittenWithinTheSecondServesTheNewCover) {
  const std::string url = reader_url(0, series.string(), 0, 0) + "&t=2";
  auto cover_size = [&](const std::string& u) {
    SchemeResponse r = handle_reader_request(thumbs, archives, u);
    EXPECT_EQ(r.status, 200);
    return image_size(r.body, ImageFormat::Jpeg);
  };
  // This first request puts the old cover into the cache. Without it there would be nothing stale
  // to serve.
  ASSERT_EQ(cover_size(url), fit_in_box({marked_width(0, 0), 200}, 360, 540));
  const fs::path chapter = series / "Chapter 1";
  // Renaming a file changes the folder's time. Saving it here and putting it back below imitates a
  // write within the same second without depending on the clock.
  const auto folder_time = fs::last_write_time(chapter);
  const FolderStamp before = folder_stamp(series);
  // As the page editor writes: a new file renamed over the page.
  put(chapter / ".000.png.tmp", marked_page(5, 0));
  fs::rename(chapter / ".000.png.tmp", chapter / "000.png");
  fs::last_write_time(chapter, folder_time);
  // If the stamp had changed, a new cover would prove nothing, so the test stops here in that
  // case.
  ASSERT_EQ(folder_stamp(series), before);
  // The series has no other page of this width, so the size proves that the rewritten page was
  // read, although URL and stamp are the same as before.
  EXPECT_EQ(cover_size(url), fit_in_box({marked_width(5, 0), 200}, 360, 540));
  EXPECT_EQ(cover_size(reader_url(1, series.string(), 0, 0) + "&t=2"), fit_in_box({marked_width(5, 0), 200}, 360, 540));
}

TEST_F(ReaderScheme, UndecodablePagesAreSentAsTheyAreAndEmptySeriesAre404) {
  fs::create_directories(dir / "Empty");
  const std::string empty = reader_url(0, (dir / "Empty").string(), 0, 0);
  // A folder without chapters is a 404 for the page and for both kinds of thumbnail.
  for (const auto& extra : {"", "&t=2", "&tp=1"})
    EXPECT_EQ(handle_reader_request(thumbs, archives, empty + extra).status, 404) << extra;

  put(dir / "Broken" / "Chapter 1" / "001.jpg", "not an image");
  const std::string broken = reader_url(0, (dir / "Broken").string(), 0, 0);
  // A page that cannot be decoded is sent with its own bytes and the type its name gives. The
  // cache time still follows the kind of answer asked for, so a failed thumbnail may be kept for a
  // day.
  for (const auto& [extra, cache_control] : std::vector<std::pair<std::string, std::string>>{
           {"", "max-age=600"}, {"&t=2", "max-age=86400"}, {"&tp=1", "max-age=86400"}}) {
    SchemeResponse r = handle_reader_request(thumbs, archives, broken + extra);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "not an image");
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", "image/jpeg"},
                                  {"Cache-Control", cache_control},
                                  {"Access-Control-Allow-Origin", "*"}}));
  }
  // Nothing was cached for the page that could not be made into a thumbnail.
  EXPECT_FALSE(fs::exists(*thumbs.file_for(series_thumb_key((dir / "Broken").string(), 0, 0))));
}

TEST_F(ReaderScheme, APageLinkedOutOfTheSeriesIs404) {
  put(dir / "Linked" / "Chapter 1" / "001.png", marked_page(0, 0));
  // The link has an image's extension, so it is not its name that keeps it from being listed.
  fs::create_symlink("/etc/passwd", dir / "Linked" / "Chapter 1" / "002.jpg");
  const std::string linked = (dir / "Linked").string();
  EXPECT_EQ(handle_reader_request(thumbs, archives, reader_url(0, linked, 0, 0)).status, 200);
  // The link is no page: page 1 is past the end and clamps to page 0.
  EXPECT_EQ(handle_reader_request(thumbs, archives, reader_url(0, linked, 0, 1)).body, marked_page(0, 0));
  // With the real page replaced by such a link, the chapter has no page left.
  fs::remove(dir / "Linked" / "Chapter 1" / "001.png");
  fs::create_symlink("/etc/passwd", dir / "Linked" / "Chapter 1" / "001.png");
  EXPECT_EQ(handle_reader_request(thumbs, archives, reader_url(0, linked, 0, 0)).status, 404);
}

TEST_F(ReaderScheme, OwnOriginsAreEchoedAndOthersLoseTheAllowHeader) {
  const std::string page = reader_url(0, series.string(), 0, 0);
  const std::string missing = reader_url(0, (dir / "missing").string(), 0, 0);
  // An empty allow means the header must be missing, and vary says whether "Vary: Origin" must be
  // there.
  struct Case {
    std::string uri;
    std::optional<std::pair<std::string, std::string>> origin_header;
    int status;
    std::optional<std::string> allow;  // Access-Control-Allow-Origin
    bool vary;
  };
  // The header's name matches in any case but its value must match exactly, so a trailing slash
  // makes it foreign. A foreign origin still gets the page with status 200, and it is the missing
  // allow header that makes a browser keep the answer from the script. Vary goes with an echoed
  // origin, since the answer then depends on the request. A 404 has no headers even for an own
  // origin.
  const std::vector<Case> cases = {
      {page, std::nullopt, 200, "*", false},
      {page, {{"Origin", "app://localhost"}}, 200, "app://localhost", true},
      {page, {{"origin", "http://localhost"}}, 200, "http://localhost", true},
      {page, {{"ORIGIN", "https://localhost"}}, 200, "https://localhost", true},
      {page, {{"Origin", "https://evil.example"}}, 200, std::nullopt, false},
      {page, {{"Origin", "app://localhost/"}}, 200, std::nullopt, false},
      {page, {{"Origin", "null"}}, 200, std::nullopt, false},
      {page, {{"Origin", "app://localhost\x80"}}, 200, "*", false},  // not visible ASCII: no origin
      {page + "&t=2", {{"Origin", "app://localhost"}}, 200, "app://localhost", true},
      {missing, {{"Origin", "app://localhost"}}, 404, std::nullopt, false},
      {missing, std::nullopt, 404, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SchemeRequest request;
    request.uri = c.uri;
    // Without an origin the request has no such header at all, which is not the same as an empty
    // or "null" one.
    if (c.origin_header) request.headers.push_back(*c.origin_header);
    SchemeResponse r = answer_reader_request(thumbs, archives, request);
    SCOPED_TRACE(c.origin_header ? c.origin_header->second : "no origin");
    EXPECT_EQ(r.status, c.status);
    std::optional<std::string> allow;
    bool vary = false;
    for (const auto& [name, value] : r.headers) {
      if (name == "Access-Control-Allow-Origin") allow = value;
      if (name == "Vary") vary = value == "Origin";
    }
    EXPECT_EQ(allow, c.allow);
    EXPECT_EQ(vary, c.vary);
  }
}

}  // namespace
}  // namespace pln
