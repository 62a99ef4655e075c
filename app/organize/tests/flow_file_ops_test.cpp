#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <future>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "library/library_watcher.hpp"
#include "organize/commands.hpp"
#include "organize/flow_file_ops.hpp"
#include "page_edit/tests/file_op_shim.hpp"
#include "platform/file_lock.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

// The error texts are compared word for word, so a change of wording in the operations has to be
// made here too. Errors that come from the system are expected in English with their number, as
// "Permission denied (os error 13)".
const std::string kMissing = "La carpeta no existe.";
const std::string kBadName = "Nombre de carpeta inválido.";
const std::string kNameTaken = "Ya existe una carpeta con ese nombre.";
const std::string kOutside = "La carpeta está fuera de tu biblioteca.";
const std::string kDestTaken = "El destino ya contiene una carpeta con ese nombre.";
const std::string kDestInside = "El destino está dentro de la carpeta de origen.";

using testing::read_file;
using testing::write_file;

// A library root holding one series: pages, an empty chapter folder, a read-only page with an old
// modification time, a link to a page and a link to a folder outside the library.
class FlowFileOpsTest : public ::testing::Test {
 protected:
  FlowFileOpsTest() {
    write_file(series / "Ch 1" / "01.jpg", "page one");
    write_file(series / "Ch 1" / "02.jpg", "page two");
    fs::create_directories(series / "Ch 2 (empty)");
    write_file(series / "old.jpg", "old page");
    // The first entry is the access time, the second the modification time. Its odd nanoseconds
    // let expect_same_tree notice a copy that keeps whole seconds only.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ::utimensat(AT_FDCWD, (series / "old.jpg").c_str(), times, 0);
    fs::permissions(series / "old.jpg", fs::perms::owner_read | fs::perms::group_read);
    // A relative link, resolved from the folder it lies in, so when copied as a link it points to
    // the copy's own page.
    fs::create_symlink("Ch 1/01.jpg", series / "cover.jpg");
    fs::create_directories(tmp / "elsewhere");
    write_file(tmp / "elsewhere" / "secret.txt", "not ours");
    fs::create_symlink(tmp / "elsewhere", series / "outside link");
  }

  // The series as a list of (relative path, kind and content) to compare trees.
  static std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      auto rel = it->path().lexically_relative(root).string();
      // Links are tested first because is_directory and is_regular_file look through them. The
      // iterator does not enter linked folders by default, so "outside link" gives one line and
      // nothing from its target. The cover is listed as "cover.jpg -> Ch 1/01.jpg".
      if (it->is_symlink())
        seen.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
      else if (it->is_directory())
        seen.push_back(rel + "/");
      else if (it->is_regular_file())
        seen.push_back(rel + " = " + read_file(it->path()));
      else
        seen.push_back(rel + " (special)");  // a pipe: opening it would wait for a writer
    }
    // Directory order is unspecified; without sorting, two equal trees could compare as different.
    std::sort(seen.begin(), seen.end());
    return seen;
  }

  // The copy has the source's shape, links as links, and keeps mode and modification time.
  void expect_same_tree(const fs::path& copy, const std::vector<std::string>& original) {
    EXPECT_EQ(tree(copy), original);
    struct stat st {};
    ASSERT_EQ(::stat((copy / "old.jpg").c_str(), &st), 0);
    // 0440 is the owner and group read permission that the constructor gave old.jpg.
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_TRUE(fs::is_symlink(copy / "outside link"));
  }

  // An empty RenameFn leaves the operation to its ordinary rename; a test passes its own to choose
  // the error a move gets.
  FlowPlace place(RenameFn rename = {}) const { return FlowPlace{{root}, std::move(rename)}; }

  // The order of these members matters: root is built from tmp and series from root, and members
  // are initialised in the order they are declared.
  testing::TempDir tmp;
  fs::path root = tmp / "library";
  fs::path series = root / "Harbor Lights";
};

