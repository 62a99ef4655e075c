// The maintenance commands' rules on fixture trees: sub-folder listing, sizes through link loops, the
// safety rules of series deletion (with a recording trash) and the insights report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "library/folder_list.hpp"
#include "library/maintenance.hpp"
#include "platform/testing/scoped_env.hpp"

#include <atomic>
#include <iostream>
#include <thread>

namespace pln {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Runs the folder listing, size, deletion and report functions on throwaway trees full of links,
// odd names and bad paths. Deletion takes the function that moves an entry to the trash as an
// argument, so most of its tests pass one that merely records the path it was given, and the
// fixture tree survives from case to case. One test uses the real trash instead, redirected into
// the temporary directory. Results are compared as values or as exact error texts.
TEST(ListSubfolders, VisibleFoldersIgnoringCase) {
  TempDir d;
  // The literal for "école" is split because a hex escape takes every hex digit after it, and the
  // "c" would be read as part of \xA9. The "m" in "Émile" is no hex digit, so that one needs no
  // split.
  make_tree(d.path(), {"b/", "A/", ".hidden/", "a/", "c.cbz", "bad \xFF/", "\xC3\x89mile/",
                       "\xC3\xA9"
                       "cole/"});
  fs::create_directory_symlink(d / "b", d / "Linked");
  fs::create_symlink(d / "c.cbz", d / "file link");
  // Equal lower-case forms keep the listing order.
  std::vector<std::string> listed;
  // "A" and "a" are equal once lower-cased, and their order on disk depends on the file system. It
  // is read here rather than written into the expected list.
  const auto entries = read_folder(d.path()).value();
  for (const auto& e : entries) {
    auto name = e.filename().string();
    if (name == "A" || name == "a") listed.push_back(name);
  }
  // Lower-cased beyond ASCII: "Émile" sorts as "émile", after "école".
  std::vector<std::string> expected = {listed[0],
                                       listed[1],
                                       "b",
                                       "Linked",
                                       "\xC3\xA9"
                                       "cole",
                                       "\xC3\x89mile"};
  EXPECT_EQ(list_subfolders(d.path().string()).value(), expected);

  const std::string missing = (d / "missing").string();
  EXPECT_EQ(list_subfolders(missing).error(), "Can't open " + missing + ": No such file or directory");
  const std::string file = (d / "c.cbz").string();
  EXPECT_EQ(list_subfolders(file).error(), "Can't open " + file + ": Not a directory");
}

TEST(Sizes, FilesFoldersAndLinkLoops) {
  TempDir d;
  write_file(d / "S" / "Vol 1.cbz", std::string(100, 'x'));
  write_file(d / "S" / "Ch 1" / "1.jpg", std::string(10, 'x'));
  fs::create_directory_symlink(d / "S", d / "S" / "Ch 1" / "loop");   // leads back into its own tree
  fs::create_directory_symlink(d / "S" / "Ch 1", d / "S" / "again");  // a folder reached twice
  // 100 bytes for the volume plus 10 for the page. The page can be reached by several routes, yet
  // is counted once, and the links followed inside the tree add nothing.
  EXPECT_EQ(library_bytes((d / "S").string()), Result<std::uint64_t>{110});
  EXPECT_EQ(library_bytes((d / "S" / "Vol 1.cbz").string()), Result<std::uint64_t>{100});
  const std::string missing = (d / "missing").string();
  EXPECT_EQ(library_bytes(missing).error(), "Not found: " + missing);
  EXPECT_EQ(library_bytes("").error(), "Not found: ");

  auto tally = tally_folder_files(d / "S");
  EXPECT_EQ(tally.bytes, 110u);
  EXPECT_EQ(tally.formats, (std::map<std::string, std::uint64_t>{{"cbz", 1}, {"jpg", 1}}));
}

TEST(Sizes, LinksLeavingTheSeriesCountAsThemselves) {
  TempDir d;
  write_file(d / "S" / "Ch 1" / "1.jpg", std::string(10, 'x'));
  write_file(d / "Elsewhere" / "big.cbz", std::string(1000, 'x'));
  const std::string to_root = "/", to_elsewhere = (d / "Elsewhere").string();
  fs::create_directory_symlink(to_root, d / "S" / "root");
  fs::create_directory_symlink(to_elsewhere, d / "S" / "Ch 1" / "elsewhere");
  fs::create_directory_symlink(d / "S" / "Ch 1", d / "S" / "inside");  // followed, counted once
  // A link that leaves the series is not followed and weighs as much as its own size, which is the
  // length of its target text. The link to "/" adds 1 byte, and the 1000 bytes of big.cbz stay
  // out.
  const std::uint64_t own = 10 + to_root.size() + to_elsewhere.size();
  EXPECT_EQ(library_bytes((d / "S").string()), Result<std::uint64_t>{own});
  auto tally = tally_folder_files(d / "S");
  EXPECT_EQ(tally.bytes, own);
  // The two links add to the bytes but to no format, and the cbz behind one of them is not
  // counted.
  EXPECT_EQ(tally.formats, (std::map<std::string, std::uint64_t>{{"jpg", 1}}));
  // The same tree reached through a link to it is still the same tree.
  fs::create_directory_symlink(d / "S", d / "S link");
  EXPECT_EQ(library_bytes((d / "S link").string()), Result<std::uint64_t>{own});
  // Virtual file systems hold nothing of the user's.
  for (const char* virtual_folder : {"/proc", "/proc/self", "/sys"})
    EXPECT_EQ(library_bytes(virtual_folder), Result<std::uint64_t>{0}) << virtual_folder;
}

// A library with a nested second root, links in and out of it, and a root spelled through a link.
class DeleteSeries : public ::testing::Test {
 protected:
  DeleteSeries() {
    // "lib/Sub" and "lib/Deep/Root" lie inside "lib" and are named as further roots by some cases,
    // to show that a root, or a folder holding one, cannot be deleted.
    make_tree(d.path(), {"lib/Series/Ch 1/1.jpg", "lib/Other/Ch 1/1.jpg", "lib/Sub/X/Ch 1/1.jpg",
                         "lib/Deep/Root/X/1.jpg", "lib/file.cbz", "outside/Ext/Ch 1/1.jpg"});
    fs::create_directory_symlink(d / "lib" / "Series", d / "lib" / "Alias");
    fs::create_directory_symlink(d / "outside" / "Ext", d / "lib" / "Ext");
    fs::create_directory_symlink(d / "lib", d / "lib" / "LinkToRoot");
    fs::create_directory_symlink(d / "lib", d / "lib2");
    fs::create_symlink(d / "lib" / "nothing", d / "lib" / "Dangling");
  }
  // Joined as text, so that a NUL byte stays where it was put.
  std::string p(const std::string& rel) const { return d.path().string() + "/" + rel; }

