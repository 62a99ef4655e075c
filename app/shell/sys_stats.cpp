#include "shell/sys_stats.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "core/app.hpp"
#include "core/ascii.hpp"

namespace pln {
namespace {

// The shortest text that reads back as the same 32-bit float, so results show 12.3 and not
// 12.300000190734863.
Json f32(float v) { return Json(std::strtod(fmt::format("{}", v).c_str(), nullptr)); }

float clamp_percent(double v) { return static_cast<float>(std::clamp(v, 0.0, 100.0)); }

// The web view's helper processes, by the names WebKitGTK gives them.
std::string kind_of(const ProcessInfo& p, std::uint32_t own) {
  if (p.pid == own) return "app";
  if (ascii_lower(p.exe).find("suwayomi") != std::string::npos) return "suwayomi";
  std::string name = ascii_lower(p.name);
  if (name.find("webkitwebprocess") != std::string::npos) return "webview";
  if (name.find("webkitgpuprocess") != std::string::npos) return "webview-gpu";
  if (name.find("webkitnetworkprocess") != std::string::npos) return "webview-network";
  return "other";
}

}  // namespace

Json to_json(const ProcessStat& p) {
  return Json{{"pid", p.pid},       {"kind", p.kind},    {"name", p.name},
              {"memory", p.memory}, {"cpu", f32(p.cpu)}, {"counted", p.counted}};
}

Json to_json(const SysStats& s) {
  Json list = Json::array();
  for (const auto& p : s.processes) list.push_back(to_json(p));
  return Json{{"app_memory", s.app_memory},
              {"app_cpu", f32(s.app_cpu)},
              {"app_processes", s.app_processes},
              {"sys_memory_used", s.sys_memory_used},
              {"sys_memory_total", s.sys_memory_total},
              {"sys_cpu", f32(s.sys_cpu)},
              {"cpu_count", s.cpu_count},
              {"processes", std::move(list)}};
}

Result<SysStats> StatsSampler::sample() {
  const std::uint32_t own = TRY(source_.own_pid());
  // Only the program's tree is read: the rest of the machine's processes never reach the figures.
  std::vector<ProcessInfo> all = source_.tree_processes(own);
  MachineInfo machine = source_.machine();

  // Processor time that passed on the whole machine since the previous sample.
  std::uint64_t elapsed = 0, busy = 0;
  if (last_machine_ && machine.cpu_total_ticks > last_machine_->cpu_total_ticks) {
    elapsed = machine.cpu_total_ticks - last_machine_->cpu_total_ticks;
    if (machine.cpu_busy_ticks > last_machine_->cpu_busy_ticks)
      busy = machine.cpu_busy_ticks - last_machine_->cpu_busy_ticks;
  }
  last_machine_ = machine;
  const unsigned cpus = std::max(machine.cpu_count, 1u);

  // A process's figure is in percent of one processor, as the system layer reports it.
  std::unordered_map<std::uint32_t, double> raw_cpu;
  std::unordered_map<std::uint32_t, Seen> seen;
  for (const auto& p : all) {
    double cpu = 0;
    auto before = seen_.find(p.pid);
    if (elapsed > 0 && before != seen_.end() && before->second.start_ticks == p.start_ticks &&
        p.cpu_ticks >= before->second.cpu_ticks)
      cpu = double(p.cpu_ticks - before->second.cpu_ticks) * 100.0 * cpus / double(elapsed);
    raw_cpu[p.pid] = cpu;
    seen[p.pid] = {p.start_ticks, p.cpu_ticks};
  }
  seen_ = std::move(seen);  // processes that ended are forgotten

  // The program's tree: itself (counted even when it could not be read), then its descendants.
  std::vector<std::uint32_t> tree{own};
  for (const auto& p : all)
    if (p.pid != own) tree.push_back(p.pid);

  // Names and executables are read once per process of the tree, not on every sample.
  std::unordered_map<std::uint32_t, ProcessInfo*> by_pid;
  for (auto& p : all) by_pid[p.pid] = &p;
  std::unordered_map<std::uint32_t, Described> described;
  for (std::uint32_t pid : tree) {
    auto it = by_pid.find(pid);
    if (it == by_pid.end()) continue;
    ProcessInfo& p = *it->second;
    auto known = described_.find(pid);
    if (known != described_.end() && known->second.start_ticks == p.start_ticks) {
      p.name = known->second.name;
      p.exe = known->second.exe;
    } else {
      source_.describe(p);
    }
    described[pid] = {p.start_ticks, p.name, p.exe};
  }
  described_ = std::move(described);

  SysStats out;
  out.cpu_count = cpus;
  double cpu_sum = 0;
  for (std::uint32_t pid : tree) {
    auto it = by_pid.find(pid);
    if (it == by_pid.end()) continue;  // still counted in app_processes
    const ProcessInfo& p = *it->second;
    out.app_memory += p.memory;
    cpu_sum += raw_cpu[pid];
    out.processes.push_back(
        ProcessStat{pid, kind_of(p, own), p.name, p.memory, clamp_percent(raw_cpu[pid] / cpus), true});
  }
  std::erase_if(out.processes, [](const ProcessStat& s) { return s.memory == 0 && s.kind != "app"; });
  std::stable_sort(out.processes.begin(), out.processes.end(),
                   [](const ProcessStat& a, const ProcessStat& b) { return a.memory > b.memory; });

  out.app_cpu = clamp_percent(cpu_sum / cpus);
  out.app_processes = static_cast<unsigned>(tree.size());
  out.sys_memory_total = machine.memory_total;
  out.sys_memory_used =
      machine.memory_total > machine.memory_available ? machine.memory_total - machine.memory_available : 0;
  out.sys_cpu = elapsed > 0 ? clamp_percent(double(busy) * 100.0 / double(elapsed)) : 0.0f;
  return out;
}

Result<SysStats> sys_stats(App& app) {
  auto state = app.state<StatsState>().lock();
  if (!state) return fail("stats lock poisoned");
  return (*state)->sampler.sample();
}

}  // namespace pln
