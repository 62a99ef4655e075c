// Kills and failures at every file operation of an edit or a cover change going through the store and of
// its undo: after a restart the library is the tree before or the tree after, byte for byte, with the
// record listed only where it belongs, the epoch moved on whenever the library changed, and no temporary
// file anywhere.
#include <gtest/gtest.h>

#include "file_op_shim.hpp"
#include "fixture.hpp"
#include "page_edit/apply.hpp"
#include "page_edit/covers.hpp"
#include "platform/durable_file.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {
namespace {

using namespace page_edit_test;
namespace fx = fixtures;
namespace shim = file_op_shim;
using Tree = std::map<std::string, std::string>;

// A library tree and the number of records the store lists beside it.
struct Side {
  Tree tree;
  std::size_t records = 0;
};

class FaultAtEveryOperation : public PageEditTest {
 protected:
  fs::path series() const { return dir / "S"; }
  fs::path cbz() const { return series() / "Vol 1.cbz"; }
  fs::path chapter() const { return series() / "Chapter 2"; }
  fs::path extras() const { return series() / "Extras"; }

  void make_library() {
    fs::remove_all(series());
    put(cbz(), "original cbz bytes");
    put(chapter() / "001.png", "page one");
    put(chapter() / "002.png", "page two");
    put(series() / "notes.txt", "untouched");
  }

  // The steps of an edit through the store: the record with its backups while the library is untouched
  // ("prepared", each temporary path listed before it is made), the new files beside their targets,
  // "committing", the renames and removals, a new epoch, then the finished record.
  Status edit() {
    const fs::path cbz_tmp = series() / ".Vol 1.cbz.edit.tmp", page_tmp = chapter() / ".002.png.edit.tmp";
    Manifest m;
    m.title = "Vol 1";
    m.series_path = series().string();
    m.created = 1;
    m.state = std::string(kStatePrepared);
    m.temps = {cbz_tmp.string(), page_tmp.string(), extras().string(), (extras() / "0001.png").string()};
    auto id =
        TRY(record_page_edit(edits(), {{cbz(), true}, {chapter(), false}}, {cbz(), chapter()}, {{extras(), false}}, m));
    const fs::path record = TRY(page_edit_dir(edits(), id));
    TRY(write_file_synced(cbz_tmp, "edited cbz bytes"));
    TRY(write_file_synced(page_tmp, "page two, rotated"));
    TRY(make_folder_synced(extras()));
    TRY(write_file_synced(extras() / "0001.png", "a new volume's page"));
    auto committing = read_manifest(record);
    if (!committing) return fail("manifest unreadable");
    committing->state = std::string(kStateCommitting);
    TRY(write_manifest(edits(), record, *committing));
    TRY(rename_synced(cbz_tmp, cbz()));
    TRY(rename_synced(page_tmp, chapter() / "002.png"));
    TRY(remove_file_synced(chapter() / "001.png"));
    TRY(bump_page_edit_epoch(edits()));
    committing->state.reset();
    committing->temps.clear();
    return write_manifest(edits(), record, *committing);
  }

  Status undo_the_edit() {
    auto history = TRY(page_edit_history(edits()));
    if (history.size() != 1) return fail("no record to undo");
    TRY(undo_page_edit(edits(), history[0].id, {fs::canonical(dir.path())}));
    return {};
  }

  std::uint64_t epoch_file() const {
    std::error_code ec;
    return fs::exists(store / "epoch", ec) ? parse_epoch_text(fx::read_file(store / "epoch")) : 0;
  }

  // What the program does when it starts again: the epoch from its file, then the store opened.
  // A start also sweeps the folders where temporaries were recorded: one made before any record named it
  // goes there.
  void restart() {
    reopen_store();
    edits().temps().sweep();
  }

  static Tree without_temps(Tree t) {
    std::erase_if(t, [](const auto& e) {
      const fs::path p(e.first);
      return p.extension() == ".tmp" || p.extension() == ".part";
    });
    return t;
  }

