// Every command that deletes, moves, renames, copies into or rewrites files, against a library it must not
// leave: a path outside the roots, "/", a relative path or the home folder given as a root, and a link out
// of the library are refused with the command's own sentence, and nothing anywhere changes. Then the
// commands that act on what they checked run again and again while a folder of the library and a link out
// of it trade places: nothing outside the library ever changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "archive/archive_cache.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "library/commands.hpp"
#include "library/library_guard.hpp"
#include "library/library_watcher.hpp"
#include "optimize/commands.hpp"
#include "optimize/dedup_delete.hpp"
#include "organize/commands.hpp"
#include "organize/flow_file_ops.hpp"
#include "organize/organize_tools.hpp"
#include "page_edit/store.hpp"
#include "platform/testing/scoped_env.hpp"
#include "platform/unique_fd.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

// The refusal that the flow_ commands share, compared word for word. It says that the folder is
// outside the library.
const std::string kOutside = "La carpeta está fuera de tu biblioteca.";

using fixtures::write_file;

// Every entry below `base` (the trash aside) with its kind and content, in order: equal snapshots are
// equal trees.
std::vector<std::string> snapshot(const fs::path& base) {
  std::vector<std::string> seen;
  // The iterator does not enter linked folders by default, so a link is recorded by its target and
  // the tree behind it is seen only under its real path.
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(base).string();
    // Matches only `data` directly below `base`, where the fixture points XDG_DATA_HOME.
    if (rel == "data") {
      it.disable_recursion_pending();
      continue;
    }
    // Must come before the folder test, because is_directory() follows links and would record a
    // link to a folder as a plain folder.
    if (it->is_symlink())
      seen.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      seen.push_back(rel + "/");
    else
      seen.push_back(rel + " = " + fixtures::read_file(it->path()));
  }
  // Directory order is unspecified, so without sorting two equal trees could compare as different.
  std::sort(seen.begin(), seen.end());
  return seen;
}

const std::string kPage = fixtures::make_png(8, 8, 1);

// Two chapters of one page, a volume beside a note (so its folder never empties) and a metadata file.
void make_series(const fs::path& s) {
  write_file(s / "Chapter 1" / "001.png", kPage);
  write_file(s / "Chapter 2" / "001.png", fixtures::make_png(8, 8, 2));
  write_file(s / "volumes cbz" / "Series v01.cbz", fixtures::make_zip({{"001.png", kPage}}).bytes);
  write_file(s / "volumes cbz" / "note.txt", "keep");
  write_file(s / "metadata.json", "{}");
}

// For a refused command `value` holds the refusal sentence itself.
struct Outcome {
  bool ok = false;
  Json value;
};

class DestructiveGuard : public ::testing::Test {
 protected:
  DestructiveGuard() {
    // The same series exists in all three places, so a scenario's path always leads to real files
    // and a refusal cannot come from a missing folder.
    for (const auto& s : {lib / "Series", outside / "Series", home / "Series"}) make_series(s);
    fs::create_directory_symlink(outside, lib / "Escape");
    app.manage<LibraryWatcher>("LibraryWatcher");
    // The store is handed this epoch when it is created, so the epoch has to be registered first.
    auto& epoch = app.manage<PageEditEpoch>("PageEditEpoch").unlocked();
    app.manage<PageEditStore>("PageEditStore", epoch, TempLedger{});
    manage_archive_cache(app);
    register_organize_commands(app.commands());
    register_optimize_commands(app.commands());
    register_scan_commands(app.commands());
  }

  // Blocks until the command resolves, on whichever thread that happens. The resolver refers to
  // the local promise, which stays alive because get() waits for the answer; a command that never
  // answered would hang the test.
  Outcome call(std::string_view name, const Json& args) {
    std::promise<Outcome> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
    return done.get();
  }

