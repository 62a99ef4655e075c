#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::string reason() { return std::strerror(errno); }

// Best effort: the rename itself is what makes the new content visible.
void sync_dir(const fs::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

// ".<target name>.pagelin-XXXXXX.tmp"
bool is_atomic_temp_name(std::string_view name) {
  constexpr std::string_view mark = ".pagelin-", end = ".tmp";
  constexpr std::size_t random = 6;
  if (name.size() < 2 + mark.size() + random + end.size() || !name.starts_with('.') || !name.ends_with(end))
    return false;
  return name.substr(name.size() - end.size() - random - mark.size(), mark.size()) == mark;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  fs::path dir = target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".pagelin-XXXXXX.tmp")).string();
  UniqueFd fd(::mkstemps(tmpl.data(), 4));
  if (!fd) return fail(fmt::format("Couldn't write {}: {}.", target.string(), reason()));
  auto cleanup = [&](std::string why) {
    fd.reset();
    ::unlink(tmpl.c_str());
    return fail(fmt::format("Couldn't write {}: {}.", target.string(), why));
  };
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cleanup(reason());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0) return cleanup(reason());
  // Closed by hand: a failing close can mean the data never reached the disk.
  if (::close(fd.release()) != 0) {
    ::unlink(tmpl.c_str());
    return fail(fmt::format("Couldn't write {}: {}.", target.string(), reason()));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    auto why = reason();
    ::unlink(tmpl.c_str());
    return fail(fmt::format("Couldn't write {}: {}.", target.string(), why));
  }
  sync_dir(dir);
  return {};
}

}  // namespace pln
