// Edit units, opening them, their signature and the editor's page rows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixture.hpp"
#include "page_edit/units.hpp"
#include "pages/reader_url.hpp"

namespace pln {
namespace {

using namespace page_edit_test;
namespace fx = fixtures;

// Builds an archive in memory from name and content pairs, with the entries stored uncompressed.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<fx::ZipItem> items;
  for (const auto& [name, data] : entries) items.push_back({name, data, fx::Stored});
  return fx::make_zip(items).bytes;
}

// A JPEG whose frame header follows five full comment segments (over 300 KiB).
std::string jpeg_with_late_header() {
  std::string j = test_images::jpeg(40, 30);
  std::string comments;
  // A segment's length field, 0xFFFF, counts its own two bytes, so 65533 bytes of text follow.
  // With the marker each segment takes 65537 bytes, and five of them push the frame header back by
  // 327685.
  for (int i = 0; i < 5; ++i) {
    comments += "\xFF\xFE\xFF\xFF";
    comments += std::string(65533, 'c');
  }
  // The comments go in right after the two-byte start marker, which has to stay first for the data
  // to be a JPEG.
  return j.substr(0, 2) + comments + j.substr(2);
}

class Units : public PageEditTest {};

// The unit is the file to be rewritten, not the chapter: one archive gives one unit covering
// indices 0, 1 and 2, with the first page of its first chapter as thumbnail. The info answer still
// has one chapterFiles entry per chapter, so the same name appears three times.
TEST_F(Units, AVolumeArchiveOfThreeChaptersIsOneUnit) {
  const fs::path s = dir / "S";
  put(s / "Vol 01.cbz", zip_of({{"Chapter 1/001.png", page_png(30, 40, 1)},
                                {"Chapter 2/001.png", page_png(31, 40, 2)},
                                {"Chapter 3/001.png", page_png(32, 40, 3)}}));
  Outcome out = run("page_edit_units", {{"path", s.string()}});
  ASSERT_TRUE(out.ok) << out.value;
  ASSERT_EQ(out.value.size(), 1u) << out.value;
  EXPECT_EQ(out.value[0]["label"], "Vol 01");
  EXPECT_EQ(out.value[0]["indices"], Json::parse("[0,1,2]"));
  EXPECT_EQ(out.value[0]["thumb"], reader_url(edits().value(), s.string(), 0, 0) + "&t=2");
  EXPECT_EQ(out.value[0]["convert"], false);
  Outcome info = run("page_edit_info", {{"path", s.string()}, {"indices", {2, 0, 1}}});
  ASSERT_TRUE(info.ok) << info.value;
  EXPECT_EQ(info.value["pages"].size(), 3u);
  EXPECT_EQ(info.value["chapterFiles"], Json::parse(R"(["Vol 01","Vol 01","Vol 01"])"));
}

// All three archives hold the same ZIP bytes, so the flag can differ by name alone. Letter case is
// ignored: .CBR needs converting, .Cbz and .zip do not, and neither does a folder.
TEST_F(Units, ConvertFlagFollowsTheExtension) {
  const fs::path s = dir / "S";
  const std::string zip = zip_of({{"001.png", page_png(30, 40, 1)}});
  put(s / "Chapter 1.CBR", zip);
  put(s / "Chapter 2.Cbz", zip);
  put(s / "Chapter 3.zip", zip);
  Outcome out = run("page_edit_units", {{"path", s.string()}});
  ASSERT_TRUE(out.ok) << out.value;
  ASSERT_EQ(out.value.size(), 3u) << out.value;
  std::vector<bool> convert;
  for (const auto& u : out.value) convert.push_back(u["convert"].get<bool>());
  EXPECT_EQ(convert, (std::vector<bool>{true, false, false}));
  put(dir / "F" / "Chapter 1" / "001.png", page_png(30, 40, 1));
  EXPECT_EQ(run("page_edit_units", {{"path", (dir / "F").string()}}).value[0]["convert"], false);

  // The ZIP named .CBR is read as ZIP (no note), but only ZIP-named archives are read for sizes.
  Outcome info = run("page_edit_info", {{"path", s.string()}, {"indices", {0}}});
  ASSERT_TRUE(info.ok) << info.value;
  EXPECT_EQ(info.value["note"], "");
  EXPECT_EQ(info.value["pages"][0]["width"], 0);
  Outcome cbz = run("page_edit_info", {{"path", s.string()}, {"indices", {1}}});
  EXPECT_EQ(cbz.value["pages"][0]["width"], 30);
}

TEST_F(Units, OpeningChoosesValidIndicesInOrder) {
  const fs::path s = dir / "S";
  // Chapter numbers start at 1 and indices at 0, so index 5 is Chapter 6. The width differs per
  // chapter too.
  for (int c = 1; c <= 6; ++c) put(s / fmt::format("Chapter {}", c) / "001.png", page_png(20 + c, 30, c));
  struct Case {
    Json indices;
    std::string answer;  // the chapters opened, or the error
  };
  // The chosen indices are sorted, repeats are dropped and those out of range are ignored: 5, 2,
  // 2, 99 leaves 2 and 5. When none remain the call fails.
  const Case cases[] = {
      {{5, 2, 2, 99}, R"(["Chapter 3","Chapter 6"])"},
      {{99}, "Nothing to edit here"},
      {Json::array(), "Nothing to edit here"},
  };
  for (const auto& c : cases) {
    Outcome out = run("page_edit_info", {{"path", s.string()}, {"indices", c.indices}});
    EXPECT_EQ(out.ok ? out.value["chapters"].dump() : out.value.get<std::string>(), c.answer) << c.indices;
  }
  // A fraction is a malformed argument, not an index out of range, so it is reported instead of
  // being skipped.
  Outcome bad = run("page_edit_info", {{"path", s.string()}, {"indices", {1.5}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with("invalid args `indices`")) << bad.value;
}

TEST_F(Units, BadSeriesPaths) {
  put(dir / "file.txt", "x");
  // The last path has a zero byte inside. The explicit length 3 keeps it, since a plain literal
  // would end after "a", and the error must repeat the path in full.
  for (std::string p : {(dir / "file.txt").string(), (dir / "missing").string(), std::string("a\0b", 3)}) {
    Outcome out = run("page_edit_units", {{"path", p}});
    EXPECT_EQ(out, (Outcome{false, "Not a folder: " + p}));
    EXPECT_EQ(run("page_edit_info", {{"path", p}, {"indices", {0}}}), (Outcome{false, "Not a folder: " + p}));
  }
  const fs::path empty = dir / "Empty";
  // The folder is valid and holds an archive, but no image is in it, which gives a different error
  // from a bad path.
  put(empty / "Chapter 1.cbz", zip_of({{"notes.txt", "x"}}));
  EXPECT_EQ(run("page_edit_info", {{"path", empty.string()}, {"indices", {0}}}), (Outcome{false, "No pages found"}));
}

TEST_F(Units, PageRowsCarrySizesNamesAndAddresses) {
  const fs::path s = dir / "S";
  put(s / "Chapter 1.cbz", zip_of({{"001.png", page_png(30, 40, 1)}, {"002.jpg", test_images::jpeg(50, 20)}}));
  // The second page's frame header lies too far into the file to be found, so its row is expected
  // with size 0 by 0 instead of being dropped.
  put(s / "Chapter 2.cbz", zip_of({{"sub/01.png", page_png(60, 70, 2)}, {"sub/02.jpg", jpeg_with_late_header()}}));
  Outcome out = run("page_edit_info", {{"path", s.string()}, {"indices", {0, 1}}});
  ASSERT_TRUE(out.ok) << out.value;
  const Json& v = out.value;
  const std::string sig = v["sig"];
  ASSERT_EQ(sig.size(), 16u);
  EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(v["pages"].size(), 4u);
  struct Row {
    unsigned chapter, page, w, h;
    const char* name;
  };
  const Row rows[] = {
      {0, 0, 30, 40, "001.png"}, {0, 1, 50, 20, "002.jpg"}, {1, 0, 60, 70, "01.png"}, {1, 1, 0, 0, "02.jpg"}};
  for (unsigned i = 0; i < 4; ++i) {
    const Json& p = v["pages"][i];
    // Ids run on across chapters while the page index starts again in each: the third row has id 2
    // but is page 0 of chapter 1. Names lose their folder, so "sub/01.png" shows as "01.png".
    EXPECT_EQ(p["id"], i);
    EXPECT_EQ(p["chapter"], rows[i].chapter);
    EXPECT_EQ(p["chapterIndex"], rows[i].chapter);
    EXPECT_EQ(p["pageIndex"], rows[i].page);
    EXPECT_EQ(p["width"], rows[i].w) << i;
    EXPECT_EQ(p["height"], rows[i].h) << i;
    EXPECT_EQ(p["name"], rows[i].name);
    const std::string u = reader_url(edits().value(), s.string(), rows[i].chapter, rows[i].page);
    // Both addresses carry the signature, so they change when the files do, even if the store's
    // value stays the same.
    EXPECT_EQ(p["thumb"], u + "&tp=1&v=" + sig);
    EXPECT_EQ(p["src"], u + "&v=" + sig);
  }
  EXPECT_EQ(v["chapterFiles"], Json::parse(R"(["Chapter 1","Chapter 2"])"));
  EXPECT_EQ(v["editable"], true);

  // Pages in a plain folder get the same treatment: sizes are read and the chapter goes by its
  // folder name.
  const fs::path f = dir / "F";
  put(f / "Chapter 1" / "001.png", page_png(30, 40, 1));
  put(f / "Chapter 1" / "002.jpg", test_images::jpeg(50, 20));
  Outcome folder = run("page_edit_info", {{"path", f.string()}, {"indices", {0}}});
  ASSERT_TRUE(folder.ok) << folder.value;
  EXPECT_EQ(folder.value["pages"][1]["name"], "002.jpg");
  EXPECT_EQ(folder.value["pages"][1]["width"], 50);
  EXPECT_EQ(folder.value["chapterFiles"], Json::parse(R"(["Chapter 1"])"));
}

TEST_F(Units, SignatureFollowsTheFilesOnDisk) {
  const fs::path s = dir / "S";
  put(s / "Chapter 1" / "001.png", page_png(30, 40, 1));
  put(s / "Chapter 1" / "002.png", page_png(30, 40, 2));
  // Asks for the info anew on each call, so every comparison below uses a signature worked out
  // from the disk at that moment.
  auto sig = [&] { return run("page_edit_info", {{"path", s.string()}, {"indices", {0}}}).value["sig"]; };
  const Json first = sig();
  EXPECT_EQ(sig(), first);
  // Moves the time of one page and leaves its bytes and length alone, so the time by itself must
  // alter the signature. Five seconds is more than the step of file systems with coarse
  // timestamps.
  fs::last_write_time(s / "Chapter 1" / "002.png",
                      fs::last_write_time(s / "Chapter 1" / "002.png") + std::chrono::seconds(5));
  EXPECT_NE(sig(), first);
}

// The pages are listed and the note says that the archive will be converted, but no sizes are read
// from a RAR, so each width is 0. The call itself still succeeds.
TEST_F(Units, RarUnitsNoteTheConversionAndHaveNoSizes) {
  const fs::path s = dir / "S";
  put(s / "Chapter 1.cbr", fx::make_rar4({{"001.png", page_png(30, 40, 1)}, {"002.png", page_png(30, 40, 2)}}));
  Outcome out = run("page_edit_info", {{"path", s.string()}, {"indices", {0}}});
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value["note"], std::string(kConvertNote));
  for (const auto& p : out.value["pages"]) EXPECT_EQ(p["width"], 0);
}

}  // namespace
}  // namespace pln
