/*
 * Forces written data to disk, either by path through a descriptor opened for the purpose or from
 * an open stdio stream.
 */
#include "platform/sync_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

Status sync_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || ::fsync(fd.get()) != 0) return fail(last_os_error_text());
  return {};
}

Status sync_stream(std::FILE* stream) {
  // fsync sees only what has left the stdio buffer, so fflush goes first.
  if (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0) return fail(last_os_error_text());
  return {};
}

}  // namespace pln
