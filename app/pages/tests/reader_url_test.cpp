// Page URLs, their query and MIME types by name.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "pages/reader_url.hpp"

namespace pln {
namespace {

// Pins the exact text of page URLs, the reading of their queries back into fields and the MIME
// type chosen from a file name. Building and reading are tested apart, because a query may also
// hold parts that reader_url does not write, such as the thumbnail flags. Numbers go up to the
// largest 64-bit value, which must survive both ways.
TEST(ReaderUrl, EncodesThePathAndPutsTheEpochBetweenPathAndChapter) {
  // The path's first three bytes, D:\, become "RDpc". Its 17 bytes leave two over, which end as
  // the three characters "IEE" without "=" padding.
  EXPECT_EQ(reader_url(0, "D:\\Manga\\Series A", 2, 5), "reader://localhost/?p=RDpcTWFuZ2FcU2VyaWVzIEE&c=2&pg=5");
  EXPECT_EQ(reader_url(1712345678901, "D:\\Manga\\Series A", 2, 5),
            "reader://localhost/?p=RDpcTWFuZ2FcU2VyaWVzIEE&e=1712345678901&c=2&pg=5");
  // An empty path still leaves "p=" in place, and the page is printed as an unsigned number.
  EXPECT_EQ(reader_url(0, "", 0, 18446744073709551615ull), "reader://localhost/?p=&c=0&pg=18446744073709551615");
}

TEST(ReaderUrl, QueryIsReadAsWritten) {
  struct Case {
    const char* uri;
    // Filled by position: path, chapter, page, the "t" flag, the "tp" flag, "v" as text and "e" as
    // a number.
    ReaderQuery q;
  };
  // The query starts at the first "?" and a value at the first "=", so later ones belong to the
  // value. Names are case-sensitive and unknown ones are skipped. A number with a trailing space,
  // a minus sign or a value of 2^64 counts as 0, though a leading "+" is accepted. "tp" needs
  // exactly "1".
  const std::vector<Case> cases = {
      {"reader://localhost/", {}},
      {"reader://localhost/?p=abc&c=2&pg=5", {"abc", 2, 5}},
      {"x?p=a=b&c=+3&pg=18446744073709551615", {"a=b", 3, 18446744073709551615ull}},
      {"x?c=18446744073709551616&pg=-1", {"", 0, 0}},  // overflow, sign
      {"x?c=%31&pg=abc", {}},
      {"x?c=1 &pg=", {}},
      {"x?c=1&c=4&p=one&p=two", {"two", 4, 0}},
      {"x?t", {}},  // no "=": ignored
      {"x?t=", {"", 0, 0, true}},
      {"x?t=1", {"", 0, 0, true}},
      {"x?t=2", {"", 0, 0, true}},
      {"x?t=00", {"", 0, 0, true}},
      {"x?t=0", {}},
      {"x?t=1&t=0", {}},
      {"x?tp=1", {"", 0, 0, false, true}},
      {"x?tp=1&tp=0", {"", 0, 0, false, true}},
      {"x?tp=true&tp=01&tp=", {}},
      {"x?T=1&TP=1&P=x&E=9&zz=1", {}},
      {"x?v=3&e=12&v=abc%20", {"", 0, 0, false, false, "abc%20", 12}},
      {"x?e=-1&e=7x", {}},
      {"x?p=a?b&c=1", {"a?b", 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reader_query(c.uri), c.q) << c.uri;
}

TEST(ReaderUrl, MimeTypeByTheNamesEnding) {
  // The ending must include its dot, so ".png" is a PNG and "png" is not. Names with no known
  // ending, "x.tif" among them, fall back to JPEG.
  for (auto [name, type] : std::vector<std::pair<const char*, const char*>>{{"scan.PNG", "image/png"},
                                                                            {"a.webp", "image/webp"},
                                                                            {"a.GiF", "image/gif"},
                                                                            {"a.avif", "image/avif"},
                                                                            {"x.bmp", "image/bmp"},
                                                                            {"a.jpg", "image/jpeg"},
                                                                            {"a.jpeg", "image/jpeg"},
                                                                            {"page", "image/jpeg"},
                                                                            {"x.tif", "image/jpeg"},
                                                                            {"png", "image/jpeg"},
                                                                            {".png", "image/png"},
                                                                            {"", "image/jpeg"}})
    EXPECT_EQ(image_mime(name), type) << name;
}

}  // namespace
}  // namespace pln
