/*
 * Tests the naming of cover entries, the baking of one cover into a .cbz, and the run that covers
 * a whole series folder. Volumes are small zips built in temporary folders, and the series tests
 * pass in their own lookup and fetch callbacks, so no network is needed. Besides the successful
 * result, the tests compare whole files byte for byte to show that a refused or failed bake
 * changes nothing. Two of them alter the disk in the middle of a run, one through a rename hook
 * and one from inside the fetch callback.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "organize/tests/zip_layout.hpp"
#include "organize/volume_covers.hpp"
#include "page_edit/tests/file_op_shim.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// A DOS date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
// bits 0 to 4, so this is 1 January 1980, or 33.
constexpr std::uint16_t kDos1980Date = (0 << 9) | (1 << 5) | 1;

// No items means the default volume of two stored pages. Tests compare files on disk with a fresh
// call, so the same items must give the same bytes each time.
std::string volume_zip(std::vector<ZipItem> items = {}) {
  if (items.empty())
    items = {{"001.png", make_png(3, 3, 1), fixtures::Stored}, {"002.png", make_png(3, 3, 2), fixtures::Stored}};
  return make_zip(items).bytes;
}

// The extension keeps its case when it is an image's and otherwise becomes .jpg. A locale that is
// not a well-formed tag is dropped whole, leaving nothing after the last underscore: a path, a
// single letter, a trailing hyphen and a ten-letter subtag all end that way. The leading "!" sorts
// before digits in ASCII, which puts the cover ahead of names like 001.png.
TEST(CoverEntryName, KeepsOnlyALanguageTagAndAnImageExtension) {
  const struct {
    const char *file, *locale, *name;
  } cases[] = {
      {"x.png", "en", "!0000_cover_en.png"},       {"x", "en", "!0000_cover_en.jpg"},
      {"x.", "ja", "!0000_cover_ja.jpg"},          {"a.b.JPEG", "pt-br", "!0000_cover_pt-br.JPEG"},
      {"x.jpg", "", "!0000_cover_.jpg"},           {"x.exe", "ja", "!0000_cover_ja.jpg"},
      {"x.png", "../../evil", "!0000_cover_.png"}, {"x.png", "e", "!0000_cover_.png"},
      {"x.png", "en-", "!0000_cover_.png"},        {"x.png", "zh-hant-toolongsub", "!0000_cover_.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(cover_entry_name(c.file, c.locale), c.name) << c.file << " " << c.locale;
}

TEST(BakeCbzCover, PutsTheCoverFirstAndReplacesItOnASecondBake) {
  TempDir dir;
  const fs::path vol = dir.path() / "s_v01.cbz";
  write_file(vol, volume_zip());
  // A name an earlier version wrote through: not ours to remove now.
  write_file(dir.path() / "s_v01.cbz.covertmp", "someone's file");
  const std::string cover = make_png(5, 7, 9);
  ASSERT_TRUE(bake_cbz_cover(TempLedger(), vol, "!0000_cover_ja.png", cover));
  // This bake meets a volume that already holds the cover. The 3 records expected below, rather
  // than 4, show that the old entry was replaced.
  ASSERT_TRUE(bake_cbz_cover(TempLedger(), vol, "!0000_cover_ja.png", cover));
  EXPECT_EQ(read_file(dir.path() / "s_v01.cbz.covertmp"), "someone's file");

  const auto records = testing::zip_records(read_file(vol));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "!0000_cover_ja.png");
  EXPECT_EQ(records[1].name, "001.png");
  // The fixture's pages were stored, so method 8, Deflate, on every record shows that the pages
  // were written anew along with the cover. The fixed date and zero time show that the clock
  // leaves no trace in the file.
  for (const auto& r : records) {
    EXPECT_EQ(r.method, 8) << r.name;
    EXPECT_EQ(r.date, kDos1980Date) << r.name;
    EXPECT_EQ(r.time, 0) << r.name;
  }
  const auto entries = zip_page_entries(vol);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(read_zip_page(vol, 0, entries[0].name), cover);
  // The second page, now at index 2 behind the cover, still has its original bytes after two
  // rewrites.
  EXPECT_EQ(read_zip_page(vol, 2, entries[2].name), make_png(3, 3, 2));
}

TEST(BakeCbzCover, LeavesAVolumeItCannotReadByteForByte) {
  TempDir dir;
  // A zip keeps its central directory at the end, so the first 40 bytes of a volume contain none
  // of it.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"encrypted", volume_zip({{"001.png", "xxxx", fixtures::Stored, false, true}})},
      {"not a zip", "plain text"},
      {"truncated", volume_zip().substr(0, 40)},
  };
  for (const auto& c : cases) {
    const fs::path vol = dir.path() / fmt::format("{}.cbz", c.what);
    write_file(vol, c.bytes);
    EXPECT_FALSE(bake_cbz_cover(TempLedger(), vol, "!0000_cover_ja.jpg", "img")) << c.what;
    EXPECT_EQ(read_file(vol), c.bytes) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / fmt::format("{}.cbz.covertmp", c.what))) << c.what;
  }
}

// Another program puts its version of the volume in place while the cover is baked: it stays, and the
// bake leaves nothing beside it.
TEST(BakeCbzCover, AVersionPutInPlaceMeanwhileIsKept) {
  TempDir dir;
  const fs::path vol = dir.path() / "s_v01.cbz";
  write_file(vol, volume_zip());
  const std::string theirs = volume_zip({{"009.png", make_png(3, 3, 9), fixtures::Stored}});
  // Runs when the bake is about to rename its result onto the volume, so the other program's file
  // arrives after the old one was read.
  file_op_shim::before_rename_to("s_v01.cbz", [&] { write_file(vol, theirs); });
  const auto baked = bake_cbz_cover(TempLedger(), vol, "!0000_cover_ja.jpg", "img");
  // Clears the hook, which refers to this test's locals and must not outlive them.
  file_op_shim::before_rename_to("", nullptr);
  ASSERT_FALSE(baked);
  EXPECT_EQ(baked.error(), "s_v01.cbz changed on disk meanwhile, so it was left as it is");
  EXPECT_EQ(read_file(vol), theirs);
  EXPECT_EQ(fs::directory_iterator(dir.path())->path(), vol);
}

// A series with five default volumes, harbor_v01.cbz to harbor_v05.cbz. `dir` has to be declared
// before `path`, whose initializer reads it.
struct Series {
  TempDir dir;
  fs::path path = dir.path() / "Harbor";
  Series() {
    fs::create_directories(path / "volumes cbz");
    for (int v = 1; v <= 5; ++v) write_file(path / "volumes cbz" / fmt::format("harbor_v{:02}.cbz", v), volume_zip());
  }
};

TEST(AddVolumeCovers, BakesThePickedCoversAndPassesOverTheRest) {
  Series s;
  std::vector<std::string> searched;
  std::int64_t highest = 0;
  // Volume 4 gets no pick here and the fetch below fails for volume 5, which leaves volumes 1 to 3
  // to be covered: 3 added out of 5.
  const CoverLookup lookup = [&](const auto& names, const auto& volumes, std::int64_t top) {
    searched = names;
    highest = top;
    std::map<std::int64_t, MangaDexCover> picks;
    for (auto v : volumes)
      if (v != 4) picks[v] = {fmt::format("c{}.jpg", v), "ja", fmt::format("http://covers/{}", v)};
    return picks;
  };
  const CoverFetch fetch = [](const std::string& url) -> Result<std::string> {
    if (url.ends_with("/5")) return fail("cover fetch failed after retries: HTTP 404");
    return "IMG" + url;
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  ::testing::internal::CaptureStderr();
  auto r = add_volume_covers(TempLedger(), s.path, " harbor ", lookup, fetch,
                             ProgressSink([&](const JobProgress& p) { steps.emplace_back(p.done, p.total); }));
  // Ends the capture before the first assertion, since a failed ASSERT returns at once and would
  // leave stderr captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(Json(*r).dump(), R"({"added":3,"total":5})");
  // The title was passed as " harbor ", so the spaces around it are gone before the search.
  EXPECT_EQ(searched, std::vector<std::string>{"harbor"});
  EXPECT_EQ(highest, 5);
  // Five volumes give six reports, from (0, 5) to (5, 5): progress also advances past a volume
  // that was skipped or whose fetch failed.
  ASSERT_EQ(steps.size(), 6u);
  for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(steps[i], std::make_pair(i, std::uint64_t(5)));
  EXPECT_NE(err.find("[covers] volume 4: no MangaDex cover resolved for this volume\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[covers] volume 5: cover insert failed: cover fetch failed after retries: HTTP 404\n"),
            std::string::npos)
      << err;
  const fs::path v1 = s.path / "volumes cbz" / "harbor_v01.cbz";
  EXPECT_EQ(zip_page_entries(v1)[0].name, "!0000_cover_ja.jpg");
  EXPECT_EQ(read_zip_page(v1, 0, "!0000_cover_ja.jpg"), "IMGhttp://covers/1");
  EXPECT_EQ(read_file(s.path / "volumes cbz" / "harbor_v04.cbz"), volume_zip());
}

TEST(AddVolumeCovers, FailsBeforeTouchingAnything) {
  Series s;
  write_file(s.dir.path() / "file", "x");
  const CoverLookup none = [](const auto&, const auto&, std::int64_t) {
    return std::map<std::int64_t, MangaDexCover>{};
  };
  // This fetch would succeed, so none of the errors below can come from it.
  const CoverFetch fetch = [](const std::string&) -> Result<std::string> { return "x"; };
  fs::create_directories(s.dir.path() / "Bare" / "Chapter 1");
  fs::create_directories(s.dir.path() / "Pdf" / "volumes pdf");
  write_file(s.dir.path() / "Pdf" / "volumes pdf" / "pdf_v01.pdf", "%PDF");
  // The cases get further one by one: a plain file, a folder with only chapters, a volumes folder
  // with only a PDF, and a good series for which the lookup returns nothing. Picks missing for
  // every volume fail the run, whereas the test above only logs a single missing one.
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {s.dir.path() / "file", "Not a folder: " + (s.dir.path() / "file").string()},
      {s.dir.path() / "Bare", "This series has no organized .cbz volumes yet — organize it into volumes first."},
      {s.dir.path() / "Pdf", "No .cbz volumes found to add covers to (covers can only be baked into .cbz)."},
      {s.path, "Couldn't match this series on MangaDex to fetch its covers."},
  };
  for (const auto& c : cases) EXPECT_EQ(add_volume_covers(TempLedger(), c.path, "", none, fetch, {}).error(), c.error);
  EXPECT_EQ(read_file(s.path / "volumes cbz" / "harbor_v01.cbz"), volume_zip());
}

// The series folder swapped for a link out of the library while the covers are fetched: each volume is
// read and rewritten in the folder that was held from the start, and the link's target, holding volumes of
// the same names, stays as it was.
TEST(AddVolumeCovers, VolumesAreRewrittenInTheFolderHeldFromTheStart) {
  Series s;
  TempDir outside;
  const fs::path theirs = outside / "volumes cbz" / "harbor_v01.cbz";
  write_file(theirs, volume_zip());
  const fs::path moved = s.dir.path() / "Harbor (moved)";
  const CoverLookup lookup = [](const auto&, const auto& volumes, std::int64_t) {
    std::map<std::int64_t, MangaDexCover> picks;
    for (auto v : volumes) picks[v] = {"c.jpg", "ja", fmt::format("http://covers/{}", v)};
    return picks;
  };
  bool swapped = false;
  const CoverFetch fetch = [&](const std::string& url) -> Result<std::string> {
    // `std::exchange` returns the old flag, so the swap happens on the first fetch only. The
    // lookup has been given the volume numbers by then, but no cover has been baked.
    if (!std::exchange(swapped, true)) {
      fs::rename(s.path, moved);
      // From here on the series path leads to `outside`, so a volume opened through that path
      // again would be the wrong one.
      fs::create_directory_symlink(outside.path(), s.path);
    }
    return "IMG" + url;
  };
  auto r = add_volume_covers(TempLedger(), s.path, "harbor", lookup, fetch, {});
  ASSERT_TRUE(r) << r.error();
  // All five count as added even though the original path no longer leads to them.
  EXPECT_EQ(Json(*r).dump(), R"({"added":5,"total":5})");
  EXPECT_EQ(read_file(theirs), volume_zip());
  EXPECT_EQ(fs::directory_iterator(outside / "volumes cbz")->path(), theirs);  // nothing left beside it
  // The cover is found under the folder's new name, which shows that the writes followed the
  // folder itself and not its path.
  EXPECT_EQ(read_zip_page(moved / "volumes cbz" / "harbor_v01.cbz", 0, "!0000_cover_ja.jpg"), "IMGhttp://covers/1");
}

}  // namespace
}  // namespace pln