TEST_F(FlowFileOpsTest, RenameTrimsTheNameAndRefusesBadOrTakenNames) {
  write_file(root / "Taken by a file", "x");
  fs::create_directories(root / "Taken");
  struct Case {
    std::string name;
    std::string error;  // empty: renamed
  } cases[] = {
      {"a/b", kBadName},
      {"a\\b", kBadName},
      {"   ", kBadName},
      {"\u3000\t", kBadName},
      {"..", kBadName},
      {".", kBadName},
      {std::string("a\0b", 3), kBadName},
      {"Taken", kNameTaken},
      {"Taken by a file", kNameTaken},
  };
  for (const auto& c : cases) {
    // Names are judged after trimming, so plain blanks and the wide space U+3000 with a tab both
    // end up empty and are refused. A plain file takes a name just as a folder does.
    auto r = flow_rename_path(place(), series.string(), c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_TRUE(fs::exists(series / "Ch 1" / "01.jpg"));
  }

  // Renaming to the present name succeeds and changes nothing, rather than finding the name taken
  // by the folder itself.
  EXPECT_EQ(flow_rename_path(place(), series.string(), "Harbor Lights").value(), series.string());
  // The slash at the end of the path is ignored, and the blanks trimmed from the name include the
  // no-break space U+00A0.
  auto renamed = flow_rename_path(place(), series.string() + "/", "  Harbor Lights (2020) \u00a0");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, (root / "Harbor Lights (2020)").string());
  EXPECT_EQ(read_file(root / "Harbor Lights (2020)" / "Ch 1" / "01.jpg"), "page one");
  EXPECT_FALSE(fs::exists(series));

  // Names differing only in letter case are different names on this file system.
  EXPECT_EQ(flow_rename_path(place(), *renamed, "harbor lights (2020)").value(),
            (root / "harbor lights (2020)").string());
}

TEST_F(FlowFileOpsTest, RenameAndMoveActOnlyInsideTheLibrary) {
  const fs::path outside = tmp / "elsewhere";
  EXPECT_EQ(flow_rename_path(place(), outside.string(), "x").error(), kOutside);
  EXPECT_EQ(flow_move_path(place(), outside.string(), (root / "in").string()).error(), kOutside);
  // A link inside the library that leads out of it, and the root itself, are not inside.
  EXPECT_EQ(flow_rename_path(place(), (series / "outside link").string(), "x").error(), kOutside);
  EXPECT_EQ(flow_move_path(place(), root.string(), (tmp / "moved").string()).error(), kOutside);
  EXPECT_EQ(flow_rename_path(FlowPlace{}, series.string(), "x").error(), kOutside);  // no roots known yet
  EXPECT_EQ(read_file(outside / "secret.txt"), "not ours");
  EXPECT_FALSE(fs::exists(root / "in"));
  EXPECT_FALSE(fs::exists(tmp / "moved"));
  EXPECT_TRUE(fs::exists(series));

  // This path is both missing and outside the library, and the missing folder is what gets
  // reported. Likewise "/" is refused for having no parent before the library is considered.
  EXPECT_EQ(flow_rename_path(place(), (tmp / "missing").string(), "x").error(), kMissing);
  EXPECT_EQ(flow_rename_path(place(), "/", "x").error(), "La carpeta no tiene carpeta padre.");
  EXPECT_EQ(flow_move_path(place(), "/", (tmp / "x").string()).error(), "Ruta de origen inválida.");
  EXPECT_EQ(flow_copy_path(place(), (series / "..").string(), (root / "x").string()).error(),
            "Ruta de origen inválida.");
  EXPECT_EQ(flow_copy_path(place(), (tmp / "missing").string(), (root / "x").string()).error(), kMissing);
  // Nothing is made, copied or moved outside the library either.
  EXPECT_EQ(flow_copy_path(place(), series.string(), (tmp / "out").string()).error(), kOutside);
  EXPECT_EQ(flow_copy_path(place(), outside.string(), (root / "in").string()).error(), kOutside);
  EXPECT_EQ(flow_move_path(place(), series.string(), (tmp / "out").string()).error(), kOutside);
  // The destination lies inside the library by its text only; it is judged by where the link
  // leads.
  EXPECT_EQ(flow_move_path(place(), series.string(), (series / "outside link").string()).error(), kOutside);
  EXPECT_EQ(flow_write_metadata(place(), outside.string(), "{}").error(), kOutside);
  EXPECT_FALSE(fs::exists(tmp / "out"));
  EXPECT_FALSE(fs::exists(outside / "Harbor Lights"));
  EXPECT_FALSE(fs::exists(outside / "metadata.json"));
}

