// Folder swaps cut short by a kill after each step: the name holds the old folder or the new one, and
// the next sweep leaves nothing else beside it.
#include "platform/folder_swap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "platform/durable_file.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::read_file;
using testing::write_file;

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of two files, so that a half-removed one shows.
void fill(const fs::path& folder, const std::string& which) {
  write_file(folder / "which", which);
  write_file(folder / "sub" / "more", which);
}

TEST(FolderSwap, AKillAfterAnyStepLeavesTheOldOrTheNew) {
  struct Kill {
    const char* label;
    std::optional<SwapStep> after;  // none: killed once staged, before the swap began
    bool runs;                      // whether the swap starts at all
  };
  const Kill kills[] = {
      {"staged", std::nullopt, false},
      {"exchanged", SwapStep::Exchanged, true},
      {"moved aside", SwapStep::MovedAside, true},
      {"moved in", SwapStep::MovedIn, true},
      {"settled", SwapStep::Settled, true},
      {"removed", SwapStep::Removed, true},
  };
  for (const bool kept : {false, true})  // an installer's swap, or a staged folder kept across starts
    for (const bool had_old : {true, false})
      for (const bool without_exchange : {false, true})
        for (const auto& kill : kills) {
          const std::string label = std::string(kill.label) + (had_old ? ", over an old folder" : ", first") +
                                    (without_exchange ? ", without exchange" : "") + (kept ? ", kept staged" : "");
          TempDir dir, bin;
          const fs::path target = dir / "server";
          // A kept staged folder's old copy is handed to the caller's disposal (here a bin), never removed.
          SwapOptions options;
          if (kept)
            options = {.keep_staged = true, .dispose = [&](const fs::path& old) -> Status {
                         fs::rename(old, bin / std::to_string(listing(bin.path()).size()));
                         return {};
                       }};
          if (had_old) fill(target, "old");
          fill(swap_staging_folder(target), "new");
          if (kept) {
            ASSERT_TRUE(mark_staged(swap_staging_folder(target)));
          }
          if (kill.runs) {
            const SwapHooks hooks{.after =
                                      [&](SwapStep step) {
                                        if (step == kill.after) _exit(0);
                                      },
                                  .without_exchange = without_exchange};
            // The kill: the child ends at that step without running anything after it.
            EXPECT_EXIT(
                {
                  (void)swap_in_folder(target, options, hooks);
                  _exit(0);
                },
                ::testing::ExitedWithCode(0), "")
                << label;
          }
          sweep_folder_swap(target, options);
          const std::string which = read_file(target / "which");
          // Only a swap without exchange over an old folder ever has nothing at the name; the sweep puts the
          // old back then. A step the swap never takes is no kill: it runs to the end.
          const bool cut_before_new = kill.after == SwapStep::MovedAside && had_old && without_exchange;
          const bool new_in = kill.runs && !cut_before_new;
          EXPECT_EQ(which, new_in ? "new" : had_old ? "old" : "") << label;
          if (!which.empty()) {
            EXPECT_EQ(read_file(target / "sub" / "more"), which) << label;
          }
          EXPECT_FALSE(fs::exists(target / kStagedMark)) << label;
          // A kept staged folder the swap never took survives the sweep, and the next swap takes it.
          std::vector<std::string> left;
          if (kept && !new_in) left.push_back(".server.new");
          if (new_in || had_old) left.push_back("server");
          EXPECT_EQ(listing(dir.path()), left) << label;
          if (kept && !new_in) {
            EXPECT_TRUE(swap_in_folder(target, options)) << label;
            EXPECT_EQ(read_file(target / "which"), "new") << label;
            EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"server"}) << label;
          }
          // The old folder, whole, in the bin once: never lost before the new one is in, never twice.
          if (kept) {
            EXPECT_EQ(listing(bin.path()), had_old ? std::vector<std::string>{"0"} : std::vector<std::string>{})
                << label;
            if (had_old) {
              EXPECT_EQ(read_file(bin / "0" / "which"), "old") << label;
              EXPECT_EQ(read_file(bin / "0" / "sub" / "more"), "old") << label;
              EXPECT_FALSE(fs::exists(bin / "0" / kStagedMark)) << label;
            }
          }
        }
}