  struct Case {
    std::string name;
    std::vector<std::string> roots, paths;                        // relative to the fixture
    // The alternative held decides what `check` expects: a list means success, a string means that
    // exact error.
    std::variant<std::vector<std::string>, std::string> outcome;  // paths as passed, or the error
    std::vector<std::string> trashed;                             // relative to the fixture
  };

  // Turns the relative names of a case into full paths, runs `delete_series`, then compares both
  // the answer and the moves. `moved` must be the vector that `mover` writes to, since it is
  // emptied first and read afterwards.
  void check(const Case& c, const TrashMover& mover, std::vector<fs::path>& moved) {
    moved.clear();
    std::vector<std::string> roots, paths;
    for (const auto& r : c.roots) roots.push_back(p(r));
    // An empty path is passed on as it is; joined to the fixture's path it would name the fixture
    // folder instead.
    for (const auto& x : c.paths) paths.push_back(x.empty() ? x : p(x));
    auto got = delete_series(roots, paths, mover);
    if (auto* ok = std::get_if<std::vector<std::string>>(&c.outcome)) {
      std::vector<std::string> expected;
      for (const auto& x : *ok) expected.push_back(p(x));
      EXPECT_EQ(got, (Result<std::vector<std::string>>{expected})) << c.name;
    } else {
      EXPECT_EQ(got, (Result<std::vector<std::string>>{std::unexpected(std::get<std::string>(c.outcome))})) << c.name;
    }
    std::vector<fs::path> expected_moves;
    // Moves are expected at resolved locations, so the temporary directory is made canonical in
    // case its own path runs through a link. The part after it is not resolved: "lib/Alias" must
    // be moved as the link, not as the series behind it.
    for (const auto& t : c.trashed) expected_moves.push_back(fs::canonical(d.path()) / t);
    EXPECT_EQ(moved, expected_moves) << c.name;
  }

