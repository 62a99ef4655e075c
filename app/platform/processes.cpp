/*
 * Reads process and machine figures from a procfs tree at a given root. Listings take each process
 * from its stat file alone; the executable link and the full name cost more reads and are left to
 * describe, which process() runs for one pid. Processes can end between being listed and being
 * read, so an entry that cannot be read is skipped and the listing goes on. A tree walk follows
 * the kernel's child lists and falls back on the base class, which works from a full listing.
 */
#include "platform/processes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/utf8.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Whole small file, or nothing when it cannot be read (a process that just ended). Plain reads: the
// meter reads a few hundred of these every two seconds, and procfs files need no other checks.
std::optional<std::string> slurp(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Past 1 MiB the answer is nothing at all, so a caller never parses a text cut in the middle.
    if (n < 0 || out.size() + std::size_t(n) > (1u << 20)) return std::nullopt;
    out.append(buf, std::size_t(n));
    // A procfs file hands out all it has up to the size asked for: a shorter read was the end.
    if (std::size_t(n) < sizeof buf) return out;
  }
}

std::string link_target(const fs::path& path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no terminating zero, so the length has to come from its result.
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The whole text must be the number: "12a" and "" give nothing. The directory walks rely on this
// to pass over names such as "meminfo".
template <class T>
std::optional<T> parse_number(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Runs of separators count as one, so "cpu  1 2" gives three words. The words are views into `s`,
// which must outlive them.
std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\n') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string_view base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class ProcfsSource final : public ProcessSource {
 public:
  explicit ProcfsSource(fs::path root) : root_(std::move(root)) {
    long page = ::sysconf(_SC_PAGESIZE);
    page_size_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  }

  std::vector<ProcessInfo> processes() override {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      auto pid = parse_number<std::uint32_t>(it->path().filename().native());
      if (!pid) continue;
      if (auto p = read_process(*pid)) out.push_back(std::move(*p));
    }
    return out;
  }

  // Follows each thread's list of children, so a sample costs the tree's size, not the machine's
  // process count. A tree without those lists (an older kernel, a copied tree) is read whole.
  std::vector<ProcessInfo> tree_processes(std::uint32_t root) override {
    std::error_code ec;
    if (!fs::exists(root_ / std::to_string(root) / "task", ec)) return ProcessSource::tree_processes(root);
    std::vector<ProcessInfo> out;
    std::vector<std::uint32_t> queue{root};
    // Keeps a pid from being queued twice, for instance when a process gets a new parent during
    // the walk and shows up in two lists.
    std::unordered_set<std::uint32_t> queued{root};
    // The queue grows inside the loop, so it is walked by index; an iterator would be invalidated
    // by push_back. The root comes first, then its children, then theirs.
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const fs::path tasks = root_ / std::to_string(queue[i]) / "task";
      bool listed = false;
      for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        auto children = slurp(it->path() / "children");
        if (!children) continue;
        // An empty list counts as well: it says the kernel offers these lists and the thread has
        // no children.
        listed = true;
        for (auto word : split_spaces(*children))
          if (auto pid = parse_number<std::uint32_t>(word); pid && queued.insert(*pid).second) queue.push_back(*pid);
      }
      // Only the root decides on the fallback. Further down, missing lists can simply mean that
      // the process has just ended.
      if (!listed && i == 0) return ProcessSource::tree_processes(root);
      if (auto p = read_process(queue[i])) out.push_back(std::move(*p));
    }
    return out;
  }

  MachineInfo machine() override {
    MachineInfo m;
    if (auto meminfo = slurp(root_ / "meminfo")) {
      std::string_view rest = *meminfo;
      while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        auto fields = split_spaces(line);
        if (fields.size() < 2) continue;
        // The figures are in KiB: "MemTotal: 16384 kB" becomes 16384 * 1024 = 16777216 bytes.
        auto kib = parse_number<std::uint64_t>(fields[1]);
        if (!kib) continue;
        if (fields[0] == "MemTotal:") m.memory_total = *kib * 1024;
        if (fields[0] == "MemAvailable:") m.memory_available = *kib * 1024;
      }
    }
    if (auto stat = slurp(root_ / "stat")) {
      unsigned cpus = 0;
      std::string_view rest = *stat;
      while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.starts_with("cpu")) continue;
        auto fields = split_spaces(line);
        // The plain "cpu" line is the sum over all processors; "cpu0", "cpu1" and so on are only
        // counted.
        if (fields[0] != "cpu") {
          ++cpus;
          continue;
        }
        // user nice system idle iowait irq softirq steal (guest time is already inside user)
        std::uint64_t total = 0, idle = 0;
        // For "cpu 100 0 50 800 50 0 0 0" the total is 1000 and the idle part 800 + 50 = 850, so
        // 150 ticks were busy.
        for (std::size_t i = 1; i < fields.size() && i <= 8; ++i) {
          auto v = parse_number<std::uint64_t>(fields[i]).value_or(0);
          total += v;
          if (i == 4 || i == 5) idle += v;
        }
        // Both figures count up from boot, so a load comes from the difference between two samples
        // and not from one.
        m.cpu_total_ticks = total;
        m.cpu_busy_ticks = total - idle;
      }
      m.cpu_count = cpus > 0 ? cpus : 1;
    }
    return m;
  }

  Result<std::uint32_t> own_pid() override {
    // "self" links to the reader's pid as this procfs mount numbers it, which in another pid
    // namespace can differ from what getpid answers.
    std::string self = link_target(root_ / "self");
    if (auto pid = parse_number<std::uint32_t>(self)) return *pid;
    return fail("Could not determine the program's process id from " + (root_ / "self").string() + ".");
  }

 private:
  std::optional<ProcessInfo> read_process(std::uint32_t pid) {
    fs::path dir = root_ / std::to_string(pid);
    auto stat = slurp(dir / "stat");
    if (!stat) return std::nullopt;
    // "pid (comm) state ppid …": the name may itself hold spaces and parentheses.
    auto open = stat->find('(');
    // The last parenthesis ends the name: in "42 (a) b) S 7 ..." the name is "a) b" and the fields
    // start at "S". Looking for the first one would shift every field after it.
    auto close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    // With pid and name cut off, field k of the man page is fields[k - 3], so utime, field 14, is
    // fields[11].
    auto fields = split_spaces(std::string_view(*stat).substr(close + 1));
    // fields[0] is the state (field 3 of the man page); ppid is field 4, utime 14, stime 15,
    // starttime 22, rss 24.
    if (fields.size() < 22) return std::nullopt;
    auto parent = parse_number<std::uint32_t>(fields[1]);
    auto utime = parse_number<std::uint64_t>(fields[11]);
    auto stime = parse_number<std::uint64_t>(fields[12]);
    auto start = parse_number<std::uint64_t>(fields[19]);
    auto rss = parse_number<std::int64_t>(fields[21]);
    if (!parent || !utime || !stime || !start || !rss) return std::nullopt;

    ProcessInfo p;
    p.pid = pid;
    p.parent = *parent;
    // Pids are used again after a process ends; the start time tells two holders of the same pid
    // apart.
    p.start_ticks = *start;
    p.cpu_ticks = *utime + *stime;
    // The kernel counts resident memory in pages: 2560 pages of 4096 bytes are 10485760 bytes. A
    // negative count becomes 0, as the cast would make it enormous.
    p.memory = *rss > 0 ? static_cast<std::uint64_t>(*rss) * page_size_ : 0;
    p.name = stat->substr(open + 1, close - open - 1);  // the kernel's short name; describe() finishes it
    p.state = fields[0].empty() ? '?' : fields[0].front();
    return p;
  }

 public:
  std::optional<ProcessInfo> process(std::uint32_t pid) override {
    auto p = read_process(pid);
    if (p) describe(*p);
    return p;
  }

  // Splits at the zero byte that ends each argument, so "ls\0-l\0" gives two, and an empty
  // argument in between is kept as an empty string. A process that cannot be read and one without
  // a command line both give an empty list.
  std::vector<std::string> arguments(std::uint32_t pid) override {
    std::vector<std::string> out;
    auto cmdline = slurp(root_ / std::to_string(pid) / "cmdline");
    if (!cmdline) return out;
    std::size_t start = 0;
    while (start < cmdline->size()) {
      std::size_t end = cmdline->find('\0', start);
      if (end == std::string::npos) end = cmdline->size();
      out.push_back(cmdline->substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  // A process whose fd folder cannot be listed, as is usual for another user's, is left out, so an
  // empty answer does not prove that the port is free.
  std::vector<std::uint32_t> port_listeners(std::uint16_t port) override {
    // The listening sockets' inodes from the kernel's tables, then the processes holding one of them.
    std::unordered_set<std::string> inodes;
    for (const char* table : {"net/tcp", "net/tcp6"}) {
      auto text = slurp(root_ / table);
      if (!text) continue;
      std::string_view rest = *text;
      bool header = true;
      while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // True for the first line only, which holds the column titles.
        if (std::exchange(header, false)) continue;
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode"
        auto fields = split_spaces(line);
        if (fields.size() < 10 || fields[3] != "0A") continue;  // 0A: listening
        auto colon = fields[1].rfind(':');
        if (colon == std::string_view::npos) continue;
        unsigned value = 0;
        // The port is the hexadecimal part behind the last colon: "0100007F:1F90" is port 8080.
        std::string_view hex = fields[1].substr(colon + 1);
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        if (ec == std::errc() && end == hex.data() + hex.size() && value == port) inodes.insert(std::string(fields[9]));
      }
    }
    std::vector<std::uint32_t> out;
    if (inodes.empty()) return out;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      auto pid = parse_number<std::uint32_t>(it->path().filename().native());
      if (!pid) continue;
      std::error_code fd_ec;
      for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
        const std::string target = link_target(fd->path());
        // Cuts the inode out of the link text: "socket:[12345]" has 14 characters, so 14 - 9 = 5
        // are taken from position 8.
        if (target.starts_with("socket:[") && target.ends_with("]") &&
            inodes.count(target.substr(8, target.size() - 9))) {
          out.push_back(*pid);
          // One matching socket is enough; going on could list the same pid twice.
          break;
        }
      }
    }
    return out;
  }

 private:
  void describe(ProcessInfo& p) override {
    fs::path dir = root_ / std::to_string(p.pid);
    p.exe = link_target(dir / "exe");
    // The kernel adds this ending of ten bytes when the program's file has been removed or
    // replaced. It must go before full_name compares the file name.
    if (p.exe.ends_with(" (deleted)")) p.exe.resize(p.exe.size() - 10);
    // The name is worked out from the raw bytes of the link, so p.exe is converted only
    // afterwards.
    p.name = lossy_utf8(full_name(p.name, p.exe, dir));
    p.exe = lossy_utf8(p.exe);
  }

  // The kernel keeps only 15 bytes of a name; a longer one is recovered from the executable or the
  // first command-line word when that starts with the kept bytes.
  static std::string full_name(const std::string& comm, const std::string& exe, const fs::path& dir) {
    // A shorter name was not cut. One of exactly 15 bytes may have been: "gnome-terminal-" can
    // stand for "gnome-terminal-server".
    if (comm.size() < 15) return comm;
    std::string_view from_exe = base_name(exe);
    if (from_exe.size() > comm.size() && from_exe.starts_with(comm)) return std::string(from_exe);
    if (auto cmdline = slurp(dir / "cmdline")) {
      // c_str() makes the view end at the first zero byte, which leaves the first argument alone.
      std::string_view argv0 = base_name(std::string_view(cmdline->c_str()));
      if (argv0.size() > comm.size() && argv0.starts_with(comm)) return std::string(argv0);
    }
    return comm;
  }

  fs::path root_;
  std::uint64_t page_size_;
};

}  // namespace

// Works on a single listing, so the tree comes from one pass over the processes. Children are
// found even when the root itself is no longer listed, because its pid is in the set from the
// start.
std::vector<ProcessInfo> ProcessSource::tree_processes(std::uint32_t root) {
  std::vector<ProcessInfo> all = processes();
  std::vector<ProcessInfo> out;
  std::unordered_set<std::uint32_t> in_tree{root};
  for (auto& p : all)
    if (p.pid == root) out.push_back(p);
  // A pass at a time, until one adds nothing: parents may be listed after their children.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& p : all)
      if (!in_tree.count(p.pid) && in_tree.count(p.parent)) {
        in_tree.insert(p.pid);
        out.push_back(p);
        grew = true;
      }
  }
  return out;
}

// Costs a full listing for one pid, but only the match goes through describe.
std::optional<ProcessInfo> ProcessSource::process(std::uint32_t pid) {
  for (auto& p : processes())
    if (p.pid == pid) {
      describe(p);
      return p;
    }
  return std::nullopt;
}

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::unique_ptr<ProcessSource> procfs_source(fs::path root) { return std::make_unique<ProcfsSource>(std::move(root)); }

}  // namespace pln