TEST(FolderSwap, AMoveThatFailsPutsTheOldBack) {
  TempDir dir;
  const fs::path target = dir / "pair";
  fill(target, "old");
  fill(swap_staging_folder(target), "new");
  const SwapHooks hooks{.move_in = [](const fs::path&, const fs::path&) -> Status { return fail("No space left"); }};
  auto swapped = swap_in_folder(target, {}, hooks);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), "No space left");
  EXPECT_EQ(read_file(target / "which"), "old");
  EXPECT_FALSE(fs::exists(swap_aside_folder(target)));
  EXPECT_EQ(read_file(swap_staging_folder(target) / "which"), "new");  // the caller's to retry or remove

  EXPECT_TRUE(swap_in_folder(target));
  EXPECT_EQ(read_file(target / "which"), "new");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"pair"});
  EXPECT_FALSE(swap_in_folder(target));  // nothing staged
}

// A program's own folder: staged under a name of the caller's, never swapped through an empty name, and
// a folder at that name without the mark is the old copy an exchange left there, never swapped back in.
TEST(FolderSwap, AFolderThatMustNeverBeEmptyIsOnlyExchanged) {
  TempDir dir;
  const fs::path target = dir / "App", staged = dir / "App.update";
  std::vector<std::string> disposed;
  const SwapOptions options{
      .staged = staged, .keep_staged = true, .exchange_only = true, .dispose = [&](const fs::path& old) -> Status {
        disposed.push_back(read_file(old / "which"));
        return remove_tree(old);
      }};
  fill(target, "old");
  fill(staged, "new");
  ASSERT_TRUE(mark_staged(staged));
  std::vector<SwapStep> steps;
  auto refused = swap_in_folder(target, options, {.without_exchange = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(target / "which"), "old");
  EXPECT_TRUE(holds_staged_mark(staged));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"App", "App.update"}));

  ASSERT_TRUE(swap_in_folder(target, options, {.after = [&](SwapStep s) { steps.push_back(s); }}));
  EXPECT_EQ(steps, (std::vector<SwapStep>{SwapStep::Exchanged, SwapStep::Settled, SwapStep::Removed}));
  EXPECT_EQ(read_file(target / "which"), "new");
  EXPECT_EQ(disposed, std::vector<std::string>{"old"});
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"App"});
  EXPECT_EQ(listing(target), (std::vector<std::string>{"sub", "which"}));

  // An unmarked folder at the staging name (an old copy whose disposal failed) is disposed of by the sweep
  // and never swapped in.
  fill(staged, "older");
  EXPECT_FALSE(swap_in_folder(target, options));
  EXPECT_EQ(read_file(target / "which"), "new");
  sweep_folder_swap(target, options);
  EXPECT_EQ(disposed, (std::vector<std::string>{"old", "older"}));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"App"});
}

TEST(FolderSwap, TheSweepOfAFolderFindsEveryLeftover) {
  TempDir dir;
  fill(swap_aside_folder(dir / "a"), "old a");  // moved aside, nothing at the name: put back
  fill(dir / "b", "new b");
  fill(swap_aside_folder(dir / "b"), "old b");   // moved aside after the new one came: goes
  fill(swap_staging_folder(dir / "c"), "half");  // staged and never swapped: goes
  fill(dir / "d", "d");                          // untouched
  sweep_folder_swaps_in(dir.path());
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(read_file(dir / "a" / "which"), "old a");
  EXPECT_EQ(read_file(dir / "b" / "which"), "new b");
}

}  // namespace
}  // namespace pln