  TempDir d;
};

TEST_F(DeleteSeries, OnlyFromInsideTheLibrary) {
  // Ends in a slash, because `p("")` does; each case appends the rest of the refused path.
  const std::string refuse = "Refusing to delete a folder outside your library: " + p("");
  // Success returns the paths spelled as they were passed, while the mover gets the resolved ones:
  // "lib2/Series" comes back unchanged but is moved as "lib/Series". Skipped paths give success
  // with an empty list. The 13 characters of the cut path are "lib/Series", a NUL and "/x";
  // stopping at the NUL would delete a real series.
  const std::vector<Case> cases = {
      {"no root left", {"missing"}, {}, "Library folder not found.", {}},
      {"no root left, paths untouched", {"missing", "lib/file.cbz/x"}, {"lib/Series"}, "Library folder not found.", {}},
      {"a series", {"missing", "lib"}, {"lib/Series"}, std::vector<std::string>{"lib/Series"}, {"lib/Series"}},
      {"a file inside", {"lib"}, {"lib/file.cbz"}, std::vector<std::string>{"lib/file.cbz"}, {"lib/file.cbz"}},
      {"spelled through links and dots",
       {"lib"},
       {"lib2/Series", "lib/Sub/../Other/./"},
       std::vector<std::string>{"lib2/Series", "lib/Sub/../Other/./"},
       {"lib/Series", "lib/Other"}},
      {"a root spelled through a link",
       {"lib2"},
       {"lib/Series"},
       std::vector<std::string>{"lib/Series"},
       {"lib/Series"}},
      {"outside", {"lib"}, {"outside/Ext"}, refuse + "outside/Ext", {}},
      {"the root itself", {"lib"}, {"lib"}, refuse + "lib", {}},
      {"the root through a link", {"lib"}, {"lib2"}, refuse + "lib2", {}},
      {"another root inside a root", {"lib", "lib/Sub"}, {"lib/Sub"}, refuse + "lib/Sub", {}},
      {"a folder holding a root", {"lib", "lib/Deep/Root"}, {"lib/Deep"}, refuse + "lib/Deep", {}},
      {"a link escaping the library", {"lib"}, {"lib/Ext"}, refuse + "lib/Ext", {}},
      {"a link to the root", {"lib"}, {"lib/LinkToRoot"}, refuse + "lib/LinkToRoot", {}},
      {"a linked series goes as the link",
       {"lib"},
       {"lib/Alias", "lib/Alias/"},
       std::vector<std::string>{"lib/Alias", "lib/Alias/"},
       {"lib/Alias", "lib/Alias"}},
      {"one refusal moves nothing of the list",
       {"lib"},
       {"lib/Series", "outside/Ext", "lib/Other"},
       refuse + "outside/Ext",
       {}},
      {"vanished, broken and cut paths are skipped",
       {"lib"},
       {"lib/Gone", "lib/Dangling", std::string("lib/Series\0/x", 13), ""},
       std::vector<std::string>{},
       {}},
  };
  std::vector<fs::path> moved;
  // Records and reports success without moving anything, so later cases still find "lib/Series" in
  // place.
  TrashMover recorder = [&](const HeldEntry& entry) -> Status {
    moved.push_back(entry.path());
    return {};
  };
  for (const auto& c : cases) check(c, recorder, moved);
  // Relative roots and paths name wherever the program happens to run.
  moved.clear();
  // Both relative roots are ignored, which leaves no root at all, even though the path is a real
  // series.
  EXPECT_EQ(delete_series({".", "lib"}, {p("lib/Series")}, recorder).error(), "Library folder not found.");
  EXPECT_EQ(delete_series({p("lib")}, {"lib/Series"}, recorder).error(),
            "Refusing to delete a folder outside your library: lib/Series");
  EXPECT_TRUE(moved.empty());
}

// The real trash, raced: while the deletion runs, another thread keeps swapping a folder on the way for
// a link to a look-alike tree outside the library. Whatever the timing, nothing outside is touched.
TEST_F(DeleteSeries, SwappingAFolderForALinkNeverReachesOutside) {
  // Sends the trash into the fixture's own directory, where the end of the test looks for it.
  testing::ScopedEnv data("XDG_DATA_HOME", (d / "data").string());
  const fs::path lib = d / "lib", shelf = lib / "Shelf", aside = lib / "Shelf.real", decoy = d / "decoy";
  make_tree(decoy, {"Victim/1.jpg"});
  int moved = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    // Puts Victim back, since the round before either moved it to the trash or had it removed at
    // the end.
    make_tree(shelf, {"Victim/1.jpg"});
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      std::error_code ec;
      // `stop` is read only between full passes, so the last pass ends with the real folder back
      // under its own name. Errors go into `ec`, because a throw would end the whole program from
      // this thread.
      while (!stop) {
        fs::rename(shelf, aside, ec);
        fs::create_directory_symlink(decoy, shelf, ec);
        fs::remove(shelf, ec);
        fs::rename(aside, shelf, ec);
      }
    });
    auto got = delete_series({lib.string()}, {(shelf / "Victim").string()}, move_to_trash);
    stop = true;
    // The swapping has to be over before the checks, or they would look at a folder that is still
    // changing.
    swapper.join();
    // Which of the two happens depends on timing, so the counts are printed and not checked.
    got ? ++moved : ++refused;
    ASSERT_TRUE(fs::exists(decoy / "Victim" / "1.jpg")) << "round " << round;
    // `symlink_status` does not follow links, so a link left in place of the shelf would fail
    // here.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(shelf))) << "round " << round;
    fs::remove_all(shelf / "Victim");
  }
  std::cout << "moved " << moved << ", refused " << refused << "\n";
  // Whatever was moved is in the trash with its way back recorded.
  if (moved > 0) {
    EXPECT_TRUE(fs::exists(d / "data" / "Trash" / "info" / "Victim.trashinfo"));
  }
}

