// The page-edit store: records and their backups, pruning, the manifest forms, history, undo, discard
// and what a kill leaves behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

#include "fixture.hpp"
#include "page_edit/store.hpp"
#include "pages/reader_url.hpp"

namespace pln {
namespace {

using namespace page_edit_test;
namespace fx = fixtures;

// Whitespace around the number and one leading plus are accepted, so " 42 \n" reads as 42.
// Everything else reads as 0 instead of failing: a minus sign, letters, a lone plus, a gap between
// digits. The largest 64-bit value, 18446744073709551615, still reads in full, while the next
// number up no longer fits and gives 0 rather than wrapping round or stopping at the maximum.
TEST(PageEditEpoch, FileTexts) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {" 42 \n", 42},
      {"+7", 7},
      {"-1", 0},
      {"abc", 0},
      {"", 0},
      {"+", 0},
      {"18446744073709551616", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"4 2", 0},
      {"\xff", 0},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(parse_epoch_text(text), n) << text;
}

// The store is the page-edits folder under the directory handed to open_store, and the number in
// its epoch file becomes value(). A second open with another directory must change neither of
// them.
TEST(PageEditEpoch, LoadedFromTheStoresEpochFile) {
  TempDir dir;
  put(dir / "page-edits" / "epoch", "1712345678901\n");
  PageEditStore edits;
  edits.open_store(dir.path());
  EXPECT_EQ(edits.store(), dir / "page-edits");
  EXPECT_EQ(edits.value(), 1712345678901u);
  edits.open_store(dir / "elsewhere");  // the first store stays
  EXPECT_EQ(edits.store(), dir / "page-edits");
  EXPECT_EQ(edits.value(), 1712345678901u);
}

// Checks three things in turn: the exact text of a plain manifest, the optional fields added to
// it, and a table of texts that must be read or refused.
TEST(Manifest, Forms) {
  Manifest m;
  m.title = "Vol 2";
  m.series_path = "/lib/S";
  m.created = 5;
  // The two kinds of entry: a .cbr that the edit replaced with a .cbz and backed up, and a folder
  // the edit created, which has no earlier content and so an empty backup.
  m.entries = {{"/lib/S/Vol 2.cbr", true, "/lib/S/Vol 2.cbz", false, "/store/1/0"},
               {"/lib/S/New", false, std::nullopt, true, ""}};
  m.unremap = {{1, 2, 3, 4}};
  m.unchapter_map = {{1, 0}};
  // The whole text is compared, so key order counts as well as content. Kept and deleted appear as
  // 0 although nothing set them, an absent replaced_by is written as null, and read, placed,
  // written, state and temps are left out while unset.
  const std::string text = serialize_manifest(m);
  EXPECT_EQ(
      text,
      R"({"title":"Vol 2","series_path":"/lib/S","created":5,"kept":0,"deleted":0,"entries":[)"
      R"({"original":"/lib/S/Vol 2.cbr","zip":true,"replaced_by":"/lib/S/Vol 2.cbz","created":false,"backup":"/store/1/0"},)"
      R"({"original":"/lib/S/New","zip":false,"replaced_by":null,"created":true,"backup":""}],)"
      R"("unremap":[[1,2,3,4]],"unchapter_map":[[1,0]]})");
  EXPECT_EQ(parse_manifest(text), m);

  // The versions an undo checks and the pages it may take out come back as written.
  Manifest later = m;
  // The stamp's numbers are stored in another order than they are declared: {10, -5, 0, 2049, 77}
  // becomes [2049,77,10,-5]. The third one, 0 here, is not in the text at all, so the round trip
  // below holds because it is zero.
  later.entries[0].read = FileStamp{10, -5, 0, 2049, 77};
  later.entries[0].placed = FileStamp{11, 6, 0, 2049, 78};
  later.written = std::vector<std::string>{"/lib/S/Ch 1/001.png"};
  const std::string later_text = serialize_manifest(later);
  EXPECT_NE(later_text.find(R"("read":[2049,77,10,-5],"placed":[2049,78,11,6])"), std::string::npos) << later_text;
  EXPECT_NE(later_text.find(R"("written":["/lib/S/Ch 1/001.png"])"), std::string::npos) << later_text;
  EXPECT_EQ(parse_manifest(later_text), later);

  struct Case {
    const char* json;
    bool readable;
    const char* title = "";
  };
  // Four shapes are readable: an object, with unknown keys ignored; an array of fields by
  // position, with six or eight elements; and a bare list of entries, which has no title and gives
  // an empty one. Refused are a missing entries key, a key given twice at either level, a negative
  // count, a wrong type, text after the closing brace, a stamp of three numbers instead of four,
  // and a written list holding something other than strings.
  const Case cases[] = {
      {R"({"entries":[],"title":"T","extra":1})", true, "T"},
      {R"(["T","/s",1,2,3,[]])", true, "T"},
      {R"(["T","/s",1,2,3,[],[],[]])", true, "T"},
      {R"([{"original":"/s/a","zip":false,"backup":"/b/0"}])", true, ""},
      {R"({"title":"T"})", false},
      {R"({"entries":[],"title":"A","title":"B"})", false},
      {R"({"entries":[{"original":"/a","zip":true,"zip":false,"backup":""}]})", false},
      {R"({"entries":[],"kept":-1})", false},
      {R"({"entries":[],"title":3})", false},
      {R"({"entries":[{"original":"/a","zip":"yes","backup":""}]})", false},
      {R"({"entries":[]} x)", false},
      {R"({"entries":[{"original":"/a","zip":true,"backup":"","read":[1,2,3]}]})", false},
      {R"({"entries":[],"written":[3]})", false},
  };
  for (const auto& c : cases) {
    auto got = parse_manifest(c.json);
    EXPECT_EQ(got.has_value(), c.readable) << c.json;
    if (got) EXPECT_EQ(got->title, c.title) << c.json;
  }
}

class Store : public PageEditTest {
 protected:
  // Makes a record through record_page_edit and returns its id or the error. The files are all
  // those of the unit, touched names the ones to back up, and created lists what the edit will
  // add.
  Result<std::string> record(const std::vector<UnitFile>& files, const std::vector<fs::path>& touched,
                             const std::vector<UnitFile>& created = {}, std::string title = "T") {
    Manifest m;
    m.title = std::move(title);
    m.series_path = (dir / "S").string();
    m.created = 1000;
    return record_page_edit(edits(), files, touched, created, m);
  }
};

// A backup is named after the position of its file in the unit's full list, not its position among
// the touched files.
TEST_F(Store, BackupsAreNumberedByUnitFilePosition) {
  const fs::path s = dir / "S";
  put(s / "A" / "001.png", "a");
  put(s / "Vol 2.cbr", "rar bytes");
  put(s / "C" / "001.png", "c1");
  put(s / "C" / "notes.txt", "not an image");
  put(s / "C" / "sub" / "002.png", "deeper");
  // A sits at position 0 but is not touched, so the record has no "0": the archive at position 1
  // goes to "1" and folder C at position 2 to "2".
  auto id = record({{s / "A", false}, {s / "Vol 2.cbr", true}, {s / "C", false}}, {s / "Vol 2.cbr", s / "C"},
                   {{s / "New", false}});
  ASSERT_TRUE(id) << id.error();
  const fs::path rec = store / *id;
  EXPECT_EQ(names_in(rec), (std::vector<std::string>{"1", "2", "manifest.json"}));
  EXPECT_EQ(fx::read_file(rec / "1"), "rar bytes");
  // The backup of a folder takes the images directly inside it. The text file and the page in the
  // subfolder are left out, so an undo has no copy of them.
  EXPECT_EQ(names_in(rec / "2"), (std::vector<std::string>{"001.png"}));
  auto m = read_manifest(rec);
  ASSERT_TRUE(m);
  // Two touched files plus one created folder make three entries, the created one last. The .cbr
  // is expected to come back as a .cbz beside it, while a folder keeps its name and has no
  // replacement.
  ASSERT_EQ(m->entries.size(), 3u);
  EXPECT_EQ(m->entries[0].replaced_by, (s / "Vol 2.cbz").string());
  EXPECT_EQ(m->entries[1].replaced_by, std::nullopt);
  EXPECT_TRUE(m->entries[2].created);
  EXPECT_EQ(m->entries[2].backup, "");
}

// New ids count up from the highest record present, here ahead, so seven edits get ahead + 1 to
// ahead + 7. Five records stay, so the planted one and the first two of the new ones are pruned.
TEST_F(Store, IdsNeverRepeatAndPruningKeepsTheNewestFive) {
  const fs::path s = dir / "S";
  put(s / "v.cbz", "zip");
  // An id far ahead of the clock (a clock set back) still gets successors.
  const std::uint64_t ahead = 99999999999999ull;
  write_record(store, std::to_string(ahead), R"({"entries":[]})");
  // The epoch file and the notes folder do not have record names, so pruning must leave both where
  // they are.
  fx::write_file(store / "epoch", "7");
  fs::create_directories(store / "notes");
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(std::stoull(*record({{s / "v.cbz", true}}, {s / "v.cbz"})));
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], ahead + 1 + i);
  std::vector<std::string> expect{"epoch", "notes"};
  // Starts at 2 because ids[0] and ids[1] are the two new records that fell out of the newest
  // five.
  for (int i = 2; i < 7; ++i) expect.push_back(std::to_string(ids[i]));
  // The lists are compared element by element, so the expected names must be in sorted order too.
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(names_in(store), expect);
}

