// Saving an edit through apply_page_edits: what the written files hold, the answer and its events, the
// refusals that leave everything as it was, and the undo that gives every byte back.
#include <gtest/gtest.h>

#include <functional>

#include "archive/zip_archive.hpp"
#include "core/bytes.hpp"
#include "fixture.hpp"
#include "image/image.hpp"
#include "page_edit/rewrite.hpp"

namespace pln {
namespace {

using namespace page_edit_test;
namespace fx = fixtures;
using Tree = std::map<std::string, std::string>;

// Each case is rewritten with the same new count, 22, so a count in the expected text is 22
// whatever stood there before. Some inputs have unbalanced tags on purpose: they must come through
// without losing text that belongs to no complete list.
TEST(ComicInfoPages, ListDroppedAndCountSet) {
  struct Case {
    const char* what;
    const char* in;
    const char* out;
  };
  // In the first case the line break after the closing Pages tag goes with the list, even as CR
  // LF, while the one before the list stays, so no empty line is left behind. In the second the
  // new count gets two spaces of indent and a line break of its own, directly before the closing
  // tag.
  const Case cases[] = {
      {"the list and its line break go, the count is set",
       "<ComicInfo>\n<PageCount>24</PageCount>\n<Pages>\n<Page Image=\"0\"/>\n</Pages>\r\n</ComicInfo>",
       "<ComicInfo>\n<PageCount>22</PageCount>\n</ComicInfo>"},
      {"a missing count goes before the closing tag", "<ComicInfo>\n</ComicInfo>",
       "<ComicInfo>\n  <PageCount>22</PageCount>\n</ComicInfo>"},
      {"without a closing tag no count is added", "<ComicInfo>", "<ComicInfo>"},
      {"both empty forms go", "<Pages/><Pages /><PageCount>1</PageCount>", "<Pages /><PageCount>22</PageCount>"},
      {"small letters stay", "<pages/><PageCount>1</PageCount>", "<pages/><PageCount>22</PageCount>"},
      {"a closing tag before the opening one keeps both, and a short form further on",
       "</Pages><Pages><Pages/><PageCount>1</PageCount>", "</Pages><Pages><Pages/><PageCount>22</PageCount>"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_comicinfo_pages(c.in, 22), c.out) << c.what;
  // The check looks past the folder and ignores the case of letters, but the name has to end
  // there: a further .bak makes it an ordinary entry.
  EXPECT_TRUE(is_comicinfo_name("Scans/ComicInfo.XML"));
  EXPECT_FALSE(is_comicinfo_name("ComicInfo.xml.bak"));
}

// Drives the commands in the editor's order: page_edit_info answers a signature of the pages as
// they are, then apply_page_edits gets that signature with the list of pages to keep. An id in
// that list is the page's place in the listing before the edit, counted from 0; a page that isn't
// listed is deleted.
class Apply : public PageEditTest {
 protected:
  fs::path series() const { return dir / "S"; }

  std::string sig(std::uint64_t index) {
    Outcome info = run("page_edit_info", {{"path", series().string()}, {"indices", {index}}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that answers a string.
    EXPECT_TRUE(info.ok) << info.value;
    return info.value.value("sig", "");
  }
  Outcome save(std::uint64_t index, const Json& keep, std::string s = "") {
    // An empty `s` stands for the signature of the pages as they are now; a test that wants a
    // stale one passes its own text. An empty signature itself can't be sent through this helper.
    if (s.empty()) s = sig(index);
    return run("apply_page_edits",
               {{"path", series().string()}, {"indices", {index}}, {"sig", s}, {"keep", keep}, {"title", "T"}});
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    // Searches the whole test folder and not just the series, so a temporary file made beside the
    // series or anywhere else below the test folder counts too.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.path().extension() == ".tmp" || e.path().extension() == ".part") out.push_back(e.path().string());
    return out;
  }
};

// An entry as the archive stores it, read from the bytes without the ZIP reader: what a copy must keep.
struct StoredEntry {
  std::uint16_t method = 0;
  bool encrypted = false;
  std::uint32_t crc = 0;
  // A ZIP keeps extra fields twice, in the local header and in the central directory. Both are
  // compared, since a copy could keep one and lose the other.
  std::string aes_local, aes_central;  // the 0x9901 fields
  std::string data;
  friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

// Extra data is a row of fields, each a 2-byte id and a 2-byte size followed by that many bytes,
// so the loop steps by 4 plus the size. The answer includes the 4 header bytes: a field with 7
// bytes of data comes back as 11 bytes. It is empty when there is no such field.
std::string aes_field(std::string_view extra) {
  for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + read_le16(extra, at + 2))
    if (read_le16(extra, at) == 0x9901) return std::string(extra.substr(at, 4 + read_le16(extra, at + 2)));
  return "";
}

// Finds the end record by its last signature, takes the central directory's offset from it and
// walks the directory until a header's signature no longer matches. It reads only the 32-bit
// offsets and sizes, so it suits small archives without ZIP64 records. When a name occurs twice,
// the first entry is the answer.
std::optional<StoredEntry> stored_entry(const std::string& zip, std::string_view name) {
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return std::nullopt;
  for (std::size_t at = read_le32(zip, end + 16); read_le32(zip, at) == 0x02014b50;) {
    const std::size_t n = read_le16(zip, at + 28), e = read_le16(zip, at + 30), c = read_le16(zip, at + 32);
    if (std::string_view(zip).substr(at + 46, n) == name) {
      // The local header has name and extra lengths of its own, and its extra part may differ in
      // size from the central one. The start of the data therefore has to be worked out from the
      // local lengths, while the data's size comes from the central header.
      const std::size_t local = read_le32(zip, at + 42), ln = read_le16(zip, local + 26),
                        le = read_le16(zip, local + 28);
      // The values are in the order of StoredEntry's fields; moving a field there without moving
      // its value here would mix them up. Bit 0 of the flags marks an encrypted entry.
      return StoredEntry{read_le16(zip, at + 10),
                         (read_le16(zip, at + 8) & 1) != 0,
                         read_le32(zip, at + 16),
                         aes_field(std::string_view(zip).substr(local + 30 + ln, le)),
                         aes_field(std::string_view(zip).substr(at + 46 + n, e)),
                         zip.substr(local + 30 + ln + le, read_le32(zip, at + 20))};
    }
    // A central header is 46 fixed bytes, then name, extra data and comment. With the name
    // notes.txt and nothing else, the next header is 46 + 9 = 55 bytes on.
    at += 46 + n + e + c;
  }
  return std::nullopt;
}

const char* kInfo = "<ComicInfo>\n<PageCount>4</PageCount>\n<Pages>\n<Page Image=\"0\"/>\n</Pages>\n</ComicInfo>";

// The pages p1 to p4 have the ids 0 to 3. Keeping 1, 0 (turned) and 3 swaps the first two, deletes
// p3 and leaves p4 last, so one save covers a renamed copy, a re-encoded page, an unmoved page and
// a deletion.
TEST_F(Apply, ReorderDeleteAndRotateInACbz) {
  const std::string p[] = {fx::make_png(30, 20, 1), fx::make_png(30, 20, 2), fx::make_png(30, 20, 3),
                           fx::make_png(30, 20, 4)};
  put(series() / "Vol 1.cbz", fx::make_zip({{"ComicInfo.xml", kInfo},
                                            {"notes.txt", "keep me", fx::Stored},
                                            {"p1.png", p[0]},
                                            {"p2.png", p[1], fx::Stored},
                                            {"p3.png", p[2]},
                                            {"p4.png", p[3]}})
                                  .bytes);
  const Tree original = tree(series());
  auto old = ZipArchive::open(series() / "Vol 1.cbz").value();
  // Entry numbers here count the archive's entries and not its pages: ComicInfo.xml and notes.txt
  // come first, so p2.png is entry 3 and p4.png is entry 5.
  const RawZipEntry old_p2 = old.raw(3).value(), old_p4 = old.raw(5).value();

  Outcome out = save(0, Json::parse(R"([{"id":1},{"id":0,"rotate":90},{"id":3}])"));
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value["kept"], 3);
  EXPECT_EQ(out.value["deleted"], 1);
  EXPECT_EQ(out.value["changedFiles"], 1);
  // A row is old unit, old page, new unit, new page. The deleted page 2 has no new place and is
  // sent to the page that followed it, so both it and old page 3 lead to new page 2.
  EXPECT_EQ(out.value["remap"], Json::parse("[[0,0,0,1],[0,1,0,0],[0,2,0,2],[0,3,0,2]]"));
  EXPECT_EQ(out.value["chapterMap"], Json::parse("[[0,0]]"));
  EXPECT_EQ(out.value["warnings"], Json::array());
  auto progress = emitter.payloads("page_edit:progress");
  // One event for each of the three kept pages; the two other entries that are copied don't count
  // towards the total.
  ASSERT_EQ(progress.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(progress[i], (Json{{"done", i + 1}, {"total", 3}, {"label", "Vol 1.cbz"}}));

  auto now = ZipArchive::open(series() / "Vol 1.cbz").value();
  ASSERT_EQ(now.size(), 5u);
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < now.size(); ++i) names.push_back(*now.name(i));
  // The names stay in place while the contents move: p1.png now holds the old p2 and p2.png the
  // turned p1. The unmoved last page keeps its own name, so the gap left by p3.png isn't closed.
  EXPECT_EQ(names, (std::vector<std::string>{"ComicInfo.xml", "notes.txt", "p1.png", "p2.png", "p4.png"}));
  EXPECT_EQ(now.read(0).value(), "<ComicInfo>\n<PageCount>3</PageCount>\n</ComicInfo>");
  EXPECT_EQ(now.read(1).value(), "keep me");
  // Unchanged pages are the old compressed bytes under their new names.
  auto copied = now.raw(2).value();
  // Equal method, checksum and raw data show that the page was carried over without being unpacked
  // and packed again. The old p2 was Stored, and it still is under the name p1.png.
  EXPECT_EQ(std::tie(copied.method, copied.crc, copied.data), std::tie(old_p2.method, old_p2.crc, old_p2.data));
  EXPECT_EQ(now.raw(4).value().data, old_p4.data);
  auto turned = decode_image(now.read(3).value());
  ASSERT_TRUE(turned);
  EXPECT_EQ(std::make_pair(turned->width, turned->height), std::make_pair(20u, 30u));
  // The turned page is new image data, and it is put in with method 0, without further
  // compression.
  EXPECT_EQ(now.raw(3).value().method, 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  Outcome undo = run("undo_page_edit", {{"undoId", out.value["undoId"]}});
  ASSERT_TRUE(undo.ok) << undo.value;
  // The undo's rows lead from the new places back to the old ones. There are three and not four,
  // because no page of the edited volume stands for the deleted one: new page 2 goes back to old
  // page 3 alone.
  EXPECT_EQ(undo.value["remap"], Json::parse("[[0,1,0,0],[0,0,0,1],[0,2,0,3]]"));
  EXPECT_EQ(tree(series()), original);
}

TEST_F(Apply, EntriesThatAreNoPagesAreKept) {
  // A second entry under a page's name is no page: it stays, and counts as an image in ComicInfo.
  put(series() / "Chapter 1.cbz", fx::make_zip({{"ComicInfo.xml", "<ComicInfo></ComicInfo>"},
                                                {"a.png", fx::make_png(8, 8, 1)},
                                                {"a.png", "second a"},
                                                {"b.png", fx::make_png(8, 8, 2)}})
                                      .bytes);
  put(series() / "Chapter 2.cbz", fx::make_zip({{"q.png", fx::make_png(8, 8, 3)}}).bytes);
  Outcome info = run("page_edit_info", {{"path", series().string()}, {"indices", {0, 1}}});
  // Three pages from four image names: a.png is 0, b.png is 1 and q.png of the second chapter is
  // 2.
  ASSERT_EQ(info.value["pages"].size(), 3u) << info.value;
  // The first chapter loses its pages, the second gets them.
  Outcome out = run("apply_page_edits", {{"path", series().string()},
                                         {"indices", {0, 1}},
                                         {"sig", info.value["sig"]},
                                         {"keep", Json::parse(R"([{"id":2,"chapter":1},{"id":1,"chapter":1}])")}});
  // Page 0 is in neither chapter's list, so the first a.png goes. What stays in Chapter 1 is its
  // ComicInfo.xml and the second a.png, which gives the count of 1 there; Chapter 2 holds q.png
  // and then b.png.
  ASSERT_TRUE(out.ok) << out.value;
  auto first = ZipArchive::open(series() / "Chapter 1.cbz").value();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.read(0).value(), "<ComicInfo>  <PageCount>1</PageCount>\n</ComicInfo>");
  EXPECT_EQ(first.read(1).value(), "second a");
  auto second = ZipArchive::open(series() / "Chapter 2.cbz").value();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second.read(1).value(), fx::make_png(8, 8, 2));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Apply, EncryptedAndZstandardEntriesAreCopiedAsStored) {
  const std::string text(3000, 'z');
  const std::vector<fx::NamedBytes> pages = fx::make_pages(3, 8, 8);
  struct Case {
    const char* what;
    std::uint16_t method;
    std::function<bool(const fs::path&)> add;  // puts notes.txt into the CBZ of the pages
  };
  // The two cases build the archive differently. 7zz adds the encrypted note to a CBZ of pages
  // that must already be there, while the Zstandard case writes pages and note in one go.
  const Case cases[] = {
      {"WinZip AES-256 from 7zz", 99,
       [&](const fs::path& cbz) {
         return fx::make_7zz_zip(cbz, {{"notes.txt", text}}, "Deflate", "secret");
       }},
      {"Zstandard", 93,
       [&](const fs::path& cbz) {
         std::vector<fx::ZipItem> items;
         for (const auto& p : pages) items.push_back({p.name, p.data});
         items.push_back({"notes.txt", text, fx::Zstd});
         put(cbz, fx::make_zip(items).bytes);
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the same path, and 7zz adds to an archive it finds, so the folder is emptied
    // first.
    fs::remove_all(series());
    const fs::path cbz = series() / "Vol 1.cbz";
    fs::create_directories(series());
    if (c.method == 99) ASSERT_TRUE(fx::make_7zz_zip(cbz, pages, "Deflate"));
    ASSERT_TRUE(c.add(cbz));
    const auto before = stored_entry(fx::read_file(cbz), "notes.txt");
    ASSERT_TRUE(before);
    // Makes sure the archive really holds the kind of entry the case is about; with a plain entry
    // the comparison after the save would prove nothing.
    ASSERT_EQ(before->method, c.method);
    ASSERT_EQ(before->encrypted, c.method == 99);

    // The first two pages swapped, the third deleted.
    Outcome out = save(0, Json::parse(R"([{"id":1},{"id":0}])"));
    ASSERT_TRUE(out.ok) << out.value;
    EXPECT_EQ(stored_entry(fx::read_file(cbz), "notes.txt"), before);
    auto now = ZipArchive::open(cbz).value();
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < now.size(); ++i) names.push_back(*now.name(i));
    // The note was added after the pages but comes out before them: entries that are no pages are
    // written first, then the pages in their new order. That is why the first page is read as
    // entry 1 below.
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "page-000.png", "page-001.png"}));
    EXPECT_EQ(now.read(1).value(), pages[1].data);
    // The encrypted note can't be read without its password, so 7zz tests the whole archive with
    // it.
    if (c.method == 99)
      EXPECT_TRUE(fx::run("7zz t -bso0 -bsp0 -psecret " + fx::shell_quote(cbz)));
    else
      EXPECT_EQ(now.read(0).value(), text);
  }
}

// Encryption the writer cannot carry over (traditional PKWARE) stops the save before anything changes.
TEST_F(Apply, OtherEncryptedEntriesAreRefused) {
  put(series() / "Vol 1.cbz", fx::make_zip({{"notes.txt", "xxxxxxxxxxxx", fx::Stored, false, true},
                                            {"p1.png", fx::make_png(8, 8, 1)},
                                            {"p2.png", fx::make_png(8, 8, 2)}})
                                  .bytes);
  const Tree original = tree(series());
  // The pages themselves aren't encrypted and could be swapped; the note that would only have to
  // be copied is enough to stop the save.
  Outcome out = save(0, Json::parse(R"([{"id":1},{"id":0}])"));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value.get<std::string>(), "The ZIP entry is encrypted");
  EXPECT_EQ(tree(series()), original);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A copied entry that does not read back (its data no longer matches its CRC) stops the save: the written
// archive is checked entry by entry before anything is replaced.
TEST_F(Apply, ACopiedEntryThatDoesNotReadBackStopsTheSave) {
  auto zip = fx::make_zip({{"notes.txt", std::string(2000, 'n'), fx::Deflate},
                           {"p1.png", fx::make_png(8, 8, 1)},
                           {"p2.png", fx::make_png(8, 8, 2)}});
  // Changes one byte inside the note's compressed data and leaves the CRC in the headers alone.
  // Copying the raw bytes wouldn't notice this; only reading the entry back does.
  zip.bytes[zip.data_offsets[0] + 3] ^= 0x5a;
  put(series() / "Vol 1.cbz", zip.bytes);
  const Tree original = tree(series());
  Outcome out = save(0, Json::parse(R"([{"id":1},{"id":0}])"));
  ASSERT_FALSE(out.ok);
  EXPECT_EQ(out.value.get<std::string>(), "The ZIP entry notes.txt is damaged");
  EXPECT_EQ(tree(series()), original);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Apply, RefusalsLeaveEverythingAsItWas) {
  put(series() / "Vol 1.cbz",
      fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)}, {"p2.png", fx::make_png(8, 8, 2)}}).bytes);
  const Tree original = tree(series());
  struct Case {
    const char* what;
    Json keep;
    std::string sig;
    std::string error;
  };
  // An empty signature here lets save() fetch the current one, so the last two cases get past the
  // signature check. The second case breaks two rules at once and fixes their order: the stale
  // signature is reported before the empty list.
  const Case cases[] = {
      {"a stale signature", Json::parse(R"([{"id":1}])"), "0123456789abcdef",
       "These pages changed on disk since the editor opened. Reopen it and try again."},
      {"a stale signature with nothing kept", Json::array(), "0123456789abcdef",
       "These pages changed on disk since the editor opened. Reopen it and try again."},
      {"nothing kept", Json::array(), "", "Keep at least one page."},
      {"a page out of range", Json::parse(R"([{"id":9}])"), "", "Invalid page list"},
  };
  for (const auto& c : cases) {
    Outcome out = save(0, c.keep, c.sig);
    EXPECT_EQ(out, (Outcome{false, c.error})) << c.what;
  }
  // The same order and a turn of 360 degrees change nothing, so the save succeeds without an edit:
  // the undo id is empty and no file counts as changed, though both pages count as kept.
  Outcome same = save(0, Json::parse(R"([{"id":0},{"id":1,"rotate":360}])"));
  EXPECT_EQ(same.value, Json::parse(R"({"undoId":"","kept":2,"deleted":0,"changedFiles":0,"remap":[],
                                        "chapterMap":[],"warnings":[]})"));
  put(series() / "Vol 1.cbz", fx::make_zip({{"p1.png", "not a picture"}, {"p2.png", fx::make_png(8, 8, 2)}}).bytes);
  const Tree damaged = tree(series());
  Outcome bad = save(0, Json::parse(R"([{"id":0,"rotate":90}])"));
  EXPECT_EQ(bad.value, "p1.png: Can't decode page: The data is not an image of a known format.");
  EXPECT_EQ(tree(series()), damaged);
  fs::create_directories(dir / "elsewhere");
  set_library_roots(app, {(dir / "elsewhere").string()});
  // The signature is stale as well, yet the answer is about the library: that check comes first.
  Outcome outside = save(0, Json::parse(R"([{"id":1}])"), "0123456789abcdef");
  ASSERT_FALSE(outside.ok);
  EXPECT_TRUE(outside.value.get<std::string>().starts_with("Refusing to edit pages outside your library"))
      << outside.value;
  EXPECT_EQ(tree(series()), damaged);
  // Neither the refusals nor the save that changed nothing may leave a record behind.
  EXPECT_EQ(page_edit_history(edits())->size(), 0u);
  (void)original;
}