TEST_F(DeleteSeries, ReportsWhatTheTrashRefused) {
  std::vector<fs::path> moved;
  // Records the attempt before failing, which shows that deletion stops at the first failure:
  // "lib/Other" is never tried.
  TrashMover refusing = [&](const HeldEntry& entry) -> Status {
    moved.push_back(entry.path());
    return fail("Permission denied");
  };
  check({"trash fails",
         {"lib"},
         {"lib/Series", "lib/Other"},
         "Could not delete " + p("lib/Series") + ": Permission denied",
         {"lib/Series"}},
        refusing, moved);
}

TEST(LibraryInsights, WarningsSizesAndFormats) {
  TempDir d;
  const fs::path root = d / "Lib";
  // "Ch 1" and "Chapter 1" share a number. 12 and 12.0001 are close enough to count as duplicates,
  // while 12.01 is a chapter of its own. With "Ch 2", added below, and Extras that makes 7
  // chapters.
  std::vector<std::string> tree = {"Big/Ch 1/a.png",  "Big/Chapter 1/b.png",  "Big/Extras/c.png",
                                   "Big/Ch 12/1.png", "Big/Ch 12.0001/1.png", "Big/Ch 12.01/1.png"};
  for (int i = 0; i < 20; ++i) tree.push_back(fmt::format("Big/Ch 2/{:02}.JPG", i));
  make_tree(root, tree);
  // Notes holds no pages, and the top-level "volumes" and ".hidden" are no series, so just Big and
  // Small get a row.
  make_tree(root, {"Small/Ch 1/1.jpg", "Small/volumes cbz/Small v01.cbz", "Notes/readme.txt", "volumes/Ch 1/1.jpg",
                   ".hidden/Ch 1/1.jpg"});
  write_file(root / "Small" / "Ch 1" / "1.jpg", std::string(5, 'x'));
  // Overwrites one of the twenty one-byte pages. Big then weighs 100 + 19 + 6 = 125 bytes, the 6
  // being the PNG files, and the loop added next must not change that.
  write_file(root / "Big" / "Ch 2" / "00.JPG", std::string(100, 'x'));
  fs::create_directory_symlink(root / "Big", root / "Big" / "Ch 2" / "loop");

  auto rows = library_insights(root.string());
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const Json big = (*rows)[0];
  EXPECT_EQ(
      big.dump(),
      Json({{"title", "Big"},
            {"path", (root / "Big").string()},
            {"bytes", 100 + 19 + 6},
            {"chapters", 7},
            {"warnings",
             {"Duplicate chapter number: 1", "Duplicate chapter number: 12.0001", "Unrecognized chapter name: Extras"}},
            {"formats", Json::parse(R"([["jpg",20],["png",6]])")}})
          .dump());
  EXPECT_EQ((*rows)[1].title, "Small");
  EXPECT_EQ((*rows)[1].warnings, std::vector<std::string>{"Contains existing organized output"});

  for (const std::string& bad : {(root / "Notes" / "readme.txt").string(), (d / "missing").string()})
    EXPECT_EQ(library_insights(bad).error(), "Choose a library folder first");
}

}  // namespace
}  // namespace pln
