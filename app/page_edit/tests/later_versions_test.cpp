// Versions of the user's files that another program (a sync tool, a download, the user) puts in place
// while an edit, a cover or an undo runs, or after an edit: they are never overwritten or removed.
#include <gtest/gtest.h>

#include "archive/zip_archive.hpp"
#include "file_op_shim.hpp"
#include "fixture.hpp"
#include "page_edit/store.hpp"

namespace pln {
namespace {

using namespace page_edit_test;
namespace fx = fixtures;

class LaterVersions : public PageEditTest {
 public:
  fs::path series() const { return dir / "S"; }
  fs::path cbz() const { return series() / "Vol 1.cbz"; }
  ~LaterVersions() override {
    file_op_shim::before_rename_to("", nullptr);
    file_op_shim::before_create("", nullptr);
  }

  Outcome save(const Json& keep) { return save_in(series(), keep); }
  Outcome save_in(const fs::path& folder, const Json& keep) {
    Outcome info = run("page_edit_info", {{"path", folder.string()}, {"indices", {0}}});
    EXPECT_TRUE(info.ok) << info.value;
    return run("apply_page_edits", {{"path", folder.string()},
                                    {"indices", {0}},
                                    {"sig", info.value.value("sig", "")},
                                    {"keep", keep},
                                    {"title", "T"}});
  }
  Outcome set_cover() {
    put(dir / "picked" / "cover.png", fx::make_png(20, 30, 9));
    return run("set_volume_cover", {{"path", series().string()},
                                    {"indices", {0}},
                                    {"file", (dir / "picked" / "cover.png").string()},
                                    {"title", "Vol 1"}});
  }
  // Another program's version of the volume, renamed into place as a sync tool does.
  void put_theirs() {
    put(dir / "theirs.new", theirs);
    fs::rename(dir / "theirs.new", cbz());
  }
  // Our temporaries and copies beside the library's files.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(series()))
      if (e.path().extension() == ".tmp" || e.path().extension() == ".part") out.push_back(e.path().string());
    return out;
  }

  const std::string theirs = fx::make_zip({{"theirs.png", fx::make_png(9, 9, 9)}}).bytes;
  const std::string changed = "Vol 1.cbz changed on disk meanwhile, so it was left as it is";
};

struct Writer {
  const char* name;
  std::function<Outcome(LaterVersions&)> run;
};

// Their version arrives after our name check, just before our rename: the writer refuses, theirs stays,
// nothing of ours is left behind and no edit is recorded.
TEST_F(LaterVersions, AVersionPutInPlaceJustBeforeOursIsKept) {
  const Writer writers[] = {
      {"page edit", [](LaterVersions& t) { return t.save(Json::parse(R"([{"id":1},{"id":0}])")); }},
      {"cover", [](LaterVersions& t) { return t.set_cover(); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    fs::remove_all(series());
    put(cbz(), fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)}, {"p2.png", fx::make_png(8, 8, 2)}}).bytes);
    file_op_shim::before_rename_to("Vol 1.cbz", [this] { put_theirs(); });
    const Outcome out = w.run(*this);
    EXPECT_EQ(out, (Outcome{false, changed}));
    EXPECT_EQ(fx::read_file(cbz()), theirs);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(page_edit_history(edits()).value().size(), 0u);
  }
}

// The series folder swapped for a link out of the library after the check, just before the new volume
// is made: the cover goes into the folder that was checked, never into the link's target.
TEST_F(LaterVersions, ACoverIsWrittenInTheFolderThatWasChecked) {
  put(cbz(), fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)}, {"p2.png", fx::make_png(8, 8, 2)}}).bytes);
  const std::string original = fx::read_file(cbz());
  put(dir / "elsewhere" / "Vol 1.cbz", theirs);
  const fs::path moved = dir / "S (moved)";
  file_op_shim::before_create(".Vol 1.cbz.pagelin-", [&] {
    fs::rename(series(), moved);
    fs::create_directory_symlink(dir / "elsewhere", series());
  });
  const Outcome out = set_cover();
  file_op_shim::before_create("", nullptr);
  EXPECT_EQ(fx::read_file(dir / "elsewhere" / "Vol 1.cbz"), theirs) << out.value;
  EXPECT_EQ(names_in(dir / "elsewhere"), std::vector<std::string>{"Vol 1.cbz"});
  auto now = ZipArchive::open(moved / "Vol 1.cbz").value();
  EXPECT_EQ(now.name(0), "!0000_cover_custom.png");
  EXPECT_EQ(names_in(moved), std::vector<std::string>{"Vol 1.cbz"});
  // The record kept the volume that was read.
  fs::remove(series());
  fs::rename(moved, series());
  const auto history = page_edit_history(edits()).value();
  ASSERT_EQ(history.size(), 1u);
  ASSERT_TRUE(run("undo_page_edit", {{"undoId", history[0].id}}).ok);
  EXPECT_EQ(fx::read_file(cbz()), original);
}

