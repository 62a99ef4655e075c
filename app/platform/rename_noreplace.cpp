#include "platform/rename_noreplace.hpp"

#include <fcntl.h>
#include <stdio.h>

#include "platform/os_error.hpp"

namespace pln {

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return fail(last_os_error_text());
  return {};
}

}  // namespace pln
