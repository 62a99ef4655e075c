#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/testing/process_tree.hpp"
#include "shell/sys_stats.hpp"

namespace pln {
namespace {

constexpr std::uint64_t MiB = 1 << 20;

class FakeSource final : public ProcessSource {
 public:
  std::vector<ProcessInfo> list;
  MachineInfo totals;
  Result<std::uint32_t> own = 100u;
  std::vector<ProcessInfo> processes() override { return list; }
  MachineInfo machine() override { return totals; }
  Result<std::uint32_t> own_pid() override { return own; }

  ProcessInfo& at(std::uint32_t pid) {
    for (auto& p : list)
      if (p.pid == pid) return p;
    throw std::logic_error("no such pid");
  }
};

FakeSource family() {
  FakeSource s;
  s.totals = {16 * 1024 * MiB, 4 * 1024 * MiB, 10000, 2000, 4};
  //        pid  parent start  name                    exe                                  memory    ticks
  s.list = {{1, 0, 1, "init", "/sbin/init", 9 * MiB, 500},
            {100, 1, 50, "pagelin", "/usr/bin/pagelin", 200 * MiB, 1000},
            {101, 100, 60, "WebKitWebProcess", "/usr/lib/webkit/WebKitWebProcess", 300 * MiB, 100},
            {102, 100, 60, "WebKitNetworkProcess", "/usr/lib/webkit/WebKitNetworkProcess", 40 * MiB, 10},
            {103, 100, 60, "WebKitGPUProcess", "/usr/lib/webkit/WebKitGPUProcess", 80 * MiB, 10},
            {104, 100, 70, "java", "/home/u/.local/share/Suwayomi/jre/bin/java", 500 * MiB, 300},
            {105, 104, 80, "helper", "/usr/bin/helper", 40 * MiB, 0},  // grandchild
            {106, 105, 90, "zombie", "", 0, 0},                        // great-grandchild, no memory
            {107, 1, 95, "WebKitWebProcess", "/usr/lib/webkit/WebKitWebProcess", 50 * MiB, 0}};  // not ours
  return s;
}

TEST(SysStats, FirstSampleCountsTheTreeWithoutProcessorFigures) {
  FakeSource source = family();
  StatsSampler sampler(source);
  auto s = sampler.sample();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->app_processes, 7u);
  EXPECT_EQ(s->app_memory, (200 + 300 + 40 + 80 + 500 + 40) * MiB);
  EXPECT_EQ(s->app_cpu, 0.0f);
  EXPECT_EQ(s->sys_cpu, 0.0f);
  EXPECT_EQ(s->sys_memory_total, 16 * 1024 * MiB);
  EXPECT_EQ(s->sys_memory_used, 12 * 1024 * MiB);
  EXPECT_EQ(s->cpu_count, 4u);
  // Largest first; equal memory keeps the tree's order; the process without memory is left out.
  std::vector<std::tuple<std::uint32_t, std::string, std::string>> rows;
  for (auto& p : s->processes) {
    rows.emplace_back(p.pid, p.kind, p.name);
    EXPECT_EQ(p.cpu, 0.0f);
    EXPECT_TRUE(p.counted);
  }
  using R = decltype(rows)::value_type;
  EXPECT_EQ(rows, (std::vector<R>{{104, "suwayomi", "java"},
                                  {101, "webview", "WebKitWebProcess"},
                                  {100, "app", "pagelin"},
                                  {103, "webview-gpu", "WebKitGPUProcess"},
                                  {102, "webview-network", "WebKitNetworkProcess"},
                                  {105, "other", "helper"}}));
}

TEST(SysStats, ProcessorFiguresCoverTheTimeSinceThePreviousSample) {
  FakeSource source = family();
  StatsSampler sampler(source);
  ASSERT_TRUE(sampler.sample());
  // 1000 ticks pass over 4 processors (250 each); the program used 100 of them: 40 % of one
  // processor, 10 % of the machine.
  source.totals.cpu_total_ticks += 1000;
  source.totals.cpu_busy_ticks += 300;
  source.at(100).cpu_ticks += 100;
  source.at(101).cpu_ticks += 50;
  // The id 103 now belongs to a process that started later: it has no history yet.
  source.at(103).start_ticks = 99;
  source.at(103).cpu_ticks = 5000;
  auto s = sampler.sample();
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->app_cpu, 15.0f);
  EXPECT_FLOAT_EQ(s->sys_cpu, 30.0f);
  for (auto& p : s->processes) {
    float want = p.pid == 100 ? 10.0f : p.pid == 101 ? 5.0f : 0.0f;
    EXPECT_FLOAT_EQ(p.cpu, want) << p.pid;
  }
  // A runaway figure is clamped to the machine.
  source.totals.cpu_total_ticks += 100;
  source.at(104).cpu_ticks += 10000;
  s = sampler.sample();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->app_cpu, 100.0f);
}

TEST(SysStats, OwnProcessMissingOrUnknown) {
  FakeSource source = family();
  std::erase_if(source.list, [](auto& p) { return p.pid == 100; });
  StatsSampler sampler(source);
  auto s = sampler.sample();
  ASSERT_TRUE(s);
  // Its own entry is skipped but counted; its children are still found through their parent id.
  EXPECT_EQ(s->app_processes, 7u);
  EXPECT_EQ(s->processes.size(), 5u);
  for (auto& p : s->processes) EXPECT_NE(p.kind, "app");

  source.own = fail("Could not determine the program's process id.");
  s = sampler.sample();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Could not determine the program's process id.");
}

TEST(SysStats, JsonKeysInTheirOrder) {
  SysStats s;
  s.app_cpu = 12.3f;
  s.processes.push_back(ProcessStat{7, "app", "pagelin", 1, 0.5f, true});
  EXPECT_EQ(to_json(s).dump(),
            R"({"app_memory":0,"app_cpu":12.3,"app_processes":0,"sys_memory_used":0,"sys_memory_total":0,)"
            R"("sys_cpu":0.0,"cpu_count":1,"processes":[{"pid":7,"kind":"app","name":"pagelin","memory":1,)"
            R"("cpu":0.5,"counted":true}]})");
}

TEST(SysStats, CountsARealChildAndGrandchild) {
  testing::ProcessTree tree("WebKitWebProcess");
  auto source = procfs_source();
  // A process that has just started may show no resident memory yet, and such entries are left out:
  // a first sample of a new sampler is taken until the grandchild's memory shows.
  Result<SysStats> s = fail("not sampled");
  std::map<std::uint32_t, ProcessStat> by_pid;
  for (int i = 0; i < 500 && !by_pid.count(tree.grandchild()); ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StatsSampler sampler(*source);
    s = sampler.sample();
    ASSERT_TRUE(s) << s.error();
    by_pid.clear();
    for (auto& p : s->processes) by_pid[p.pid] = p;
  }
  EXPECT_GE(s->app_processes, 3u);
  for (auto& [pid, p] : by_pid) EXPECT_EQ(p.cpu, 0.0f);
  ASSERT_TRUE(by_pid.count(tree.child()));
  ASSERT_TRUE(by_pid.count(tree.grandchild()));
  EXPECT_EQ(by_pid[tree.child()].kind, "other");
  EXPECT_EQ(by_pid[tree.grandchild()].kind, "webview");
  EXPECT_EQ(by_pid[tree.grandchild()].name, "WebKitWebProcess");
  EXPECT_GT(s->sys_memory_total, 0u);
  EXPECT_EQ(s->app_cpu, 0.0f);
}

}  // namespace
}  // namespace pln