// The record cut off in the middle of a commit has the lowest id, yet it must outlive six later
// edits, since its backups may still be needed to roll back. It does not use up one of the five
// places either: five finished records and this one make six.
TEST_F(Store, PruningKeepsUnfinishedRecords) {
  const fs::path s = dir / "S";
  put(s / "v.cbz", "zip");
  write_record(store, "1", R"({"entries":[],"state":"committing","series_path":"/nowhere"})");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(record({{s / "v.cbz", true}}, {s / "v.cbz"}));
  EXPECT_TRUE(fs::exists(store / "1" / "manifest.json"));
  EXPECT_EQ(names_in(store).size(), 6u);
}

// Three of the five records are listed. Record 40 has no entries key and cannot be read, record 50
// is still prepared, and the notes folder is not a record.
TEST_F(Store, HistoryListsFinishedRecordsNewestFirst) {
  write_record(store, "10", R"({"title":"old","created":100,"entries":[]})");
  // The bare list form carries no time, title or series path. Its time falls back to the record's
  // number, 20, which puts it behind the two records with time 100.
  write_record(store, "20", R"([{"original":"/gone/away/v.cbz","zip":true,"backup":"x"}])");
  // No v.cbz is ever put in place here; the folder that should hold it exists, and that is enough
  // for the record to be available.
  write_record(store, "30",
               R"({"title":"same","created":100,"entries":[{"original":")" + (dir / "v.cbz").string() +
                   R"(","zip":true,"backup":"b"}]})");
  write_record(store, "40", R"({"title":"broken"})");
  write_record(store, "50", R"({"title":"busy","entries":[],"state":"prepared"})");
  fs::create_directories(store / "notes");
  Outcome out = run("page_edit_history", Json::object());
  ASSERT_TRUE(out.ok) << out.value;
  ASSERT_EQ(out.value.size(), 3u) << out.value;
  // Equal times keep the listing order; both are available (no entries, an existing folder).
  std::set<std::string> newest{out.value[0]["id"], out.value[1]["id"]};
  EXPECT_EQ(newest, (std::set<std::string>{"10", "30"}));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(out.value[i]["available"], true);
  const Json& old = out.value[2];
  EXPECT_EQ(old["id"], "20");
  EXPECT_EQ(old["created"], 20);
  EXPECT_EQ(old["title"], "");
  EXPECT_EQ(old["seriesPath"], "");
  EXPECT_EQ(old["available"], false);
  EXPECT_EQ(old["files"], 1);
  // No backup file was put in the record, so a size above 40 can come from the manifest's own
  // text.
  EXPECT_GT(old["bytes"].get<std::uint64_t>(), 40u);
}

