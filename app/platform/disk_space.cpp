#include "platform/disk_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace pln {

Result<std::uint64_t> free_space_bytes(const std::string& path) {
  // A NUL byte would cut the path the system sees.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return fail(last_os_error_text());
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace pln