TEST_F(Apply, ARarUnitBecomesACbzBesideIt) {
  put(series() / "Vol 2.cbr", fx::make_rar4({{"a.png", fx::make_png(8, 8, 1)}, {"b.png", fx::make_png(8, 8, 2)}}));
  const Tree original = tree(series());
  Outcome out = save(0, Json::parse(R"([{"id":1}])"));
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(names_in(series()), std::vector<std::string>{"Vol 2.cbz"});
  auto zip = ZipArchive::open(series() / "Vol 2.cbz").value();
  ASSERT_EQ(zip.size(), 1u);
  EXPECT_EQ(zip.read(0).value(), fx::make_png(8, 8, 2));
  EXPECT_EQ(out.value["chapterMap"], Json::parse("[[0,0]]"));
  ASSERT_TRUE(run("undo_page_edit", {{"undoId", out.value["undoId"]}}).ok);
  EXPECT_EQ(tree(series()), original);

  // The conversion's target name is now taken by a file that isn't even an archive; it must
  // neither be overwritten nor removed.
  put(series() / "Vol 2.cbz", "in the way");
  const Tree blocked = tree(series());
  Outcome units = run("page_edit_units", {{"path", series().string()}});
  // With two files in the folder the RAR's index is no longer certain to be 0, so it is looked up
  // by its `convert` mark.
  std::uint64_t rar = 0;
  for (const auto& u : units.value)
    if (u["convert"] == true) rar = u["indices"][0];
  Outcome refused = save(rar, Json::parse(R"([{"id":1}])"));
  EXPECT_EQ(refused.value, (series() / "Vol 2.cbz").string() +
                               " already exists, so this archive can't be converted to CBZ next to it.");
  EXPECT_EQ(tree(series()), blocked);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Apply, AFolderIsReorderedByRenamingItsFiles) {
  const fs::path ch = series() / "Chapter 1";
  for (int i = 1; i <= 3; ++i) put(ch / fmt::format("00{}.png", i), fx::make_png(8, 8, i));
  put(ch / "notes.txt", "stays");
  const Tree original = tree(series());
  // The new order is a full cycle: 001 takes the third page, 002 the first and 003 the second.
  // Each target name is still in use by another page, so renaming straight to the final names
  // would overwrite one of them.
  Outcome out = save(0, Json::parse(R"([{"id":2},{"id":0},{"id":1}])"));
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(names_in(ch), (std::vector<std::string>{"001.png", "002.png", "003.png", "notes.txt"}));
  EXPECT_EQ(fx::read_file(ch / "001.png"), fx::make_png(8, 8, 3));
  EXPECT_EQ(fx::read_file(ch / "002.png"), fx::make_png(8, 8, 1));
  ASSERT_TRUE(run("undo_page_edit", {{"undoId", out.value["undoId"]}}).ok);
  EXPECT_EQ(tree(series()), original);
}

}  // namespace
}  // namespace pln