// Ids that are not plain digits are refused by both commands with the same words. A well-formed id
// without a record gets a different answer from each: undo says the edit is gone, discard passes
// on the system's error.
TEST_F(Store, UndoIdsAndMissingRecords) {
  for (const char* id : {"", "12a", "-3"}) {
    EXPECT_EQ(run("undo_page_edit", {{"undoId", id}}), (Outcome{false, "Nothing to undo"}));
    EXPECT_EQ(run("discard_page_edit", {{"undoId", id}}), (Outcome{false, "Nothing to undo"}));
  }
  EXPECT_EQ(run("undo_page_edit", {{"undoId", "123"}}), (Outcome{false, std::string(kGone)}));
  EXPECT_EQ(run("discard_page_edit", {{"undoId", "123"}}), (Outcome{false, "No such file or directory (os error 2)"}));
  // A manifest that cannot be read stops an undo but not a discard, so a broken record can still
  // be cleared away. The failed undo must leave the folder there, or the discard after it would
  // have nothing to remove.
  write_record(store, "5", R"({"title":"no entries key"})");
  EXPECT_EQ(run("undo_page_edit", {{"undoId", "5"}}), (Outcome{false, std::string(kGone)}));
  EXPECT_EQ(run("discard_page_edit", {{"undoId", "5"}}), (Outcome{true, nullptr}));
  EXPECT_FALSE(fs::exists(store / "5"));
}