  fixtures::TempDir tmp;
  // Made canonical so that a temporary folder reached through a link does not change the paths
  // that the refusals quote. The members below depend on this order: the folders come from `base`,
  // and both environment variables are set before `app` is built.
  fs::path base = fs::canonical(tmp.path());
  fs::path lib = base / "lib", outside = base / "outside", home = base / "home";
  testing::ScopedEnv home_env{"HOME", home.string()};
  testing::ScopedEnv data_env{"XDG_DATA_HOME", (base / "data").string()};
  NullEmitter events;
  App app{events, Folders{}};
};

TEST_F(DestructiveGuard, EveryCommandRefusesWhatLiesOutsideTheLibraryAndTouchesNothing) {
  // `roots_known` is false where the root itself is unacceptable. The series then lies below the
  // named root and is refused all the same.
  struct Scenario {
    const char* what;
    std::vector<std::string> roots;
    fs::path series;
    bool roots_known;
  } scenarios[] = {
      {"a path outside the roots", {lib.string()}, outside / "Series", true},
      {"a link out of the library", {lib.string()}, lib / "Escape" / "Series", true},
      {"\"/\" as a root", {"/"}, lib / "Series", false},
      {"a relative root", {"lib"}, lib / "Series", false},
      {"the home folder as a root", {home.string()}, home / "Series", false},
  };
  const auto write_refusal = [](const fs::path& s) { return "Refusing to write outside your library: " + s.string(); };
  const auto spanish = [](const fs::path&) { return kOutside; };
  // `args` builds the call for a scenario's series, and `refusal` the exact sentence expected
  // back.
  struct Command {
    const char* name;
    std::function<Json(const fs::path& series, const Scenario&)> args;
    std::function<std::string(const fs::path& series, bool roots_known)> refusal;
  };
  const Command commands[] = {
      {"undo_organize",
       [](const fs::path& s, const Scenario&) {
         return Json{{"path", s.string()}, {"files", {(s / "volumes cbz" / "Series v01.cbz").string()}}};
       },
       [](const fs::path& s, bool) { return "Refusing to delete a file outside your library: " + s.string(); }},
      {"delete_series",
       [](const fs::path& s, const Scenario& sc) {
         // This command receives the roots in its arguments as well, so the scenario's roots go in
         // here besides being set on the app.
         return Json{{"libraryRoots", sc.roots}, {"paths", {s.string()}}};
       },
       [](const fs::path& s, bool known) {
         // With no acceptable root left, the command fails on the library folder before it judges
         // the path.
         return known ? "Refusing to delete a folder outside your library: " + s.string()
                      : std::string("Library folder not found.");
       }},
      {"flow_rename_path",
       [](const fs::path& s, const Scenario&) {
         return Json{{"path", s.string()}, {"newName", "R"}};
       },
       [&](const fs::path& s, bool) { return spanish(s); }},
      {"flow_move_path",
       [&](const fs::path& s, const Scenario&) {
         return Json{{"path", s.string()}, {"destDir", (lib / "Moved").string()}};
       },
       [&](const fs::path& s, bool) { return spanish(s); }},
      {"flow_move_path",  // into the place the scenario names
       [&](const fs::path& s, const Scenario&) {
         // Here the source is the library's own series and the scenario supplies the destination,
         // for example outside/Moved or lib/Escape/Moved, so the check on the target is tested
         // too.
         return Json{{"path", (lib / "Series").string()}, {"destDir", (s.parent_path() / "Moved").string()}};
       },
       [&](const fs::path& s, bool) { return spanish(s); }},
      {"flow_copy_path",
       [&](const fs::path& s, const Scenario&) {
         return Json{{"path", s.string()}, {"destDir", (lib / "Copies").string()}};
       },
       [&](const fs::path& s, bool) { return spanish(s); }},
      {"flow_copy_path",  // into the place the scenario names
       [&](const fs::path& s, const Scenario&) {
         return Json{{"path", (lib / "Series").string()}, {"destDir", (s.parent_path() / "Copies").string()}};
       },
       [&](const fs::path& s, bool) { return spanish(s); }},
      {"flow_write_metadata",
       [](const fs::path& s, const Scenario&) {
         return Json{{"seriesPath", s.string()}, {"jsonText", "{\"a\":1}"}};
       },
       [&](const fs::path& s, bool) { return spanish(s); }},
      {"organize_series",
       [](const fs::path& s, const Scenario&) {
         return Json{{"path", s.string()}, {"perVolume", 1}, {"format", "cbz"}};
       },
       [&](const fs::path& s, bool) { return write_refusal(s); }},
      {"organize_by_plan",
       [](const fs::path& s, const Scenario&) {
         return Json{
             {"path", s.string()}, {"plan", Json::array({Json{{"n", 1}, {"chapters", {1, 2}}}})}, {"format", "epub"}};
       },
       [&](const fs::path& s, bool) { return write_refusal(s); }},
      {"optimize_images",
       [](const fs::path& s, const Scenario&) {
         return Json{{"path", s.string()}, {"format", "webp"}, {"maxWidth", 64},
                     {"maxHeight", 64},    {"quality", 80},    {"threads", 1}};
       },
       [&](const fs::path& s, bool) { return write_refusal(s); }},
  };
  // Taken once for all scenarios: every call is compared with the untouched tree, so a stray
  // change cannot become part of a later baseline.
  const auto before = snapshot(base);
  for (const auto& sc : scenarios) {
    set_library_roots(app, sc.roots);
    for (const auto& c : commands) {
      const auto out = call(c.name, c.args(sc.series, sc));
      EXPECT_FALSE(out.ok) << c.name << ", " << sc.what;
      EXPECT_EQ(out.value, c.refusal(sc.series, sc.roots_known)) << c.name << ", " << sc.what;
      EXPECT_EQ(snapshot(base), before) << c.name << ", " << sc.what;
    }
  }
}

