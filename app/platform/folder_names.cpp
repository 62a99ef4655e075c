#include "platform/folder_names.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace pln {

std::expected<std::vector<std::string>, std::error_code> folder_names(int folder) {
  const auto last_error = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
  UniqueFd copy = duplicate_descriptor(folder);
  if (!copy) return last_error();
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(copy.get()), ::closedir);
  if (!listing) return last_error();
  copy.release();  // the listing owns it now
  // The copy shares the caller's position in the folder: start from its first entry whatever was read before.
  ::rewinddir(listing.get());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(listing.get());
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return last_error();
  return names;
}

}  // namespace pln