// The series folder swapped for a link out of the library after the check, just before the file is made:
// the write lands in the folder that was checked, never in the link's target.
TEST_F(FlowFileOpsTest, MetadataIsWrittenInTheFolderThatWasChecked) {
  // A write that followed the link would replace this file, so its content tells which folder was
  // written to.
  write_file(tmp / "elsewhere" / "metadata.json", "theirs");
  const fs::path moved = root / "Harbor Lights (moved)";
  // The prefix matches the temporary file that the metadata is first written to, so the swap falls
  // between the check of the folder and the first write. The hook refers to locals and is cleared
  // right after the call.
  file_op_shim::before_create(".metadata.json.", [&] {
    fs::rename(series, moved);
    fs::create_directory_symlink(tmp / "elsewhere", series);
  });
  const auto written = flow_write_metadata(place(), series.string(), R"({"title":"Harbor Lights"})");
  file_op_shim::before_create("", nullptr);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(tmp / "elsewhere" / "metadata.json"), "theirs");
  EXPECT_EQ(read_file(moved / "metadata.json"), R"({"title":"Harbor Lights"})");
}

TEST_F(FlowFileOpsTest, MoveStaysPutInItsParentAndRefusesItsOwnSubfolder) {
  // Moving a series to the folder it is already in succeeds with the same path. A copy to that
  // place is refused, since the name is taken there by the source.
  EXPECT_EQ(flow_move_path(place(), series.string(), root.string()).value(), series.string());
  // The last destination does not exist yet. It has to be refused from its path alone, before any
  // folder is made, as the check for "new" confirms.
  for (const auto& dest : {series, series / "Ch 1", series / "new" / "deeper"}) {
    EXPECT_EQ(flow_move_path(place(), series.string(), dest.string()).error(), kDestInside) << dest;
    EXPECT_EQ(flow_copy_path(place(), series.string(), dest.string()).error(), kDestInside) << dest;
  }
  EXPECT_FALSE(fs::exists(series / "new"));
  EXPECT_EQ(flow_move_path(place(), series.string(), "relative/dir").error(), "Ruta de destino inválida.");

  fs::create_directories(root / "shelf" / "Harbor Lights");
  EXPECT_EQ(flow_move_path(place(), series.string(), (root / "shelf").string()).error(), kDestTaken);

  const auto before = tree(series);
  // The destination is the folder to move into: missing levels are made, and the result is that
  // folder plus the series name.
  auto moved = flow_move_path(place(), series.string(), (root / "archive" / "2024").string());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, (root / "archive" / "2024" / "Harbor Lights").string());
  EXPECT_EQ(tree(*moved), before);
  EXPECT_FALSE(fs::exists(series));
}

TEST_F(FlowFileOpsTest, MoveAcrossFileSystemsCopiesEverythingThenRemovesTheSource) {
  const auto before = tree(series);
  std::vector<std::pair<fs::path, fs::path>> tried;
  // Answers like a rename between two file systems and does no work, so the move has to fall back
  // on copying although everything lies on one disk.
  auto other_disk = place([&](const fs::path& from, const fs::path& to) {
    tried.emplace_back(from, to);
    return std::error_code(EXDEV, std::system_category());
  });
  auto moved = flow_move_path(other_disk, series.string(), (root / "disk2").string());
  ASSERT_TRUE(moved) << moved.error();
  // The given rename is asked once, for the final path. The renames that put the finished copy in
  // place and set the source aside do not pass through it, or they would be recorded here and fail
  // as well.
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0].second, root / "disk2" / "Harbor Lights");
  expect_same_tree(*moved, before);
  EXPECT_FALSE(fs::exists(series));
  // Neither the copy's hidden name nor the source set aside is left behind.
  for (const auto& folder : {root, root / "disk2"})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  EXPECT_EQ(read_file(tmp / "elsewhere" / "secret.txt"), "not ours");  // the link was not followed

  // Any other refusal of the rename is the answer; nothing is copied.
  write_file(root / "Other" / "a.jpg", "a");
  // Only EXDEV leads to a copy; with EACCES the source stays and the system's text is returned.
  auto refused =
      place([](const fs::path&, const fs::path&) { return std::error_code(EACCES, std::system_category()); });
  EXPECT_EQ(flow_move_path(refused, (root / "Other").string(), (root / "disk3").string()).error(),
            "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(root / "disk3" / "Other"));
  EXPECT_TRUE(fs::exists(root / "Other" / "a.jpg"));
}

