// How much processor time and memory the program's processes use, and the machine's totals.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/processes.hpp"

namespace pln {

struct ProcessStat {
  std::uint32_t pid = 0;
  std::string kind;  // "app", "suwayomi", "webview", "webview-network", "webview-gpu" or "other"
  std::string name;
  std::uint64_t memory = 0;  // resident bytes
  float cpu = 0;             // percent of the whole machine
  bool counted = true;
};

struct SysStats {
  std::uint64_t app_memory = 0;
  float app_cpu = 0;
  unsigned app_processes = 0;
  std::uint64_t sys_memory_used = 0;
  std::uint64_t sys_memory_total = 0;
  float sys_cpu = 0;
  unsigned cpu_count = 1;
  std::vector<ProcessStat> processes;  // largest memory first
};

Json to_json(const ProcessStat& p);
Json to_json(const SysStats& s);

// Processor figures cover the time since the previous sample; the first sample reports 0.
class StatsSampler {
 public:
  explicit StatsSampler(ProcessSource& source) : source_(source) {}
  Result<SysStats> sample();

 private:
  struct Seen {
    std::uint64_t start_ticks;
    std::uint64_t cpu_ticks;
  };
  struct Described {
    std::uint64_t start_ticks;
    std::string name, exe;
  };
  ProcessSource& source_;
  std::unordered_map<std::uint32_t, Seen> seen_;
  std::unordered_map<std::uint32_t, Described> described_;  // the program's processes, by id
  std::optional<MachineInfo> last_machine_;
};

class App;

// The session's sampler over the system's process table, a managed state of the App.
struct StatsState {
  std::unique_ptr<ProcessSource> source = procfs_source();
  StatsSampler sampler{*source};
};

// A sample of the App's sampler. One that throws half-way leaves the sampler in doubt: later calls
// fail with "stats lock poisoned" instead of guessing.
Result<SysStats> sys_stats(App& app);

}  // namespace pln