// The series folder swapped for a link out of the library between the check and the writes: an edit and
// an undo, of a chapter folder and of a volume, go on in the folder that was checked (moved, still in the
// library) and leave the link's target as it was.
TEST_F(LaterVersions, EditsAndUndosActInTheFolderThatWasChecked) {
  struct Case {
    const char* name;
    bool folder;  // a chapter folder's pages, else a volume's
    bool undo;    // the swap comes in the undo of an edit, else in the edit
    bool create;  // the swap waits for a file made, else for a rename
    std::string prefix;
  };
  const Case cases[] = {
      {"edit of a folder", true, false, false, ".pagelin-edit-"},
      {"edit of a folder, as it is backed up", true, false, true, "001.png"},
      {"edit of a volume", false, false, false, "Vol 1.cbz"},
      {"undo in a folder", true, true, true, ".001.png.pagelin-undo-"},
      {"undo of a volume", false, true, true, ".Vol 1.cbz.pagelin-undo-"},
  };
  TempDir outside;
  for (int i = 1; i <= 3; ++i) put(outside / "Chapter 1" / fmt::format("00{}.png", i), fx::make_png(9, 9, i));
  put(outside / "Vol 1.cbz", theirs);
  const auto untouched = tree(outside.path());
  const Json keep = Json::parse(R"([{"id":2},{"id":0}])");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A series of its own each: listings are cached by the folder's entries and second.
    const fs::path series = dir / c.name, moved = dir / fmt::format("{} (moved)", c.name);
    auto fill = [&] {
      fs::remove_all(series);
      if (c.folder)
        for (int i = 1; i <= 3; ++i) put(series / "Chapter 1" / fmt::format("00{}.png", i), fx::make_png(8, 8, i));
      else
        put(series / "Vol 1.cbz", fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)},
                                                {"p2.png", fx::make_png(8, 8, 2)},
                                                {"p3.png", fx::make_png(8, 8, 3)}})
                                      .bytes);
      return tree(series);
    };
    // What the same edit makes with nothing swapped.
    fill();
    ASSERT_TRUE(save_in(series, keep).ok);
    const auto edited = tree(series);
    const auto original = fill();

    Outcome edit;
    if (c.undo) {
      edit = save_in(series, keep);
      ASSERT_TRUE(edit.ok) << edit.value;
    }
    auto swap = [&] {
      fs::rename(series, moved);
      fs::create_directory_symlink(outside.path(), series);
    };
    if (c.create)
      file_op_shim::before_create(c.prefix, swap);
    else
      file_op_shim::before_rename_starting(c.prefix, swap);
    const Outcome out = c.undo ? run("undo_page_edit", {{"undoId", edit.value["undoId"]}}) : save_in(series, keep);
    file_op_shim::before_create("", nullptr);
    file_op_shim::before_rename_to("", nullptr);
    ASSERT_TRUE(fs::is_symlink(series)) << "the swap never came";
    EXPECT_TRUE(out.ok) << out.value;
    EXPECT_EQ(tree(outside.path()), untouched);
    EXPECT_EQ(tree(moved), c.undo ? original : edited);
    if (c.undo) continue;
    // The edit's record holds the pages the library had.
    fs::remove(series);
    fs::rename(moved, series);
    const Outcome undo = run("undo_page_edit", {{"undoId", out.value["undoId"]}});
    ASSERT_TRUE(undo.ok) << undo.value;
    EXPECT_EQ(tree(series), original);
  }
}

// The undo puts the backup back only over the version the edit wrote: a version that came since, before
// the undo or while it runs, stays, and so does the record, listed as before: a second try says what is in
// the way, and once the user has moved their version away the undo goes through.
TEST_F(LaterVersions, UndoNeverReplacesALaterVersion) {
  struct Case {
    const char* name;
    bool during;  // arrives while the undo runs, else before it
    std::string answer;
  };
  const Case cases[] = {
      {"before the undo", false, fmt::format("{}: {}.", kGone, changed)},
      {"during the undo", true, changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(series());
    put(cbz(), fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)}, {"p2.png", fx::make_png(8, 8, 2)}}).bytes);
    const std::string original = fx::read_file(cbz());
    const Outcome edit = save(Json::parse(R"([{"id":1},{"id":0}])"));
    ASSERT_TRUE(edit.ok) << edit.value;
    if (c.during)
      file_op_shim::before_rename_to("Vol 1.cbz", [this] { put_theirs(); });
    else
      put_theirs();
    const Outcome undo = run("undo_page_edit", {{"undoId", edit.value["undoId"]}});
    EXPECT_EQ(undo, (Outcome{false, c.answer}));
    EXPECT_EQ(fx::read_file(cbz()), theirs);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    const auto history = page_edit_history(edits()).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, edit.value["undoId"].get<std::string>());
    EXPECT_EQ(run("undo_page_edit", {{"undoId", edit.value["undoId"]}}),
              (Outcome{false, fmt::format("{}: {}.", kGone, changed)}));
    EXPECT_EQ(fx::read_file(cbz()), theirs);

    fs::rename(cbz(), dir / "theirs.cbz");
    ASSERT_TRUE(run("undo_page_edit", {{"undoId", edit.value["undoId"]}}).ok);
    EXPECT_EQ(fx::read_file(cbz()), original);
    EXPECT_EQ(page_edit_history(edits()).value().size(), 0u);
  }
}

// An undo of a chapter folder's edit puts the old pages back and takes out only the pages the edit wrote:
// one that arrived after the edit (a download finishing the chapter) stays.
TEST_F(LaterVersions, UndoOfAFolderKeepsPagesThatArrivedAfterTheEdit) {
  const fs::path ch = series() / "Chapter 1";
  for (int i = 1; i <= 3; ++i) put(ch / fmt::format("00{}.png", i), fx::make_png(8, 8, i));
  const auto original = tree(series());
  const Outcome edit = save(Json::parse(R"([{"id":2},{"id":0}])"));
  ASSERT_TRUE(edit.ok) << edit.value;
  put(ch / "004.png", fx::make_png(8, 8, 4));
  put(ch / "010.png", fx::make_png(8, 8, 10));
  const Outcome undo = run("undo_page_edit", {{"undoId", edit.value["undoId"]}});
  ASSERT_TRUE(undo.ok) << undo.value;
  auto expected = original;
  expected["Chapter 1/004.png"] = fx::make_png(8, 8, 4);
  expected["Chapter 1/010.png"] = fx::make_png(8, 8, 10);
  EXPECT_EQ(tree(series()), expected);
}

}  // namespace
}  // namespace pln