// The real folder `lib/Shelf` and the link `lib/Shelf link` (to a copy of it outside the library) trade
// places again and again on a thread of their own, until stopped.
class Swapper {
 public:
  Swapper(fs::path folder, fs::path link) : folder_(std::move(folder)), link_(std::move(link)) {
    // Started in the constructor's body, when the stop flag and the swap state are already
    // initialised.
    thread_ = std::thread([this] {
      // The limit ends the loop even if nobody stops it. RENAME_EXCHANGE swaps both names in one
      // atomic step, so neither is ever missing, and only a successful swap flips the state.
      for (std::uint64_t n = 0; !stop_.load() && n < 50'000'000; ++n)
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) swapped_ ^= true;
    });
  }
  // Joins before reading swapped_, which has no lock of its own. After an odd number of swaps one
  // more exchange puts the real folder back under its name, so the checks that follow see the
  // usual layout.
  ~Swapper() {
    stop_.store(true);
    thread_.join();
    if (swapped_) ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
  }

 private:
  fs::path folder_, link_;
  std::atomic<bool> stop_{false};
  bool swapped_ = false;  // the thread's own until it is joined
  std::thread thread_;
};

TEST_F(DestructiveGuard, ActsOnlyOnWhatItCheckedWhileAFolderAndALinkTradePlaces) {
  const fs::path shelf = lib / "Shelf", series = shelf / "Series";
  const std::string two_pages = fixtures::make_zip({{"001.png", kPage}, {"002.png", kPage}}).bytes;
  // The copy outside matches the real shelf file for file. A command that followed the link would
  // therefore find everything it expects and succeed, and only the outside snapshot would give it
  // away.
  for (const auto& s : {series, outside / "Shelf" / "Series"}) {
    make_series(s);
    write_file(s / "Chapter 3.cbz", two_pages);
  }
  // The originals that an archive's rewrite keeps, where the library's undo finds them.
  open_page_edit_store(page_edit_store(app), base / "data" / "local");
  fs::create_directory_symlink(outside / "Shelf", lib / "Shelf link");
  // Taken after the outside copy is complete and before any swapping starts.
  const auto outside_before = snapshot(outside);
  const std::vector<fs::path> roots{lib};
  // The real shelf as a descriptor, to put things back wherever its name is at the moment.
  UniqueFd real(::open(shelf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(real);
  const auto restore_file = [&](const std::string& rel, const std::string& bytes) {
    // O_EXCL creates the file only if it is absent, so one that is still there is left as it is.
    // The path is resolved from the shelf's descriptor and so cannot lead through the link.
    UniqueFd fd(::openat(real.get(), rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) {
      ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
  };
  // Takes the place of the trash and really removes the file, by name within the folder descriptor
  // that the caller holds, so a swap of the path above cannot redirect it.
  const auto unlink_trash = [](const HeldEntry& held) -> Status {
    if (::unlinkat(held.folder_descriptor(), held.name().c_str(), 0) != 0) return fail("gone");
    return {};
  };
  const FlowPlace place{roots, {}};
  // Always answers EXDEV, the error a rename gives between file systems, to drive the move down
  // its other route on a single disk.
  const FlowPlace other_disk{
      roots, [](const fs::path&, const fs::path&) { return std::error_code(EXDEV, std::system_category()); }};
  // Relative to the shelf, so the same strings serve for the paths given to the commands and for
  // restoring through the descriptor.
  const std::string volume = "Series/volumes cbz/Series v01.cbz", page = "Series/Chapter 1/001.png";
  const std::string volume_bytes = fixtures::read_file(series / "volumes cbz" / "Series v01.cbz");

  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"flow_rename_path",
       [&] {
         // A refusal is a normal outcome whenever the link holds the name at that moment. Only a
         // success is undone, so that the next round finds the series again.
         if (flow_rename_path(place, series.string(), "Renamed"))
           ::renameat(real.get(), "Renamed", real.get(), "Series");
       }},
      {"flow_move_path",
       [&] {
         // Dest lies directly in the library and is not part of the swapping, so its plain path
         // can be used; the way back into the shelf still goes through the descriptor.
         if (flow_move_path(place, series.string(), (lib / "Dest").string()))
           ::renameat(AT_FDCWD, (lib / "Dest" / "Series").c_str(), real.get(), "Series");
       }},
      {"flow_move_path across file systems",
       [&] {
         if (flow_move_path(other_disk, series.string(), (lib / "Dest").string()))
           ::renameat(AT_FDCWD, (lib / "Dest" / "Series").c_str(), real.get(), "Series");
       }},
      {"undo_organize",
       [&] {
         if (undo_organize(roots, series, {(shelf / volume).string()}, unlink_trash))
           restore_file(volume, volume_bytes);
       }},
      {"delete_duplicate_pages",
       [&] {
         if (delete_duplicate_pages(page_edit_store(app),
                                    {{(series / "Chapter 1").string(), (shelf / page).string(), false}}, roots,
                                    unlink_trash)
                 .deleted)
           restore_file(page, kPage);
       }},
      {"delete_duplicate_pages in an archive",
       [&] {
         // Inside an archive the page is named by its entry and the last field is true, while a
         // loose page is given by its full path with false.
         if (delete_duplicate_pages(page_edit_store(app), {{(series / "Chapter 3.cbz").string(), "002.png", true}},
                                    roots, unlink_trash)
                 .deleted) {
           ::unlinkat(real.get(), "Series/Chapter 3.cbz", 0);
           // The rewritten archive still exists with one page fewer, and restore_file skips
           // existing files, so it is unlinked first.
           restore_file("Series/Chapter 3.cbz", two_pages);
         }
       }},
  };
  for (const auto& step : steps) {
    {
      // The inner scope ends the swapping and restores the names before the checks below run.
      Swapper swapper(shelf, lib / "Shelf link");
      for (int i = 0; i < 300; ++i) step.run();
    }
    // The outside tree must be unchanged after all 300 rounds. The two checks after it make sure
    // that the real shelf is back under its own name with its chapters whole, ready for the next
    // step.
    EXPECT_EQ(snapshot(outside), outside_before) << step.what;
    EXPECT_TRUE(fs::is_directory(series / "Chapter 1")) << step.what;
    EXPECT_EQ(fixtures::read_file(series / "Chapter 3.cbz"), two_pages) << step.what;
  }
}

}  // namespace
}  // namespace pln
