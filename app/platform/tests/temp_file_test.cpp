// Whole-file rewrites through a temporary beside the target, over both write modes: what a success
// leaves, and that every failure (the check refuses, the target is taken, the disk fills up) leaves the
// target as it was and no temporary behind. Then the start-up sweep: a dead writer's temporary goes, a
// live writer's stays, and the ledger names the folders to sweep.
#include "platform/temp_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <expected>
#include <functional>

#include "platform/file_lock.hpp"
#include "platform/new_file.hpp"
#include "platform/processes.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/scoped_env.hpp"
#include "platform/trash.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::TempDir;

using testing::read_file;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The id of a process that has ended.
std::uint32_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::uint32_t(child);
}

const std::string kBig(64 * 1024, 'x');

TEST(WriteBeside, EveryFailureLeavesTheTargetAndNoTemporary) {
  struct Case {
    const char* name;
    bool target_exists;
    Placement placement;
    std::string bytes;
    bool verify_refuses;
    bool disk_full;
    std::string error;  // empty: succeeds
  };
  const Case cases[] = {
      {"new file", false, Placement::NoReplace, "new", false, false, ""},
      {"replaced", true, Placement::Replace, "new", false, false, ""},
      {"the check refuses", true, Placement::Replace, "new", true, false, "does not read back"},
      {"the target is taken", true, Placement::NoReplace, "new", false, false, "File exists (os error 17)"},
      {"the disk fills up", true, Placement::Replace, kBig, false, true, "File too large (os error 27)"},
  };
  for (WriteMode mode : {WriteMode::Durable, WriteMode::Cache}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == WriteMode::Durable ? " (durable)" : " (cache)"));
      TempDir dir;
      const fs::path target = dir / "Vol 1.cbz";
      if (c.target_exists) {
        write_file(target, "old");
        fs::permissions(target, fs::perms(0640));
      }
      Status wrote;
      {
        std::optional<FileSizeLimit> full;
        if (c.disk_full) full.emplace(16 * 1024);
        wrote = write_beside(
            TempLedger(), target, mode, c.placement, [&](const TempFile& t) { return t.file().write(c.bytes); },
            [&](const fs::path& temp) -> Status {
              EXPECT_EQ(read_file(temp), c.bytes) << "checked before it is placed";
              if (c.verify_refuses) return fail("does not read back");
              return {};
            });
      }
      if (c.error.empty()) {
        ASSERT_TRUE(wrote) << wrote.error();
        EXPECT_EQ(read_file(target), c.bytes);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(c.target_exists ? 0640 : 0644));
      } else {
        ASSERT_FALSE(wrote);
        EXPECT_EQ(wrote.error(), c.error);
        EXPECT_EQ(read_file(target), "old");
      }
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Vol 1.cbz"});
    }
  }
}

TEST(WriteBeside, TheTemporaryIsMadeExclusivelyAndNothingElseBesideTheTargetIsTouched) {
  TempDir dir;
  const fs::path target = dir / "Vol 1.zip";
  write_file(dir / "precious", "keep me");
  // Names an earlier version wrote, and a browser's download paused beside the volume: none is ours now.
  fs::create_symlink(dir / "precious", dir / "Vol 1.cbz.part");
  write_file(dir / "Vol 1.zip.covertmp", "half");
  write_file(dir / "Vol 1.zip.part", "a download, paused");
  auto temp = TempFile::beside(TempLedger(), target);
  ASSERT_TRUE(temp) << temp.error();
  EXPECT_EQ(temp->path().parent_path(), dir.path());
  EXPECT_EQ(temp_writer(temp->path().filename().native()), current_pid());
  EXPECT_EQ(fs::status(temp->path()).permissions(), fs::perms(0600)) << "private until finished";
  EXPECT_FALSE(NewFile::create(temp->path())) << "a name in use is never taken over";
  ASSERT_TRUE(temp->file().write("new"));
  ASSERT_TRUE(temp->finish(WriteMode::Durable));
  ASSERT_TRUE(temp->place(WriteMode::Durable, Placement::Replace));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(dir / "precious"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / "Vol 1.cbz.part"));
  EXPECT_EQ(read_file(dir / "Vol 1.zip.covertmp"), "half");
  EXPECT_EQ(read_file(dir / "Vol 1.zip.part"), "a download, paused");
  auto dropped = TempFile::beside(TempLedger(), target);
  ASSERT_TRUE(dropped);
  const fs::path named = dropped->path();
  dropped = fail("dropped");
  EXPECT_FALSE(fs::exists(named)) << "a temporary that was not placed goes with its writer";
}

