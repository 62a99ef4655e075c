/*
 * Checks how pages are listed and read from ZIP archives built byte by byte by the fixtures. A
 * listing gives each kept entry its name, its index and sometimes a span; a page is then read
 * either by index and name through read_zip_page, or by span through an open descriptor with
 * read_span_entry. The tests cover which entries are kept, how names are decoded, and that
 * damaged, rewritten or wrongly declared archives give no data instead of wrong data.
 */
#include <gtest/gtest.h>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "platform/read_file.hpp"

namespace pln {
namespace {

namespace fx = fixtures;

// Reduces a listing to its names in archive order, so that one comparison covers both the choice
// and the order of entries.
std::vector<std::string> names_of(const std::vector<ZipPageEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

class ZipRoad : public ::testing::Test {
 protected:
  // Replaces a file of the same name, which the rewriting test depends on.
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto p = dir / name;
    fx::write_file(p, bytes);
    return p;
  }
  fx::TempDir dir;
  // One image serves as the data of many entries; the tests compare bytes and do not decode it.
  std::string png = fx::make_png(4, 3, 1);
};

TEST_F(ZipRoad, KeepsStoredAndDeflateFilesOnly) {
  using fx::ZipItem;
  auto zip = write(
      "a.cbz", fx::make_zip({
                                {.name = "img/", .data = "", .method = fx::Stored},
                                {.name = "img/01.jpg", .data = png, .method = fx::Stored},
                                {.name = "img/02.JPG", .data = png, .method = fx::Deflate},
                                {.name = "bz.png", .data = png, .method = fx::Bzip2},
                                {.name = "lz.png", .data = png, .method = fx::Lzma},
                                {.name = "zs.png", .data = png, .method = fx::Zstd},
                                {.name = "unknown.png", .data = png, .method = 77},
                                {.name = "locked.png", .data = png, .method = fx::Stored, .encrypted_flag = true},
                                {.name = "link.png", .data = "img/01.jpg", .method = fx::Stored, .unix_mode = 0120777},
                                {.name = "unix.png", .data = png, .method = fx::Stored, .unix_mode = 0100644},
                                {.name = "win\\folder\\", .data = "", .method = fx::Stored},
                                {.name = "notes.txt", .data = "hi", .method = fx::Deflate},
                                {.name = "huge.png", .data = png, .method = fx::Stored, .claimed_size = 0xF0000000u},
                            })
                   .bytes);
  auto entries = zip_page_entries(zip);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"img/01.jpg", "img/02.JPG", "unix.png", "notes.txt"}));
  // The index is the position among all entries of the archive, not in the filtered list: unix.png
  // is third here but tenth in the archive, so its index is 9.
  EXPECT_EQ(entries[0].index, 1u);
  EXPECT_EQ(entries[2].index, 9u);
  // Links count as pages a ZIP would yield, folders do not.
  EXPECT_EQ(zip_entry_count(zip), 5u);
  EXPECT_EQ(read_zip_page(zip, 1, "img/01.jpg"), png);
  EXPECT_EQ(read_zip_page(zip, 2, "img/02.JPG"), png);
  // Entries left out of the listing cannot be read by index either: 3 to 6 use other methods, 7 is
  // marked encrypted, 12 claims almost 4 GiB, and 99 is past the end.
  for (std::uint64_t index : {3u, 4u, 5u, 6u, 7u, 12u, 99u}) EXPECT_FALSE(read_zip_page(zip, index, "")) << index;
}

TEST_F(ZipRoad, NamesAreUtf8OnlyWithTheFlag) {
  auto zip =
      write("names.zip", fx::make_zip({
                                          {.name = "caf\x82.png", .data = png},                         // CP437 é
                                          {.name = "caf\xc3\xa9.png", .data = png, .utf8_flag = true},  // UTF-8 é
                                          {.name = "\xc3\xa9t\xc3\xa9.png", .data = png},  // UTF-8 bytes, no flag
                                      })
                             .bytes);
  // The first two entries spell the same name in different bytes, so after decoding they are equal
  // and only the index tells them apart. In the third, each C3 A9 pair becomes the two code page
  // 437 characters ├⌐.
  EXPECT_EQ(names_of(zip_page_entries(zip)),
            (std::vector<std::string>{"caf\xc3\xa9.png", "caf\xc3\xa9.png",
                                      "\xe2\x94\x9c\xe2\x8c\x90t\xe2\x94\x9c\xe2\x8c\x90.png"}));
  // The name passed in is the decoded one, not the raw bytes of the archive.
  EXPECT_EQ(read_zip_page(zip, 0, "caf\xc3\xa9.png"), png);

  // A name flagged UTF-8 that is not reads as code page 437, and the other pages stay.
  auto mislabelled =
      write("mislabelled.cbz", fx::make_zip({
                                                {.name = "01.png", .data = png, .utf8_flag = true},
                                                {.name = "caf\x82.png", .data = "two", .utf8_flag = true},
                                                {.name = "03.png", .data = png, .method = fx::Stored},
                                            })
                                   .bytes);
  EXPECT_EQ(names_of(zip_page_entries(mislabelled)), (std::vector<std::string>{"01.png", "caf\xc3\xa9.png", "03.png"}));
  // Reading must fall back to code page 437 just as the listing does, or a page that was listed
  // could not be opened by its name.
  EXPECT_EQ(read_zip_page(mislabelled, 1, "caf\xc3\xa9.png"), "two");
  EXPECT_EQ(read_zip_page(mislabelled, 2, "03.png"), png);
  EXPECT_EQ(zip_entry_count(mislabelled), 3u);
}

