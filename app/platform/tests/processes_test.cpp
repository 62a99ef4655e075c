#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/processes.hpp"
#include "platform/testing/process_tree.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::write_file;

// A stat line with the given name, parent, times and resident pages; the other fields are filler.
std::string stat_line(int pid, std::string_view comm, int ppid, int utime, int stime, int start, int rss) {
  return fmt::format("{} ({}) S {} 1 1 0 -1 4194560 100 0 0 0 {} {} 0 0 20 0 1 0 {} 12345678 {} 1844 1 1 0 0 0\n", pid,
                     comm, ppid, utime, stime, start, rss);
}

TEST(Procfs, ReadsWhatItCanAndSkipsWhatVanished) {
  TempDir root;
  fs::create_directory_symlink("42", root.path() / "self");
  write_file(root.path() / "42/stat", stat_line(42, "pagelin", 1, 30, 12, 500, 10));
  // A name with spaces and parentheses of its own.
  write_file(root.path() / "43/stat", stat_line(43, "a) (b c", 42, 1, 2, 600, 3));
  // The kernel's 15 bytes of a longer name, recovered from the command line.
  write_file(root.path() / "44/stat", stat_line(44, "WebKitNetworkPr", 42, 0, 0, 700, 1));
  write_file(root.path() / "44/cmdline", std::string("/usr/lib/webkit/WebKitNetworkProcess\0--x\0", 41));
  // Invalid UTF-8 in a name.
  write_file(root.path() / "45/stat", stat_line(45, "bad\xff\xfe", 42, 0, 0, 800, 1));
  // Gone between the listing and the read; a cut-off line; not a process folder.
  fs::create_directories(root.path() / "46");
  write_file(root.path() / "47/stat", "47 (half) S 1 1");
  write_file(root.path() / "sys/stat", stat_line(48, "x", 1, 0, 0, 0, 1));
  write_file(root.path() / "meminfo", "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n");
  write_file(root.path() / "stat",
             "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 50 0 25 400 25 0 0 0 0 0\n"
             "cpu1 50 0 25 400 25 0 0 0 0 0\nintr 1 2 3\n");

  auto source = procfs_source(root.path());
  EXPECT_EQ(source->own_pid(), 42u);
  auto list = source->processes();
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  ASSERT_EQ(list.size(), 4u);
  // A copied tree has no child lists: the program's tree is picked out of the whole list by parent.
  std::vector<std::uint32_t> tree;
  for (auto& p : source->tree_processes(42)) tree.push_back(p.pid);
  std::sort(tree.begin() + 1, tree.end());
  EXPECT_EQ(tree, (std::vector<std::uint32_t>{42, 43, 44, 45}));
  for (auto& p : list) source->describe(p);  // full names are read only for the processes asked about
  long page = ::sysconf(_SC_PAGESIZE);
  EXPECT_EQ(list[0].name, "pagelin");
  EXPECT_EQ(list[0].parent, 1u);
  EXPECT_EQ(list[0].cpu_ticks, 42u);
  EXPECT_EQ(list[0].start_ticks, 500u);
  EXPECT_EQ(list[0].memory, 10u * page);
  EXPECT_EQ(list[1].name, "a) (b c");
  EXPECT_EQ(list[1].parent, 42u);
  EXPECT_EQ(list[2].name, "WebKitNetworkProcess");
  EXPECT_EQ(list[3].name, "bad\xEF\xBF\xBD\xEF\xBF\xBD");

  auto m = source->machine();
  EXPECT_EQ(m.memory_total, 16000000ull * 1024);
  EXPECT_EQ(m.memory_available, 4000000ull * 1024);
  EXPECT_EQ(m.cpu_total_ticks, 1000u);
  EXPECT_EQ(m.cpu_busy_ticks, 150u);
  EXPECT_EQ(m.cpu_count, 2u);
}

TEST(Procfs, FollowsChildListsWhereTheKernelKeepsThem) {
  TempDir root;
  for (int pid : {42, 43, 44, 50})
    write_file(root.path() / fmt::format("{}/stat", pid), stat_line(pid, "p", 1, 0, 0, 1, 1));
  // The children of each thread; a child listed twice is read once; 50 is on the machine but not below 42.
  write_file(root.path() / "42/task/42/children", "43 ");
  write_file(root.path() / "42/task/47/children", "44 43 ");
  write_file(root.path() / "43/task/43/children", "");
  write_file(root.path() / "44/task/44/children", "46 ");  // ended before it was read
  auto source = procfs_source(root.path());
  std::vector<std::uint32_t> tree;
  for (auto& p : source->tree_processes(42)) tree.push_back(p.pid);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree.front(), 42u);
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(tree, (std::vector<std::uint32_t>{42, 43, 44}));
}

TEST(Procfs, AnEmptyTreeGivesNothingAndNamesNoProcessId) {
  TempDir root;
  auto source = procfs_source(root.path());
  EXPECT_TRUE(source->processes().empty());
  auto m = source->machine();
  EXPECT_EQ(m.memory_total, 0u);
  EXPECT_EQ(m.cpu_count, 1u);
  auto pid = source->own_pid();
  ASSERT_FALSE(pid);
  EXPECT_NE(pid.error().find("process id"), std::string::npos);
}

TEST(Procfs, SeesASpawnedChildAndGrandchildUnderTheirFullNames) {
  testing::ProcessTree tree("WebKitWebProcess");
  auto source = procfs_source();
  auto own = source->own_pid();
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, static_cast<std::uint32_t>(::getpid()));
  std::map<std::uint32_t, ProcessInfo> by_pid;
  for (auto& p : source->processes()) by_pid[p.pid] = p;
  ASSERT_TRUE(by_pid.count(tree.child()));
  source->describe(by_pid[tree.grandchild()]);
  ASSERT_TRUE(by_pid.count(tree.grandchild()));
  EXPECT_EQ(by_pid[tree.child()].parent, *own);
  EXPECT_EQ(by_pid[tree.grandchild()].parent, tree.child());
  EXPECT_EQ(by_pid[tree.grandchild()].name, "WebKitWebProcess");
  EXPECT_GT(by_pid[tree.grandchild()].memory, 0u);
  EXPECT_GT(by_pid[*own].memory, 0u);
  // Following child links finds the same descendants, with what they are, and nothing else.
  std::map<std::uint32_t, ProcessInfo> in_tree;
  for (auto& p : source->tree_processes(*own)) in_tree[p.pid] = p;
  EXPECT_TRUE(in_tree.count(*own));
  ASSERT_TRUE(in_tree.count(tree.grandchild()));
  EXPECT_EQ(in_tree[tree.grandchild()].parent, tree.child());
  EXPECT_EQ(in_tree[tree.grandchild()].start_ticks, by_pid[tree.grandchild()].start_ticks);
  for (const auto& [pid, p] : in_tree) EXPECT_TRUE(pid == *own || in_tree.count(p.parent)) << pid;
  EXPECT_FALSE(in_tree.count(1));
  auto m = source->machine();
  EXPECT_GT(m.memory_total, 0u);
  EXPECT_LE(m.memory_available, m.memory_total);
  EXPECT_GE(m.cpu_count, 1u);
}

}  // namespace
}  // namespace pln
