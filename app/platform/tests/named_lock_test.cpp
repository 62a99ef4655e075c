// A lock a shared name stands for: one holder at a time, the file gone with its holder, and a waiter that
// got the lock of a removed file holds the one now at the name instead.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "core/testing/eventually.hpp"
#include "platform/file_lock.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether this process waits for the flock of the file with this inode (a blocked entry in /proc/locks).
bool waiting_for(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string pid = std::to_string(::getpid());
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string n, arrow, kind, advisory, mode, holder, device;
    fields >> n >> arrow >> kind >> advisory >> mode >> holder >> device;
    if (arrow == "->" && kind == "FLOCK" && holder == pid && device.ends_with(":" + std::to_string(inode))) return true;
  }
  return false;
}

TEST(NamedLock, OneHolderAtATimeAndTheFileGoesWithTheLast) {
  TempDir dir;
  const fs::path file = dir.path() / ".pair.lock";
  {
    auto first = NamedLock::try_take(file);
    ASSERT_TRUE(first);
    EXPECT_TRUE(file_lock_held(file));
    EXPECT_FALSE(NamedLock::try_take(file));  // another holder in this process is refused too
  }
  EXPECT_FALSE(fs::exists(file));

  // A holder that was killed left its file: the lock is free, and goes with its next holder.
  std::ofstream(file).close();
  {
    auto taken = NamedLock::wait(file);
    ASSERT_TRUE(taken) << taken.error();
  }
  EXPECT_FALSE(fs::exists(file));

  EXPECT_FALSE(NamedLock::try_take(dir.path() / "missing" / ".pair.lock"));
  EXPECT_FALSE(NamedLock::wait(dir.path() / "missing" / ".pair.lock"));
}

TEST(NamedLock, AWaiterHoldsTheFileAtTheNameOnceTheHolderLeft) {
  TempDir dir;
  const fs::path file = dir.path() / ".pair.lock";
  std::optional<NamedLock> first = NamedLock::try_take(file);
  ASSERT_TRUE(first);
  const ino_t removed = inode_of(file);
  std::promise<void> checked;
  auto waiter = std::async(std::launch::async, [&, done = checked.get_future()] {
    auto second = NamedLock::wait(file);
    EXPECT_TRUE(second) << second.error();
    done.wait();
  });
  // However the checks below end, the waiter gets the lock and ends.
  struct Ending {
    std::optional<NamedLock>& first;
    std::promise<void>& checked;
    ~Ending() {
      first.reset();
      checked.set_value();
    }
  } ending{first, checked};
  ASSERT_TRUE(testing::eventually([&] { return waiting_for(removed); }));
  first.reset();  // its file goes; the waiter gets the lock of the removed file, and must not keep it
  ASSERT_TRUE(testing::eventually([&] { return file_lock_held(file); }));
  EXPECT_FALSE(NamedLock::try_take(file));
}

}  // namespace
}  // namespace pln