// The record an edit of a CBZ (with a created folder) leaves, written by hand in the stored format.
struct HandEdit {
  fs::path series, cbz, created;
  // The series tree as it was before the edit, against which an undo is compared as a whole.
  std::map<std::string, std::string> before;
};

// Leaves the series in its edited state with a finished record 42 in the store. The order matters:
// the snapshot and the backup copy are both taken before the archive is overwritten, otherwise
// they would hold the edited bytes.
HandEdit make_cbz_edit(const TempDir& dir, const fs::path& store) {
  HandEdit h{dir / "S", dir / "S" / "Vol 1.cbz", dir / "S" / "Extras"};
  put(h.cbz, "original cbz bytes");
  put(h.series / "Chapter 2" / "001.png", "untouched");
  h.before = tree(h.series);
  fs::create_directories(store / "42");
  fs::copy_file(h.cbz, store / "42" / "0");
  put(h.cbz, "edited cbz bytes");
  put(h.created / "0001.png", "new volume page");
  Json m{{"title", "Vol 1"},
         {"series_path", h.series.string()},
         {"created", 42},
         {"kept", 3},
         {"deleted", 1},
         {"entries",
          {{{"original", h.cbz.string()},
            {"zip", true},
            {"replaced_by", nullptr},
            {"created", false},
            {"backup", (store / "42" / "0").string()}},
           {{"original", h.created.string()},
            {"zip", false},
            {"replaced_by", nullptr},
            {"created", true},
            {"backup", ""}}}},
         {"unremap", {{0, 1, 0, 2}}},
         {"unchapter_map", {{1, 1}}}};
  fx::write_file(store / "42" / "manifest.json", m.dump());
  return h;
}

// The same undo is run twice. Without library roots it is refused and nothing on disk changes;
// with the temporary folder as root it goes through.
TEST_F(Store, UndoRestoresACbzAndRemovesWhatTheEditMade) {
  auto h = make_cbz_edit(dir, store);
  const auto edited = tree(h.series);
  // The reader address is built from the store's value, so it is taken now and compared after the
  // undo. If it stayed the same, a cached copy of the edited page could still be shown for it.
  const std::string url_before = reader_url(edits().value(), h.series.string(), 0, 0);

  set_library_roots(app, {});
  EXPECT_EQ(run("undo_page_edit", {{"undoId", "42"}}),
            (Outcome{false, "Refusing to edit pages outside your library: " + h.cbz.string()}));
  EXPECT_EQ(tree(h.series), edited);

  set_library_roots(app, {dir.path().string()});
  Outcome out = run("undo_page_edit", {{"undoId", "42"}});
  ASSERT_TRUE(out.ok) << out.value;
  // The answer returns the manifest's unremap and unchapter_map lists as remap and chapterMap.
  EXPECT_EQ(out.value,
            Json::parse(R"({"seriesPath":")" + h.series.string() + R"(","remap":[[0,1,0,2]],"chapterMap":[[1,1]]})"));
  EXPECT_EQ(tree(h.series), h.before);
  // A record is used up by its undo, so the same edit cannot be undone a second time.
  EXPECT_FALSE(fs::exists(store / "42"));
  EXPECT_NE(reader_url(edits().value(), h.series.string(), 0, 0), url_before);
}

