/*
 * Exercises the deletion of duplicate pages, both loose files and archive entries, against real
 * files in temporary folders. A loose page is expected in the desktop's trash; an archive is
 * rewritten without the chosen entries while its original is kept as a page-edit record that can
 * be undone. Most tests compare whole files byte for byte, so a refused or failed deletion must
 * leave the archive exactly as it was. One test repeats the deletion with a fault at successive
 * file operations and restarts the store after each. The last ones cover serving a page's image
 * and reading a selection from JSON.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "archive/archive.hpp"
#include "archive/zip_writer.hpp"
#include "core/base64.hpp"
#include "library/library_guard.hpp"
#include "optimize/dedup_delete.hpp"
#include "optimize/tests/dedup_fixture.hpp"
#include "page_edit/store.hpp"
#include "page_edit/tests/file_op_shim.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

using namespace dedup_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The members are initialised in the order they stand, and several use earlier ones: the trash and
// library paths need `dir`, and the roots need `series`. Keep that order when adding to them.
class DedupDeleteTest : public ::testing::Test {
 protected:
  // Runs after all the members are initialised, so the folder in `local` exists by then. `edits`
  // is declared after `local` and so is destroyed before the folder is.
  DedupDeleteTest() { open_page_edit_store(edits, store_folder()); }
  const fs::path& store_folder() const { return local.path(); }
  TempDir dir;
  TempDir local;        // the local data folder
  PageEditStore edits;  // the App's page-edit store, kept there
  // Loose pages go to the real trash, here inside the fixture.
  testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
  // The freedesktop layout puts trashed files in "files" and a matching description in "info",
  // both below the data home set above.
  fs::path trashed = dir / "data" / "Trash" / "files";
  fs::path library = dir / "library";
  fs::path series = library / "Series";
  // The series folder is created first, so that the library exists when its canonical path is
  // taken.
  std::vector<fs::path> roots = [this] {
    fs::create_directories(series);
    return canonical_roots({library.string()});
  }();
  // Three different pages. The archives built below repeat the first one as 04.png, which makes
  // that entry the usual duplicate to delete.
  std::string png1 = hash_page(1), png2 = hash_page(2), png3 = hash_page(3);

  fs::path loose(const std::string& name, const std::string& bytes) {
    auto p = series / "Chapter 1" / name;
    put(p, bytes);
    return p;
  }
  // Mixes stored and deflated entries and starts with a folder entry, so a rewrite has to carry
  // over both methods and something that is not a page.
  fs::path cbz(const std::string& name) {
    auto p = series / name;
    put(p, fixtures::make_zip({{"info/", "", fixtures::Stored},
                               {"01.png", png1, fixtures::Deflate},
                               {"02.png", png2, fixtures::Stored},
                               {"03.png", png3, fixtures::Deflate},
                               {"04.png", png1, fixtures::Stored}})
               .bytes);
    return p;
  }
  // The two forms of a selection: an archive with the name of an entry, or a folder with the full
  // path of a loose file. The last field tells them apart.
  static PageSel in(const fs::path& archive, const std::string& entry) { return {archive.string(), entry, true}; }
  static PageSel file(const fs::path& path) { return {path.parent_path().string(), path.string(), false}; }
};

// Entry names in archive order, folder entries included.
std::vector<std::string> names(const std::vector<ZipEntryFacts>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.push_back(f.name);
  return out;
}

TEST_F(DedupDeleteTest, DropsEntriesByRawCopyKeepingTheOthersAsStored) {
  auto archive = cbz("Chapter 2.cbz");
  auto before = *zip_entry_facts(archive);
  // 02.png is chosen twice but counts once, so two pages are deleted and one archive is rewritten.
  auto result = delete_duplicate_pages(edits, {in(archive, "02.png"), in(archive, "04.png"), in(archive, "02.png")},
                                       roots, move_to_trash);
  EXPECT_EQ(Json(result),
            (Json{{"deleted", 2}, {"repacked_archives", 1}, {"skipped", 0}, {"warnings", Json::array()}}));
  auto after = *zip_entry_facts(archive);
  // Entries 2 and 4 are gone; the folder entry, 01.png and 03.png keep the facts they had before,
  // in the same order.
  EXPECT_EQ(after, (std::vector<ZipEntryFacts>{before[0], before[1], before[3]}));
  EXPECT_FALSE(fs::exists(series / "Chapter 2.cbz.part"));
  auto entries = zip_page_entries(archive);
  // The folder entry is no page, so two remain and index 1 in this list is 03.png.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(read_zip_page(archive, entries[1].index, "03.png"), png3);
}

// Nothing deleted is lost for good: a loose page is in the desktop's trash, and the archive as it was is
// a page-edit record whose undo gives it back.
TEST_F(DedupDeleteTest, WhatIsDeletedCanBeHadBack) {
  auto page = loose("05.png", png3);
  auto archive = cbz("Chapter 6.cbz");
  const std::string original = fixtures::read_file(archive);
  // One call handles both kinds: the loose page goes to the trash and the archive is rewritten,
  // which makes two deletions.
  auto result = delete_duplicate_pages(edits, {file(page), in(archive, "04.png")}, roots, move_to_trash);
  EXPECT_EQ(result.deleted, 2u);
  EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
  EXPECT_FALSE(fs::exists(page));
  EXPECT_EQ(fixtures::read_file(trashed / "05.png"), png3);
  EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "info" / "05.png.trashinfo"));

  auto history = page_edit_history(edits);
  ASSERT_TRUE(history && !history->empty());
  // The newest record is this deletion's.
  const auto& record = *std::max_element(history->begin(), history->end(), [](const auto& a, const auto& b) {
    // The ids are decimal text, so they are compared as numbers; as text "10" would sort before
    // "9".
    return std::stoull(a.id) < std::stoull(b.id);
  });
  EXPECT_EQ(record.title, "Series");
  // The record covers the archive alone: one page deleted and three kept of its four. Neither the
  // trashed loose page nor the folder entry is counted.
  EXPECT_EQ(record.deleted, 1u);
  EXPECT_EQ(record.kept, 3u);
  EXPECT_NE(fixtures::read_file(archive), original);
  ASSERT_TRUE(undo_page_edit(edits, record.id, roots)) << "undo";
  // Undo gives back the same bytes, not merely an archive with the same pages.
  EXPECT_EQ(fixtures::read_file(archive), original);
}

// Without a place to keep the original, an archive is not rewritten.
TEST_F(DedupDeleteTest, AnArchiveStaysWhenItsOriginalCannotBeKept) {
  auto archive = cbz("Chapter 7.cbz");
  const std::string original = fixtures::read_file(archive);
  fs::remove_all(store_folder() / "page-edits");
  // A plain file under the folder's name keeps the store from creating its folder, which makes
  // saving the original fail.
  fixtures::write_file(store_folder() / "page-edits", "a file where the store's folder goes");
  auto result = delete_duplicate_pages(edits, {in(archive, "04.png")}, roots, move_to_trash);
  fs::remove(store_folder() / "page-edits");
  EXPECT_EQ(result.deleted, 0u);
  // The failure is a warning naming the archive, and the count stays 0, so the caller can go on
  // with other pages.
  EXPECT_THAT(result.warnings, ElementsAre(HasSubstr("Could not update Chapter 7.cbz")));
  EXPECT_EQ(fixtures::read_file(archive), original);
  EXPECT_FALSE(fs::exists(series / "Chapter 7.cbz.part"));
}

// Another program's version of the archive renamed into place just before ours would be: ours is refused
// with a warning, theirs stays, and no record of a deletion is left.
TEST_F(DedupDeleteTest, AVersionPutInPlaceMeanwhileIsKept) {
  auto archive = cbz("Chapter 8.cbz");
  const std::string theirs = fixtures::make_zip({{"theirs.png", png3}}).bytes;
  // The hook runs just before the rename onto this name, at the point where the new archive is
  // already prepared and the old one is about to be replaced.
  file_op_shim::before_rename_to("Chapter 8.cbz", [&] {
    put(dir / "theirs.new", theirs);
    // Written elsewhere and then renamed, so the archive is replaced as a whole by a different
    // file instead of being changed in place.
    fs::rename(dir / "theirs.new", archive);
  });
  auto result = delete_duplicate_pages(edits, {in(archive, "04.png")}, roots, move_to_trash);
  // Takes the hook away, so that it cannot act on later renames.
  file_op_shim::before_rename_to("", nullptr);
  EXPECT_EQ(result.deleted, 0u);
  EXPECT_THAT(result.warnings,
              ElementsAre(HasSubstr("Chapter 8.cbz changed on disk meanwhile, so it was left as it is")));
  EXPECT_EQ(fixtures::read_file(archive), theirs);
  // The original is recorded before the swap, so a refused swap has to withdraw the record too;
  // otherwise the history would offer to undo a deletion that did not happen.
  EXPECT_EQ(page_edit_history(edits).value().size(), 0u);
  for (const auto& e : fs::directory_iterator(series)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A deletion killed, or failed for want of space, at each of its file operations, then the program
// started again: the archive is the original and no record lists it, or it is the new one, the epoch has
// moved on, and the one record's undo gives the original back; no temporary or half-made record is left.
TEST_F(DedupDeleteTest, AFaultAtAnyOperationLosesNothing) {
  namespace shim = file_op_shim;
  const fs::path data = dir / "faults";  // the local data folder of these runs
  // Optional, so that both can be built anew. The store is made from the ledger, so the ledger
  // must be filled before start() is called.
  std::optional<TempLedger> ledger;
  std::optional<PageEditStore> store;
  // Stands for a program start: a new store object is opened on the same data folder, and then the
  // ledger sweeps temporary files.
  auto start = [&] {
    store.emplace(*ledger);
    open_page_edit_store(*store, data);
    ledger->sweep();
  };
  // Lists two kinds of remains: anything with the temporary name mark in the series or data
  // folder, and a record folder directly below "page-edits" that has no manifest.
  auto leftovers = [&] {
    std::vector<std::string> out;
    std::error_code ignored;  // a data folder a kill at the first operation never made
    for (const fs::path& root : {series, data})
      for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none, ignored)) {
        const std::string name = e.path().filename().string();
        if (name.find(".pagelin-") != std::string::npos) out.push_back(e.path().string());
        if (e.is_directory() && e.path().parent_path() == data / "page-edits" &&
            !fs::exists(e.path() / "manifest.json"))
          out.push_back(e.path().string());
      }
    return out;
  };
  for (const auto fault : {shim::Fault::Kill, shim::Fault::NoSpace}) {
    // The loop has no bound of its own: k moves the fault one operation further each time, until a
    // run finishes before reaching it.
    for (std::uint64_t k = 1;; ++k) {
      const std::string what = fmt::format("{} at operation {}", fault == shim::Fault::Kill ? "kill" : "ENOSPC", k);
      // Each round starts with an empty data folder, a new ledger and a freshly written archive,
      // so no round sees the history of the one before.
      fs::remove_all(data);
      ledger.emplace(data / "temp-folders");
      const fs::path archive = cbz("Chapter 9.cbz");
      const std::string original = fixtures::read_file(archive);
      start();
      // Taken before the deletion, to be compared after the restart.
      const std::uint64_t epoch = store->value();
      const shim::Ended ended = shim::run_armed(k, fault, [&]() -> Status {
        auto r = delete_duplicate_pages(*store, {in(archive, "04.png")}, roots, move_to_trash);
        // The deletion reports trouble through warnings, so a run that did not delete its one page
        // is turned into a failed status here.
        if (r.deleted != 1) return fail(r.warnings.empty() ? "nothing deleted" : r.warnings[0]);
        return {};
      });
      ASSERT_NE(ended, shim::Ended::Broken) << what;
      // Checked before the restart: a deletion that came back with an error must already have
      // restored the archive itself and may not leave that to the next start.
      if (ended == shim::Ended::Failed)
        EXPECT_EQ(fixtures::read_file(archive), original) << what << ": a failed deletion was not undone at once";
      // The second start is where the remains of a killed run have to be cleared up.
      start();
      auto history = page_edit_history(*store);
      ASSERT_TRUE(history) << what;
      // The archive's bytes decide which of the two allowed outcomes applies; whatever the fault,
      // nothing between them is accepted.
      if (fixtures::read_file(archive) == original) {
        EXPECT_EQ(history->size(), 0u) << what;
        EXPECT_NE(ended, shim::Ended::Succeeded) << what << ": a failure reported as success";
      } else {
        EXPECT_THAT(names(*zip_entry_facts(archive)), ElementsAre("info/", "01.png", "02.png", "03.png")) << what;
        EXPECT_GT(store->value(), epoch) << what << ": the archive changed under the same page addresses";
        ASSERT_EQ(history->size(), 1u) << what;
        ASSERT_TRUE(undo_page_edit(*store, history->front().id, roots)) << what;
        EXPECT_EQ(fixtures::read_file(archive), original) << what;
      }
      // Checked in both outcomes, and in the second one after the undo, so undo must not leave
      // remains either.
      EXPECT_THAT(leftovers(), ElementsAre()) << what;
      // The run whose fault was not reached is the complete deletion, and it goes through the
      // checks above before the loop ends.
      if (ended == shim::Ended::NotReached) break;
      // Stops the test if the runs never get past their fault, which would otherwise loop for
      // good.
      ASSERT_LT(k, 2000u) << "never ran to its end";
    }
  }
}

TEST_F(DedupDeleteTest, AZipKeepsItsNameAndAPartFileBesideIsLeftAlone) {
  auto archive = cbz("Chapter 3.zip");
  auto outside = dir / "precious.txt";
  put(outside, "keep me");
  // A link under a name that a rewrite might use for its working file. Writing through it would
  // destroy the file outside, and the checks below show that neither the link nor its target is
  // touched.
  fs::create_symlink(outside, series / "Chapter 3.cbz.part");
  auto result = delete_duplicate_pages(edits, {in(archive, "01.png")}, roots, move_to_trash);
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
  // The archive is rewritten under its own .zip name, and 04.png stays although it has the same
  // content as the deleted 01.png: the selection decides, not the content.
  EXPECT_THAT(names(*zip_entry_facts(archive)), ElementsAre("info/", "02.png", "03.png", "04.png"));
  EXPECT_EQ(fixtures::read_file(outside), "keep me");
  EXPECT_FALSE(fs::exists(series / "Chapter 3.cbz"));
  EXPECT_TRUE(fs::is_symlink(series / "Chapter 3.cbz.part")) << "not ours: neither followed nor removed";
}

TEST_F(DedupDeleteTest, LooseFilesGoOnlyFromInsideTheLibrary) {
  auto a = loose("01.png", png1);
  auto b = loose("02.png", png2);
  auto outside = dir / "elsewhere" / "01.png";
  put(outside, png1);
  auto link = series / "Chapter 1" / "link.png";
  // The link lies in the library but its target does not, so a check on the path's text alone
  // would let it through.
  fs::create_symlink(outside, link);
  // Begins inside the library and climbs out through "..", so it tests that paths are resolved
  // before they are compared with the roots.
  const std::string climbing = (series / ".." / ".." / "elsewhere" / "01.png").string();
  auto not_image = loose("03.png", fixtures::make_zip({{"x.png", png1}}).bytes);  // a ZIP named as a page
  // The first page is listed twice but deleted once, without a warning for the repeat. Among the
  // refused, ".." sorts before "Chapter 1", and "03.png" before "link.png", which gives the order
  // expected below.
  auto result = delete_duplicate_pages(
      edits, {file(a), file(a), file(outside), file(link), {"", climbing, false}, file(not_image)}, roots,
      move_to_trash);
  EXPECT_EQ(result.deleted, 1u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(not_image));
  // In path order, component by component.
  EXPECT_THAT(result.warnings, ElementsAre("Could not delete " + outside.string() + ": outside your library",
                                           "Could not delete " + climbing + ": outside your library",
                                           "Could not delete " + not_image.string() + ": not an image file",
                                           "Could not delete " + link.string() + ": outside your library"));

  // The page is already in the trash, so asking again is a warning and not a second deletion.
  auto gone = delete_duplicate_pages(edits, {file(a)}, roots, move_to_trash);
  EXPECT_EQ(gone.deleted, 0u);
  EXPECT_THAT(gone.warnings, ElementsAre(HasSubstr("Could not delete " + a.string() + ": No such file")));

  // With no roots known nothing is touched.
  auto unguarded = delete_duplicate_pages(edits, {file(b)}, {}, move_to_trash);
  EXPECT_EQ(unguarded.deleted, 0u);
  EXPECT_TRUE(fs::exists(b));
}

TEST_F(DedupDeleteTest, ArchivesThatCannotBeRewrittenStayAsTheyWere) {
  auto archive = cbz("Chapter 2.cbz");
  const std::string original = fixtures::read_file(archive);
  auto broken = series / "Chapter 4.cbz";
  // A ZIP keeps its directory at the end, so the first half of one has none and cannot be opened
  // as an archive.
  put(broken, original.substr(0, original.size() / 2));
  auto seven = series / "Chapter 5.7z";
  put(seven, "7z\xbc\xaf\x27\x1c not really");
  auto outside = dir / "Other.cbz";
  put(outside, original);
  // Five selections fail for different reasons in one call, and each gets its own warning instead
  // of stopping the rest.
  auto result = delete_duplicate_pages(edits,
                                       {in(archive, "missing.png"), in(broken, "01.png"), in(seven, "01.png"),
                                        in(outside, "01.png"), in(series / "gone.cbz", "01.png")},
                                       roots, move_to_trash);
  EXPECT_EQ(result.deleted, 0u);
  EXPECT_EQ(result.repacked_archives, 0u);
  // The order is by path, compared as bytes: "Other.cbz" comes before "library", and "gone.cbz"
  // after the chapters, since capitals sort before small letters. A missing entry is worded as a
  // page that could not be deleted, the others as archives that could not be updated.
  EXPECT_THAT(result.warnings, ElementsAre(HasSubstr("Could not update Other.cbz: outside your library"),
                                           "Could not delete missing.png from Chapter 2.cbz: it is not in the archive",
                                           "Could not update Chapter 4.cbz: Not a zip archive",
                                           "Could not update Chapter 5.7z: Not a zip archive",
                                           HasSubstr("Could not update gone.cbz: No such file")));
  // The archive was readable, but its one chosen entry did not exist, so it is not rewritten at
  // all.
  EXPECT_EQ(fixtures::read_file(archive), original);
  EXPECT_EQ(fixtures::read_file(outside), original);
  EXPECT_FALSE(fs::exists(series / "Chapter 4.cbz.part"));
}

// The new archive is read back entry by entry before it replaces the old: a kept page whose data does not
// match its CRC (copied as it lies) stops the rewrite, and the archive stays.
TEST_F(DedupDeleteTest, AKeptEntryThatDoesNotReadBackKeepsTheArchive) {
  auto archive = series / "Chapter 3.cbz";
  auto zip = fixtures::make_zip({{"01.png", png1, fixtures::Deflate}, {"02.png", png2, fixtures::Stored}});
  // Changes one byte inside the data of 02.png, the entry that is kept, while its recorded CRC
  // stays. The entry is stored, so the change lands in the page's own bytes.
  zip.bytes[zip.data_offsets[1] + 40] ^= 0x5a;
  put(archive, zip.bytes);
  auto result = delete_duplicate_pages(edits, {in(archive, "01.png")}, roots, move_to_trash);
  EXPECT_EQ(result.deleted, 0u);
  EXPECT_THAT(result.warnings, ElementsAre(HasSubstr("The ZIP entry 02.png is damaged")));
  // The archive stays with its damage: the rewrite neither repairs the entry nor drops it.
  EXPECT_EQ(fixtures::read_file(archive), zip.bytes);
  EXPECT_FALSE(fs::exists(series / "Chapter 3.cbz.part"));
}

TEST_F(DedupDeleteTest, AnEmptySelectionDoesNothing) {
  // Nothing chosen is a normal result with zero counts, not an error.
  EXPECT_EQ(Json(delete_duplicate_pages(edits, {}, roots, move_to_trash)),
            (Json{{"deleted", 0}, {"repacked_archives", 0}, {"skipped", 0}, {"warnings", Json::array()}}));
}

TEST_F(DedupDeleteTest, PageImageServesTheExactBytesOfPagesInsideTheLibrary) {
  auto a = loose("01.png", png1);
  auto archive = cbz("Chapter 2.cbz");
  // Loose pages and archive entries give the same kind of data URL, with the bytes unchanged and
  // not re-encoded.
  EXPECT_EQ(dedup_page_image(file(a), roots), data_url("image/png", png1));
  EXPECT_EQ(dedup_page_image(in(archive, "03.png"), roots), data_url("image/png", png3));
  put(series / "Chapter 1" / "04.JPG.png", png2);
  auto outside = dir / "x.png";
  put(outside, png1);
  EXPECT_THAT(dedup_page_image(file(outside), roots).error(), HasSubstr("outside your library"));
  // An entry missing from an existing archive is reported in the words used for a missing file.
  EXPECT_THAT(dedup_page_image(in(archive, "nope.png"), roots).error(), HasSubstr("No such file"));
  // The content decides, not the extension: a .png holding text is refused.
  auto fake = loose("05.png", "text, not pixels");
  EXPECT_THAT(dedup_page_image(file(fake), roots).error(), HasSubstr("not an image"));
}

TEST(PageSel, ReadsObjectsAndTriples) {
  // The unknown key "x" is ignored, so additional fields do not break the reading.
  auto obj = read_page_sel(Json{{"chapterPath", "/a.cbz"}, {"entry", "1.png"}, {"inArchive", true}, {"x", 1}});
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->chapter_path, "/a.cbz");
  EXPECT_TRUE(obj->in_archive);
  auto triple = read_page_sel(Json::array({"/c", "/c/1.png", false}));
  ASSERT_TRUE(triple);
  EXPECT_EQ(triple->entry, "/c/1.png");
  // "inArchive" has no default: without it the selection is refused, since the entry could be
  // meant as an archive entry or as a file path.
  EXPECT_FALSE(read_page_sel(Json{{"chapterPath", "/a"}, {"entry", "1"}}));
  // A number is not converted to text, and a bare string is neither of the two accepted shapes.
  EXPECT_FALSE(read_page_sel(Json::array({"/c", 1, false})));
  EXPECT_FALSE(read_page_sel(Json("x")));
}

}  // namespace
}  // namespace pln