// Made in a folder held open: the writes, the placing and the removal stay in that folder while its path
// is swapped for a link to another one.
TEST(WriteBeside, AHeldFolderIsTheOneWrittenWhateverItsPathNamesMeanwhile) {
  TempDir dir;
  const fs::path series = dir / "Series", aside = dir / "Series.real", outside = dir / "outside";
  fs::create_directories(series);
  fs::create_directories(outside);
  write_file(series / "Vol 1.cbz", "inside");
  write_file(outside / "Vol 1.cbz", "outside");
  const TempLedger temps(dir / "ledger");
  auto held = HeldEntry::open(series / "Vol 1.cbz");
  ASSERT_TRUE(held) << held.error();
  const auto swap = [&] {
    fs::rename(series, aside);
    fs::create_directory_symlink(outside, series);
  };
  const auto unswap = [&] {
    fs::remove(series);
    fs::rename(aside, series);
  };
  // Swapped before the temporary is made, then while it is filled and placed.
  for (const bool early : {true, false}) {
    if (early) swap();
    auto temp = TempFile::beside(temps, *held);
    ASSERT_TRUE(temp) << temp.error();
    if (!early) swap();
    ASSERT_TRUE(temp->file().write(early ? "first" : "second"));
    ASSERT_TRUE(temp->finish(WriteMode::Durable)) << early;
    ASSERT_TRUE(temp->place(WriteMode::Durable, Placement::Replace)) << early;
    unswap();
    EXPECT_EQ(read_file(series / "Vol 1.cbz"), early ? "first" : "second");
    EXPECT_EQ(names_in(series), std::vector<std::string>{"Vol 1.cbz"});
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"Vol 1.cbz"});
    EXPECT_EQ(read_file(outside / "Vol 1.cbz"), "outside");
  }
  // One dropped while swapped goes from the held folder, and nothing of the other is removed.
  auto dropped = TempFile::beside(temps, *held);
  ASSERT_TRUE(dropped);
  const std::string name = dropped->path().filename().native();
  write_file(outside / name, "another's file of that name");
  swap();
  dropped = fail("dropped");
  unswap();
  EXPECT_EQ(names_in(series), std::vector<std::string>{"Vol 1.cbz"});
  EXPECT_EQ(read_file(outside / name), "another's file of that name");
}

TEST(TempNames, OnlyTheOneRuleNamesOurs) {
  EXPECT_EQ(temp_name("Vol 1.cbz", 42, 7), ".Vol 1.cbz.pagelin-42-7.tmp");
  EXPECT_EQ(temp_name(std::string(300, 'a'), 42, 7).size(), 1 + 200 + std::string_view(".pagelin-42-7.tmp").size());
  EXPECT_EQ(temp_writer(".Vol 1.cbz.pagelin-42-7.tmp"), 42u);
  for (const char* other : {"Vol 1.cbz", ".Vol.pagelin-x-7.tmp", ".Vol.pagelin-42.tmp", ".pagelin-42-7.tmp",
                            ".a.pagelin-42-7.tmpx", ".a.pagelin-99999999999-1.tmp"})
    EXPECT_EQ(temp_writer(other), std::nullopt) << other;
  for (const char* not_ours :
       {"Vol 1.cbz.part", "Vol 1.epub.part", "Vol 1.pdf.part", "Vol 1.cbz.covertmp", ".001.webp.pagelin-Ab3xYz.tmp"})
    EXPECT_EQ(temp_writer(not_ours), std::nullopt) << not_ours;
}