TEST_F(ZipRoad, DamagedArchivesGiveNothing) {
  auto good = fx::make_zip(
      {{.name = "1.png", .data = png, .method = fx::Stored}, {.name = "2.png", .data = png, .method = fx::Deflate}});
  // Cuts the file ten bytes into the first central record, which loses the rest of the directory
  // and the end record.
  auto cut = write("cut.cbz", good.bytes.substr(0, good.central_directory + 10));
  EXPECT_TRUE(zip_page_entries(cut).empty());
  // An archive that cannot be listed counts as 1, not 0. The missing file and the archive holding
  // just a folder below give the same.
  EXPECT_EQ(zip_entry_count(cut), 1u);

  // Covers a stored entry and a Deflate one. The damage must cost that page alone, so the other
  // entry, at 1 - entry, is still read.
  for (std::size_t entry : {0u, 1u}) {
    std::string flipped = good.bytes;
    flipped[good.data_offsets[entry] + 5] ^= 0x40;
    auto path = write("flip" + std::to_string(entry) + ".cbz", flipped);
    EXPECT_EQ(zip_page_entries(path).size(), 2u);  // listing does not read the data
    EXPECT_FALSE(read_zip_page(path, entry, entry ? "2.png" : "1.png")) << entry;
    EXPECT_EQ(read_zip_page(path, 1 - entry, entry ? "1.png" : "2.png"), png);
  }

  // A local header whose name length runs past the end of the file.
  std::string bad_local = good.bytes;
  // The data follows the five bytes of "2.png", and the two length fields stand just before the
  // name. Going back 5 and then 4 and 3 reaches both bytes of the name length, which becomes
  // 65535.
  bad_local[good.data_offsets[1] - 5 - 4] = '\xff';
  bad_local[good.data_offsets[1] - 5 - 3] = '\xff';
  auto local = write("local.cbz", bad_local);
  EXPECT_FALSE(read_zip_page(local, 1, "2.png"));
  EXPECT_EQ(read_zip_page(local, 0, "1.png"), png);

  // The content decides and not the .cbz ending: RAR data gives an empty listing.
  auto rar = write("really-rar.cbz", fx::make_rar5({{"1.png", png}}));
  EXPECT_TRUE(zip_page_entries(rar).empty());
  EXPECT_TRUE(zip_page_entries(dir / "missing.cbz").empty());
  EXPECT_EQ(zip_entry_count(dir / "missing.cbz"), 1u);
  EXPECT_EQ(zip_entry_count(write("folders.zip", fx::make_zip({{.name = "a/", .method = fx::Stored}}).bytes)), 1u);
}

TEST_F(ZipRoad, ARewrittenArchiveDoesNotServeAnotherPage) {
  auto zip =
      write("book.cbz", fx::make_zip({{.name = "1.png", .data = png}, {.name = "2.png", .data = "other"}}).bytes);
  auto listed = zip_page_entries(zip);
  // The same two pages in the opposite order. Index 0 now belongs to "2.png", so the old pair of
  // index 0 and "1.png" no longer matches and must give nothing, where the index alone would serve
  // the wrong page.
  write("book.cbz", fx::make_zip({{.name = "2.png", .data = "other"}, {.name = "1.png", .data = png}}).bytes);
  EXPECT_FALSE(read_zip_page(zip, listed[0].index, listed[0].name));
  EXPECT_FALSE(read_zip_page(zip, listed[1].index, listed[1].name));
}

