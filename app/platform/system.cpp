/*
 * Answers questions about the machine and the user from the kernel, the environment and a few
 * system files. Nothing is cached, so each call sees the current state. The XDG lookups share
 * base_folder, and resolve_user_folders adds the application's id to what they find. A failed
 * lookup gives a fallback or an empty result instead of an error.
 */
#include "platform/system.hpp"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

// Counts the CPUs this process may run on, which an affinity mask can make fewer than those
// online. If the mask cannot be read the online count answers, and the result is never below 1.
unsigned cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

bool has_gpu_render_node() {
  std::error_code ec;
  for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

namespace {

// With the variable unset and HOME at "/home/u", the fallback ".cache" gives "/home/u/.cache".
std::optional<fs::path> base_folder(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return fs::path(v);  // relative values are invalid per the XDG rules
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return fs::path(home) / fallback_under_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return fs::path(home);
  return std::nullopt;
}

std::optional<fs::path> xdg_config_home() { return base_folder("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> xdg_data_home() { return base_folder("XDG_DATA_HOME", ".local/share"); }

Folders resolve_user_folders(std::string_view app_id) {
  Folders f;
  if (auto b = base_folder("XDG_CACHE_HOME", ".cache")) f.cache = *b / app_id;
  if (auto b = xdg_data_home()) f.local_data = *b / app_id;
  if (auto b = xdg_config_home()) f.roaming = *b / app_id;
  return f;
}

std::optional<std::string> machine_id_text() {
  // The file holds 32 hexadecimal digits and a line break; anything far longer is not one.
  constexpr std::uint64_t kCap = 4096;
  // Once this variable is set its file's answer is final: when it cannot be read, the system's
  // files are not tried.
  if (const char* test = std::getenv("PAGELIN_MACHINE_ID_FILE"); test && *test) return read_regular_file(test, kCap);
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
    if (auto text = read_regular_file(path, kCap)) return text;
  return std::nullopt;
}

}  // namespace pln

namespace pln {

std::filesystem::path current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // A replaced file (an installed update) shows as "<path> (deleted)"; the path names the new one.
  std::string s = p.string();
  constexpr std::string_view kDeleted = " (deleted)";
  // Cut only when no file of that exact name exists, so a program really named "x (deleted)" keeps
  // its name.
  if (s.ends_with(kDeleted) && !std::filesystem::exists(p)) s.resize(s.size() - kDeleted.size());
  return s;
}

std::string host_name() {
  char host[256] = {};
  // The last byte of the zeroed buffer is held back, so a name that fills the rest still ends in a
  // NUL.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

}  // namespace pln