// A record of an older version does not name the pages its edit wrote: what is not among the backups goes
// to the Trash, so a page that came after the edit can still be had back.
TEST_F(Store, UndoOfTheOlderFormRestoresAFolderExactly) {
  // Points the Trash into the temporary folder, where the last check looks for the page; otherwise
  // the test would fill the user's own Trash.
  testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
  const fs::path s = dir / "S", ch = s / "Chapter 1";
  put(ch / "001.png", "one");
  put(ch / "002.png", "two");
  put(ch / "info.txt", "kept");
  const auto before = tree(s);
  fs::create_directories(store / "7" / "0");
  for (auto n : {"001.png", "002.png"}) fs::copy_file(ch / n, store / "7" / "0" / n);
  // One change of each kind: 001.png deleted, 002.png overwritten, 003.png added. The undo must
  // copy the first two back and move the third away, while info.txt, which has no backup, stays as
  // it is.
  fs::remove(ch / "001.png");
  put(ch / "002.png", "rotated two");
  put(ch / "003.png", "added later");
  fx::write_file(
      store / "7" / "manifest.json",
      Json::array({{{"original", ch.string()}, {"zip", false}, {"backup", (store / "7" / "0").string()}}}).dump());
  Outcome out = run("undo_page_edit", {{"undoId", "7"}});
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value, Json::parse(R"({"seriesPath":"","remap":[],"chapterMap":[]})"));
  EXPECT_EQ(tree(s), before);
  EXPECT_EQ(fx::read_file(dir / "data" / "Trash" / "files" / "003.png"), "added later");
}

// Backups must be checked before the first change. If the check came during the work, the created
// Extras folder might already be removed when the missing archive backup was found. The record
// stays as well.
TEST_F(Store, UndoChangesNothingWhenABackupIsGone) {
  auto h = make_cbz_edit(dir, store);
  fs::remove(store / "42" / "0");
  const auto edited = tree(h.series);
  Outcome out = run("undo_page_edit", {{"undoId", "42"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, fmt::format("{}: the backup of {} is missing.", kGone, h.cbz.string()));
  EXPECT_EQ(tree(h.series), edited);
  EXPECT_TRUE(fs::exists(store / "42" / "manifest.json"));
}

TEST_F(Store, UndoRefusesPathsOutsideTheSeriesFolder) {
  auto h = make_cbz_edit(dir, store);
  put(dir / "Other" / "keep.png", "someone else's");
  auto m = *read_manifest(store / "42");
  // This entry is marked as created, so undoing it would remove the folder. Other lies beside the
  // series folder S, not inside it, and the whole undo is refused. The archive of the first entry
  // keeps its edited bytes, so no entry is restored before all paths have passed.
  m.entries[1].original = (dir / "Other").string();
  fx::write_file(store / "42" / "manifest.json", serialize_manifest(m));
  Outcome out = run("undo_page_edit", {{"undoId", "42"}});
  EXPECT_EQ(out, (Outcome{false, "Refusing to edit pages outside your library: " + (dir / "Other").string()}));
  EXPECT_TRUE(fs::exists(dir / "Other" / "keep.png"));
  EXPECT_EQ(fx::read_file(h.cbz), "edited cbz bytes");
}

TEST_F(Store, OpeningFinishesWhatAKillInterrupted) {
  auto h = make_cbz_edit(dir, store);
  // A commit that was cut off is rolled back, even before any library root is known.
  auto m = *read_manifest(store / "42");
  // Turns the finished record into one cut off while committing. The half-written file is listed
  // in temps, which is how the rollback knows to delete it along with restoring the archive and
  // removing Extras.
  m.state = std::string(kStateCommitting);
  m.temps = {(h.series / "Vol 1.cbz.part").string()};
  put(h.series / "Vol 1.cbz.part", "half written");
  fx::write_file(store / "42" / "manifest.json", serialize_manifest(m));
  // A prepared edit loses its temporary files; a record folder without a manifest goes.
  Manifest prepared;
  prepared.series_path = h.series.string();
  prepared.state = std::string(kStatePrepared);
  prepared.temps = {(h.series / "Chapter 2" / ".pagelin-edit-1.tmp").string()};
  write_record(store, "43", serialize_manifest(prepared));
  put(h.series / "Chapter 2" / ".pagelin-edit-1.tmp", "temp page");
  fs::create_directories(store / "44");
  fx::write_file(store / "44" / "0", "partial backup");

  // An undo by command is refused with no roots set, as shown earlier, so the recovery at opening
  // has to work without that check.
  set_library_roots(app, {});
  const auto epoch = edits().value();
  reopen_store();
  EXPECT_EQ(tree(h.series), h.before);
  // All three record folders are gone, leaving the epoch file. Its value must have grown, because
  // the pages on disk have changed again.
  EXPECT_EQ(names_in(store), std::vector<std::string>{"epoch"});
  EXPECT_GT(edits().value(), epoch);
}

}  // namespace
}  // namespace pln