  // Files a kill or failure may leave behind: temporary files anywhere, record folders without a record.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const fs::path& root : {dir.path(), data.path()})
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".tmp" || e.path().extension() == ".part") out.push_back(e.path().string());
    std::error_code ec;
    if (fs::exists(store, ec))
      for (const auto& name : names_in(store))
        if (fs::is_directory(store / name) && !fs::exists(store / name / "manifest.json"))
          out.push_back((store / name).string());
    return out;
  }

  // Runs `work` with the fault at operation 1, 2, … until it gets to the end before the fault, each time
  // from `setup`, and checks what a restart leaves.
  void at_every_operation(shim::Fault fault, const std::function<void()>& setup, const std::function<Status()>& work,
                          const Side& before, const Side& after, bool undone_at_once = false) {
    for (std::uint64_t k = 1;; ++k) {
      store = fresh_store();
      setup();
      const std::uint64_t epoch0 = edits().value();
      const shim::Ended ended = shim::run_armed(k, fault, work);
      ASSERT_NE(ended, shim::Ended::Broken) << "operation " << k;
      const Tree at_fault = tree(series());
      // A change that failed has already put the library back, before any restart.
      if (undone_at_once && ended == shim::Ended::Failed) {
        EXPECT_EQ(at_fault, before.tree) << "operation " << k << ": a failed change was not undone at once";
      }
      const std::uint64_t epoch_at_fault = epoch_file();
      restart();
      const std::string what = fmt::format("{} at operation {}", fault == shim::Fault::Kill ? "kill" : "ENOSPC", k);
      const Tree now = tree(series());
      auto history = page_edit_history(edits());
      ASSERT_TRUE(history) << what;
      if (now == after.tree) {
        EXPECT_EQ(history->size(), after.records) << what;
        EXPECT_GT(edits().value(), epoch0) << what << ": the library changed under the same page addresses";
      } else {
        ASSERT_EQ(now, before.tree) << what;
        EXPECT_EQ(history->size(), before.records) << what;
        EXPECT_NE(ended, shim::Ended::Succeeded) << what << ": a failure reported as success";
      }
      // Our temporaries are never pages: a start that only sweeps one changes no page.
      if (without_temps(now) != without_temps(at_fault))
        EXPECT_GT(edits().value(), epoch_at_fault) << what << ": the restart changed pages";
      EXPECT_EQ(leftovers(), std::vector<std::string>{}) << what;
      if (ended == shim::Ended::NotReached) break;
    }
  }

  // A change made on the library `make` makes, and its undo, each with the fault at every operation.
  void change_and_undo(shim::Fault fault, const std::function<void()>& make, const std::function<Status()>& change) {
    make();
    const Side original{tree(series()), 0};
    auto changed = change();
    ASSERT_TRUE(changed) << changed.error();
    const Side edited{tree(series()), 1};
    ASSERT_NE(original.tree, edited.tree);
    at_every_operation(fault, make, change, original, edited, undone_at_once);
    at_every_operation(
        fault,
        [&] {
          make();
          ASSERT_TRUE(change());
        },
        [&] { return undo_the_edit(); }, edited, original);
  }

  bool undone_at_once = false;  // the change rolls itself back when it fails (not the store-level edit)

  void edit_and_undo(shim::Fault fault) {
    change_and_undo(
        fault, [&] { make_library(); }, [&] { return edit(); });
  }
};

