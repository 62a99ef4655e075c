// The process list and the machine's memory and processor counters, as the system reports them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  std::uint64_t start_ticks = 0;  // start time since boot: tells a reused id from the old process
  std::string name;               // the system's name for it; invalid UTF-8 replaced
  std::string exe;                // executable path; empty when it cannot be read
  std::uint64_t memory = 0;       // resident bytes
  std::uint64_t cpu_ticks = 0;    // user + system time so far
  char state = 'R';               // 'Z' for one that ended and waits to be reaped
};

struct MachineInfo {
  std::uint64_t memory_total = 0;      // bytes
  std::uint64_t memory_available = 0;  // bytes
  std::uint64_t cpu_total_ticks = 0;   // all processors together, since boot
  std::uint64_t cpu_busy_ticks = 0;    // the part of it not idle or waiting for I/O
  unsigned cpu_count = 1;              // logical processors, at least 1
};

class ProcessSource {
 public:
  virtual ~ProcessSource() = default;
  // Every process that could be read; processes that end while being read are left out. A source may
  // leave `exe` empty and `name` short here and fill them in describe(), for the processes asked about.
  virtual std::vector<ProcessInfo> processes() = 0;
  // The process `root` and everything descended from it, root first. By default picked out of
  // processes(); a source that can follow child links reads only these.
  virtual std::vector<ProcessInfo> tree_processes(std::uint32_t root);
  virtual void describe(ProcessInfo&) {}
  // One process, described; none when it is gone. By default looked up in processes().
  virtual std::optional<ProcessInfo> process(std::uint32_t pid);
  // Its command line, argv[0] first; empty when it cannot be read.
  virtual std::vector<std::string> arguments(std::uint32_t) { return {}; }
  // The processes with a socket listening on this TCP port (IPv4 or IPv6, any address).
  virtual std::vector<std::uint32_t> port_listeners(std::uint16_t) { return {}; }
  // Zeros where a figure cannot be read.
  virtual MachineInfo machine() = 0;
  virtual Result<std::uint32_t> own_pid() = 0;
};

// This process's id.
std::uint32_t current_pid();

// Reads a procfs tree (the real one at /proc, or a copy laid out the same way).
std::unique_ptr<ProcessSource> procfs_source(std::filesystem::path root = "/proc");

}  // namespace pln