TEST_F(FlowFileOpsTest, ACopyThatFailsHalfWayLeavesTheSourceAndNoPartialCopy) {
  // Ordinary pages lie beside the pipe, so a copy may have made some of them before it fails. How
  // many depends on directory order, and none may remain.
  write_file(series / "Ch 1" / "03.jpg", "page three");
  ASSERT_EQ(::mkfifo((series / "Ch 1" / "pipe").c_str(), 0600), 0);  // nothing a copy can reproduce
  const auto before = tree(series);
  auto other_disk =
      place([](const fs::path&, const fs::path&) { return std::error_code(EXDEV, std::system_category()); });

  auto moved = flow_move_path(other_disk, series.string(), (root / "disk2").string());
  ASSERT_FALSE(moved);
  // The message has to name the entry that could not be copied.
  EXPECT_NE(moved.error().find("pipe"), std::string::npos) << moved.error();
  EXPECT_EQ(tree(series), before);
  EXPECT_TRUE(fs::is_empty(root / "disk2"));  // not even the hidden partial copy

  // A plain copy cleans up in the same way; the destination folder made for it stays, but empty.
  EXPECT_FALSE(flow_copy_path(place(), series.string(), (root / "copies").string()));
  EXPECT_EQ(tree(series), before);
  EXPECT_TRUE(fs::is_empty(root / "copies"));
}

TEST_F(FlowFileOpsTest, CopyMakesTheDestinationAndReproducesTheTree) {
  const auto before = tree(series);
  auto copy = flow_copy_path(place(), series.string(), (root / "backup" / "manga").string());
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, (root / "backup" / "manga" / "Harbor Lights").string());
  expect_same_tree(*copy, before);
  EXPECT_EQ(tree(series), before);
  EXPECT_EQ(fs::directory_iterator(root / "backup" / "manga")->path(), *copy);  // no hidden copy left

  // The root already holds the series itself, and the backup holds the first copy. Neither is
  // merged into or overwritten.
  EXPECT_EQ(flow_copy_path(place(), series.string(), root.string()).error(), kDestTaken);
  EXPECT_EQ(flow_copy_path(place(), series.string(), (root / "backup" / "manga").string()).error(), kDestTaken);
  // A destination under a file: the system's text.
  write_file(root / "a file", "x");
  auto under_file = flow_copy_path(place(), series.string(), (root / "a file" / "sub").string());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");
}

TEST_F(FlowFileOpsTest, TheNextStartRemovesWhatAKilledCopyOrMoveLeftButNotWhatARunningOneIsMaking) {
  const fs::path pending = tmp / "data" / "flow-work";
  // The records written below name their folder by its resolved path, free of links.
  const fs::path dest = fs::canonical(root);
  // As a kill leaves them: a partial copy and a source set aside, each under its record, no lock held.
  struct Left {
    std::string name;
    bool running;  // its writer still holds the record's lock
    bool removed;
  } left[] = {
      {".Harbor Lights.pagelin-copy-1-0", false, true},
      {".Other.pagelin-moved-1-1", false, true},
      {".Busy.pagelin-copy-2-0", true, false},
      {"Not ours", false, false},  // a record never names anything else
  };
  std::vector<FileLock> held;
  for (std::size_t i = 0; i < std::size(left); ++i) {
    write_file(dest / left[i].name / "Ch 1" / "01.jpg", "partial");
    // A record has two lines, the folder and the name of the entry in it. The .work file and the
    // .lock file of one operation share their number.
    write_file(pending / fmt::format("{}.work", i), (dest.string() + "\n" + left[i].name));
    // The lock lasts as long as its FileLock stays in held. That this same process holds it makes
    // no difference: the work counts as running.
    if (left[i].running) held.push_back(*FileLock::take(pending / fmt::format("{}.lock", i)));
  }
  finish_flow_work(pending);
  for (std::size_t i = 0; i < std::size(left); ++i) {
    EXPECT_EQ(fs::exists(dest / left[i].name), !left[i].removed) << left[i].name;
    // A record stays only while its writer runs. The one naming "Not ours" is dropped too, but the
    // folder it names is kept, since that name is not of the kind copies and moves make.
    EXPECT_EQ(fs::exists(pending / fmt::format("{}.work", i)), left[i].running) << left[i].name;
  }
  EXPECT_EQ(read_file(series / "Ch 1" / "01.jpg"), "page one");

  // A finished copy and move leave no record behind.
  FlowPlace recorded{{root}, {}, pending};
  ASSERT_TRUE(flow_copy_path(recorded, series.string(), (root / "copies").string()));
  // The EXDEV answer makes this move go by way of a copy, the road that needs a record.
  recorded.rename = [](const fs::path&, const fs::path&) { return std::error_code(EXDEV, std::system_category()); };
  ASSERT_TRUE(flow_move_path(recorded, series.string(), (root / "moved").string()));
  // Lets go of the lock on the busy record, so the second pass can clear that one as well and the
  // folder ends up empty, lock files included.
  held.clear();
  finish_flow_work(pending);
  EXPECT_TRUE(fs::is_empty(pending));
}