// A stored or Deflate entry is read straight from the file past its own local header, checked against its
// CRC; entries whose local header disagrees with the central directory keep no span.
TEST_F(ZipRoad, EntriesAreReadAtTheirOffset) {
  auto z = fx::make_zip({{.name = "1.png", .data = png, .method = fx::Stored},
                         {.name = "2.png", .data = png, .method = fx::Deflate},
                         {.name = "3.png", .data = "three", .method = fx::Stored}});
  auto fd_of = [](const std::filesystem::path& p) { return ReadableFile::open(p).value(); };
  auto zip = write("a.cbz", z.bytes);
  auto entries = zip_page_entries(zip);
  ASSERT_EQ(entries.size(), 3u);
  ASSERT_TRUE(entries[0].span && entries[1].span && entries[2].span);
  // The offset points at the entry's data, past the local header and name.
  EXPECT_EQ(entries[0].span->offset, z.data_offsets[0]);
  EXPECT_TRUE(entries[0].span->stored() && entries[2].span->stored());
  EXPECT_TRUE(entries[1].span->deflated);
  EXPECT_EQ(entries[1].span->offset, z.data_offsets[1]);
  auto file = fd_of(zip);
  EXPECT_EQ(read_span_entry(file.descriptor(), *entries[0].span), png);
  EXPECT_EQ(read_span_entry(file.descriptor(), *entries[1].span), png);
  EXPECT_EQ(read_span_entry(file.descriptor(), *entries[2].span), "three");
  // The cap applies to the unpacked size: "three" has five bytes and the cap is four. The next
  // line does the same for a Deflate entry, one byte short of the image.
  EXPECT_FALSE(read_span_entry(file.descriptor(), *entries[2].span, 4));  // above the cap
  EXPECT_FALSE(read_span_entry(file.descriptor(), *entries[1].span, png.size() - 1));

  // A flipped byte fails the CRC of a stored entry and the stream or CRC of a Deflate one.
  for (std::size_t at : {std::size_t{2}, std::size_t{1}}) {
    std::string damaged = z.bytes;
    damaged[z.data_offsets[at] + 1] ^= 1;
    auto bad = write("bad.cbz", damaged);
    auto listed = zip_page_entries(bad);
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_TRUE(listed[at].span);
    EXPECT_FALSE(read_span_entry(fd_of(bad).descriptor(), *listed[at].span)) << at;
  }

  std::string longer_name = z.bytes;
  longer_name[26] = 6;  // the first local header's name length; the central record says 5
  // The entry may be missing from the listing altogether; if it is listed, it must have no span.
  for (const auto& e : zip_page_entries(write("name.cbz", longer_name)))
    if (e.index == 0) EXPECT_FALSE(e.span);

  // Info-ZIP writes longer extra fields into local headers than into the central directory.
  fx::write_file(dir / "p.png", png);
  // Needs the zip command on the machine. -0 stores the file and -9 compresses it, and both runs
  // happen in the temporary folder so that the entry name has no path.
  ASSERT_TRUE(
      fx::run("cd " + fx::shell_quote(dir.path()) + " && zip -q -0 infozip.cbz p.png && zip -q -9 deflated.cbz p.png"));
  for (const char* name : {"infozip.cbz", "deflated.cbz"}) {
    auto info = zip_page_entries(dir / name);
    ASSERT_EQ(info.size(), 1u) << name;
    ASSERT_TRUE(info[0].span) << name;
    EXPECT_EQ(read_span_entry(fd_of(dir / name).descriptor(), *info[0].span), png) << name;
  }
}

TEST_F(ZipRoad, DataLongerThanDeclaredIsRefused) {
  // Declares 10 bytes for an image that unpacks to more, so a reader must not simply trust the
  // size in the header.
  auto z = fx::make_zip({{.name = "1.png", .data = png, .method = fx::Deflate, .claimed_size = 10}});
  auto zip = write("long.cbz", z.bytes);
  EXPECT_FALSE(read_zip_page(zip, 0, "1.png"));
  auto listed = zip_page_entries(zip);
  // Leaving the entry out or giving it no span is also accepted; a span that is given must fail
  // when read.
  for (const auto& e : listed)
    if (e.span) EXPECT_FALSE(read_span_entry(ReadableFile::open(zip)->descriptor(), *e.span));
}

TEST_F(ZipRoad, AFifoIsNotOpened) {
  auto fifo = dir / "pipe.cbz";
  ASSERT_TRUE(fx::run("mkfifo " + fx::shell_quote(fifo)));
  EXPECT_TRUE(zip_page_entries(fifo).empty());  // would block forever if opened for reading
  // Reading by index has to turn the pipe away on its own, since a caller may come here without
  // listing first.
  EXPECT_FALSE(read_zip_page(fifo, 0, "x.png"));
}

}  // namespace
}  // namespace pln
