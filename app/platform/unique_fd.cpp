/*
 * Closes the old descriptor when a different one replaces it, and makes close-on-exec duplicates.
 */
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace pln {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

UniqueFd duplicate_descriptor(int fd) { return UniqueFd(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

}  // namespace pln