TEST_F(FlowFileOpsTest, MetadataIsReplacedWholeWithoutATemporaryLeft) {
  // Longer than the texts that follow: written over in place without shortening, the file would
  // keep a tail of these letters.
  write_file(series / "metadata.json", std::string(4096, 'o'));
  ASSERT_TRUE(flow_write_metadata(place(), series.string(), "{\n  \"title\": \"Harbor\"\n}"));
  EXPECT_EQ(read_file(series / "metadata.json"), "{\n  \"title\": \"Harbor\"\n}");
  // The text is stored as it comes and is not checked to be JSON.
  ASSERT_TRUE(flow_write_metadata(place(), series.string(), "not json at all"));
  EXPECT_EQ(read_file(series / "metadata.json"), "not json at all");
  for (const auto& e : fs::directory_iterator(series))
    EXPECT_EQ(e.path().filename().string().find(".pagelin"), std::string::npos) << e.path();

  for (const auto& bad : {series / "old.jpg", tmp / "missing"})
    EXPECT_EQ(flow_write_metadata(place(), bad.string(), "{}").error(), "La carpeta de la serie no existe.");
}

TEST_F(FlowFileOpsTest, CommandsAnswerThroughTheRegistry) {
  NullEmitter emitter;
  App app(emitter, Folders{});
  app.manage<LibraryWatcher>("LibraryWatcher");
  register_flow_commands(app.commands());
  // Sends one command and waits for its answer. The promise lives on this stack, so the call must
  // not return before the resolver has run.
  auto call = [&](std::string_view name, const Json& args) {
    std::promise<std::pair<bool, Json>> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
    return done.get();
  };

  // No roots are set yet, so even a folder that will belong to the library is refused.
  EXPECT_EQ(call("flow_rename_path", {{"path", series.string()}, {"newName", "x"}}), std::pair(false, Json(kOutside)));
  set_library_roots(app, {root});
  // From here on the series is called "x", and the calls below use that path.
  EXPECT_EQ(call("flow_rename_path", {{"path", series.string()}, {"newName", "x"}}),
            std::pair(true, Json((root / "x").string())));

  struct statvfs st {};
  ASSERT_EQ(::statvfs(root.c_str(), &st), 0);
  auto [ok, free] = call("flow_free_space", {{"path", root.string()}});
  ASSERT_TRUE(ok);
  // Other writers on the machine move the figure a little between the two looks.
  const auto expected = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
  // The command's figure is checked against the blocks open to ordinary users times the fragment
  // size, within 512 MiB.
  EXPECT_NEAR(free.get<double>(), expected, 512.0 * 1024 * 1024);
  EXPECT_NEAR(call("flow_free_space", {{"path", (root / "x" / "Ch 1").string()}}).second.get<double>(),
              free.get<double>(), 512.0 * 1024 * 1024);
  EXPECT_EQ(call("flow_free_space", {{"path", (tmp / "missing").string()}}),
            std::pair(false, Json("No such file or directory (os error 2)")));
  EXPECT_EQ(call("flow_write_metadata", {{"seriesPath", (root / "x").string()}, {"jsonText", "{}"}}),
            std::pair(true, Json(nullptr)));
}

}  // namespace
}  // namespace pln