TEST(TempSweep, ADeadWritersTemporaryGoesALiveWritersStays) {
  TempDir dir;
  const std::uint32_t gone = dead_pid();
  write_file(dir / temp_name("dead.cbz", gone, 1), "cut short");
  // Named for a dead process but still locked: the lock tells a writer on another machine from a dead one.
  write_file(dir / temp_name("locked.cbz", gone, 2), "being written");
  auto lock = FileLock::take_existing(dir / temp_name("locked.cbz", gone, 2));
  ASSERT_TRUE(lock);
  // Unlocked but named for a live process, this one: an earlier run's that had the same id, as every
  // start in a pid namespace has (a writer hands out its file only once it holds the lock).
  write_file(dir / temp_name("unlocked.cbz", current_pid(), 3), "");
  auto live = TempFile::beside(TempLedger(), dir / "live.cbz");
  ASSERT_TRUE(live);
  // Not ours however old: a browser's paused download, an earlier version's names.
  for (const char* other :
       {"old.cbz.part", "old.epub.part", "old.pdf.part", "old.cbz.covertmp", ".old.cbz.pagelin-Ab3xYz.tmp"}) {
    write_file(dir / other, "someone's");
    fs::last_write_time(dir / other, fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
  write_file(dir / "Vol 1.cbz", "a volume");

  EXPECT_EQ(sweep_temps(dir.path()), (SweepCount{2, 2}));
  std::vector<std::string> kept{temp_name("locked.cbz", gone, 2),
                                live->path().filename().string(),
                                "Vol 1.cbz",
                                "old.cbz.part",
                                "old.epub.part",
                                "old.pdf.part",
                                "old.cbz.covertmp",
                                ".old.cbz.pagelin-Ab3xYz.tmp"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
  lock.reset();
  EXPECT_EQ(sweep_temps(dir.path()).removed, 1u) << "its lock released, the dead writer's file goes";
}

// Runs `run` as the first process of a new pid namespace, as a sandbox or a container starts a program: the
// same id at every start. Forked from this process, its serials go on from the same point each time. The
// exit code, or why no namespace could be made here.
std::expected<int, std::string> in_pid_namespace(const std::function<int()>& run) {
  constexpr int kNoNamespace = 200;
  int reason[2];
  if (::pipe(reason) != 0) return std::unexpected("no pipe");
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(reason[0]);
    auto write_text = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    // Without the right to make one, a user namespace of our own gives it.
    if (::unshare(CLONE_NEWPID) != 0 &&
        (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0 || !write_text("/proc/self/setgroups", "deny") ||
         !write_text("/proc/self/uid_map", fmt::format("{} {} 1", uid, uid)) ||
         !write_text("/proc/self/gid_map", fmt::format("{} {} 1", gid, gid)))) {
      const std::string why = std::strerror(errno);
      (void)!::write(reason[1], why.data(), why.size());
      ::_exit(kNoNamespace);
    }
    const pid_t first = ::fork();
    if (first == 0) ::_exit(::getpid() == 1 ? run() : 101);
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 102);
  }
  ::close(reason[1]);
  std::string why(256, '\0');
  const ssize_t n = ::read(reason[0], why.data(), why.size());
  ::close(reason[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 103;
  if (code == kNoNamespace)
    return std::unexpected("no pid namespace can be made here: " + why.substr(0, std::max<ssize_t>(n, 0)));
  return code;
}

// Every start in a pid namespace has the same id and starts its serials again: a run killed at its first
// write leaves a temporary named as the next run's first, which the next run neither trips over nor keeps.
TEST(TempSweep, AKilledRunInAPidNamespaceIsNeitherInTheWayNorKept) {
  TempDir dir;
  const fs::path target = dir / "Vol 1.cbz";
  const auto killed = in_pid_namespace([&] {
    auto temp = TempFile::beside(TempLedger(), target);
    ::_exit(temp ? 0 : 1);  // ends as a kill would: the temporary neither placed nor removed
    return 1;
  });
  if (!killed) GTEST_SKIP() << killed.error();
  ASSERT_EQ(*killed, 0);
  ASSERT_EQ(names_in(dir.path()).size(), 1u);

  struct Rerun {
    const char* what;
    std::function<int()> run;
    std::vector<std::string> left;
  };
  const std::string leftover = names_in(dir.path())[0];
  const Rerun reruns[] = {
      {"writes beside it",
       [&] { return write_bytes_beside(TempLedger(), target, "volume", WriteMode::Durable) ? 0 : 1; },
       {leftover, "Vol 1.cbz"}},
      {"sweeps it",
       [&] {
         return sweep_temps(dir.path()) == SweepCount{1, 0} ? 0 : 1;
       },
       {"Vol 1.cbz"}},
  };
  for (const auto& r : reruns) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(in_pid_namespace(r.run), 0);
    EXPECT_EQ(names_in(dir.path()), r.left);
  }
  EXPECT_EQ(read_file(target), "volume");
}

TEST(TempSweep, ADeadWritersFolderGoesWholeAndNothingElse) {
  TempDir dir, outside;
  write_file(outside / "mine.png", "someone's");
  const std::uint32_t gone = dead_pid();
  // A dead writer's half-filled folder, holding a link out: the folder goes, what the link names stays.
  const fs::path dead = dir / temp_name("Chapter 2", gone, 1);
  fs::create_directory(dead);
  write_file(dead / "01.png", "page");
  fs::create_directory_symlink(outside.path(), dead / "out");
  // Named for a dead process but locked, and a live writer's.
  const fs::path locked = dir / temp_name("Chapter 3", gone, 2);
  fs::create_directory(locked);
  auto lock = FileLock::take_existing(locked);
  ASSERT_TRUE(lock);
  auto live = TempFolder::beside(TempLedger(), dir / "Chapter 4");
  ASSERT_TRUE(live) << live.error();
  // A link of our name is no folder of ours; a user's folder of another name is not either.
  fs::create_directory_symlink(outside.path(), dir / temp_name("Chapter 5", gone, 3));
  fs::create_directory(dir / ".Chapter 6.pagelin-x.tmp");

  EXPECT_EQ(sweep_temps(dir.path()), (SweepCount{1, 2}));
  std::vector<std::string> kept{locked.filename().string(), live->path().filename().string(),
                                temp_name("Chapter 5", gone, 3), ".Chapter 6.pagelin-x.tmp"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
  EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"mine.png"});
  lock.reset();
  EXPECT_EQ(sweep_temps(dir.path()).removed, 1u) << "its lock released, the dead writer's folder goes";
}

TEST(TempFolder, PlacedOnlyWhereNothingIsElseRemovedWhole) {
  TempDir dir;
  const fs::path target = dir / "Chapter 2";
  const TempLedger temps(dir / "ledger");
  {
    auto folder = TempFolder::beside(temps, target);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(temp_writer(folder->path().filename().native()), current_pid());
    EXPECT_TRUE(file_lock_held(folder->path()));
    auto page = NewFile::create_in(folder->descriptor(), folder->path() / "01.png");
    ASSERT_TRUE(page && page->write("page"));
    ASSERT_TRUE(folder->place());
  }
  EXPECT_EQ(read_file(target / "01.png"), "page");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Chapter 2", "ledger"}));
  EXPECT_EQ(names_in(dir / "ledger").size(), 1u) << "the folder was recorded for the sweep";

  // The target taken meanwhile stays as it is; the temporary goes with what was made in it.
  {
    auto folder = TempFolder::beside(temps, target);
    ASSERT_TRUE(folder);
    auto page = NewFile::create_in(folder->descriptor(), folder->path() / "01.png");
    ASSERT_TRUE(page && page->write("other"));
    EXPECT_EQ(folder->place().error(), "File exists (os error 17)");
  }
  EXPECT_EQ(read_file(target / "01.png"), "page");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Chapter 2", "ledger"}));
}

TEST(TempSweep, TheLedgerNamesTheFoldersAndForgetsThemOnceClean) {
  TempDir dir;
  const fs::path ledger = dir / "ledger", series = dir / "Series";
  fs::create_directories(series);
  const TempLedger temps(ledger);
  ASSERT_TRUE(write_bytes_beside(temps, series / "metadata.json", "{}", WriteMode::Durable));
  ASSERT_EQ(names_in(ledger).size(), 1u);
  write_file(series / temp_name("Vol 1.cbz", dead_pid(), 1), "cut short");
  auto live = TempFile::beside(temps, series / "Vol 2.cbz");
  ASSERT_TRUE(live);

  EXPECT_EQ(temps.sweep(), (SweepCount{1, 1}));
  EXPECT_EQ(names_in(ledger).size(), 1u) << "a folder with a live writer stays recorded";
  live->discard();
  EXPECT_EQ(temps.sweep(), (SweepCount{0, 0}));
  EXPECT_TRUE(names_in(ledger).empty());
  EXPECT_EQ(names_in(series), std::vector<std::string>{"metadata.json"});
  // Without a ledger nothing is recorded and nothing swept.
  const TempLedger none;
  ASSERT_TRUE(write_bytes_beside(none, series / "notes.json", "{}", WriteMode::Durable));
  EXPECT_TRUE(names_in(ledger).empty());
  EXPECT_EQ(none.sweep(), (SweepCount{0, 0}));
}

}  // namespace
}  // namespace pln