// A real save over two CBZ chapters: ComicInfo rewritten, pages swapped, one deleted, one turned.
class ApplyFaults : public FaultAtEveryOperation {
 protected:
  ApplyFaults() { undone_at_once = true; }
  void make_real_library() {
    fs::remove_all(series());
    put(series() / "Chapter 1.cbz", fx::make_zip({{"ComicInfo.xml", "<ComicInfo><PageCount>3</PageCount></ComicInfo>"},
                                                  {"p1.png", fx::make_png(8, 8, 1)},
                                                  {"p2.png", fx::make_png(8, 8, 2), fx::Stored},
                                                  {"p3.png", fx::make_png(8, 8, 3)}})
                                        .bytes);
    put(series() / "Chapter 2.cbz",
        fx::make_zip({{"q1.png", fx::make_png(8, 8, 4)}, {"q2.png", fx::make_png(8, 8, 5)}}).bytes);
    put(series() / "notes.txt", "untouched");
  }
  // Saves the series' pages (all its units) as `keep` says, given how many pages it has now.
  Status save_with(const std::function<std::optional<std::vector<PageEditKeep>>(std::size_t pages)>& keep) {
    std::vector<std::uint64_t> all;
    for (const auto& u : TRY(list_edit_units(edits().value(), series().string())))
      all.insert(all.end(), u.indices.begin(), u.indices.end());
    std::sort(all.begin(), all.end());
    auto info = TRY(edit_unit_info(archives(), edits().value(), series().string(), all));
    auto kept = keep(info.pages.size());
    if (!kept) return fail(fmt::format("{} pages listed", info.pages.size()));
    ApplyRequest req{series().string(), all, info.sig, std::move(*kept), "S"};
    TRY(apply_page_edits(edits(), archives(), req, {fs::canonical(dir.path())}, {}));
    return {};
  }
  // Two pages swapped, the third deleted, the second chapter's last turned.
  Status save() {
    return save_with([](std::size_t pages) -> std::optional<std::vector<PageEditKeep>> {
      if (pages != 5) return std::nullopt;
      return std::vector<PageEditKeep>{{1}, {0}, {3}, {4, 90}};
    });
  }
  // A second edit of the edited series: its first page turned.
  Status turn_first() {
    return save_with([](std::size_t pages) -> std::optional<std::vector<PageEditKeep>> {
      std::vector<PageEditKeep> keep;
      for (std::uint64_t i = 0; i < pages; ++i) keep.push_back({i, i == 0 ? 180 : 0});
      return keep;
    });
  }
  void save_and_undo(shim::Fault fault) {
    change_and_undo(
        fault, [&] { make_real_library(); }, [&] { return save(); });
  }
};

// A cover put into a CBZ in place of the one it had.
class CoverFaults : public FaultAtEveryOperation {
 protected:
  CoverFaults() { undone_at_once = true; }
  void make_cover_library() {
    fs::remove_all(series());
    put(series() / "Vol 1.cbz", fx::make_zip({{"ComicInfo.xml", "<ComicInfo><PageCount>2</PageCount></ComicInfo>"},
                                              {"cover.jpg", fx::make_png(8, 8, 1)},
                                              {"p1.png", fx::make_png(8, 8, 2), fx::Stored}})
                                    .bytes);
    put(series() / "notes.txt", "untouched");
  }
  Status cover() {
    CoverRequest req{series().string(), {0}, fx::make_png(6, 6, 3), "custom", "Vol 1"};
    TRY(put_volume_cover(edits(), archives(), req, {fs::canonical(dir.path())}));
    return {};
  }
};

TEST_F(ApplyFaults, Kill) { save_and_undo(shim::Fault::Kill); }

TEST_F(ApplyFaults, NoSpace) { save_and_undo(shim::Fault::NoSpace); }

// Two edits of one series with a failed one between them: the failed edit is gone at once, so the edit
// made after it survives the next start, and the history lists the two that were made.
TEST_F(ApplyFaults, AFailedEditBetweenTwoLeavesTheOthersStanding) {
  for (std::uint64_t k = 1;; ++k) {
    store = fresh_store();
    make_real_library();
    ASSERT_TRUE(save());
    const Tree first = tree(series());
    const shim::Ended ended = shim::run_armed(k, shim::Fault::NoSpace, [&] { return turn_first(); });
    ASSERT_NE(ended, shim::Ended::Broken) << "operation " << k;
    if (ended == shim::Ended::NotReached) break;
    if (ended != shim::Ended::Failed) continue;
    EXPECT_EQ(tree(series()), first) << "operation " << k << ": the failed edit was not undone at once";
    ASSERT_TRUE(turn_first()) << "operation " << k;
    const Tree second = tree(series());
    restart();
    EXPECT_EQ(tree(series()), second) << "operation " << k << ": the restart undid a later edit";
    EXPECT_EQ(page_edit_history(edits())->size(), 2u) << "operation " << k;
  }
}

TEST_F(CoverFaults, Kill) {
  change_and_undo(
      shim::Fault::Kill, [&] { make_cover_library(); }, [&] { return cover(); });
}

TEST_F(CoverFaults, NoSpace) {
  change_and_undo(
      shim::Fault::NoSpace, [&] { make_cover_library(); }, [&] { return cover(); });
}

TEST_F(FaultAtEveryOperation, Kill) { edit_and_undo(shim::Fault::Kill); }

TEST_F(FaultAtEveryOperation, NoSpace) { edit_and_undo(shim::Fault::NoSpace); }

}  // namespace
}  // namespace pln
