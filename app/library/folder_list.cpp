#include "library/folder_list.hpp"

namespace pln {

namespace fs = std::filesystem;

Result<std::vector<fs::path>> read_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  std::vector<fs::path> out;
  // An entry that fails to read ends the listing; what was read so far stands.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::optional<std::vector<fs::path>> list_folder(const fs::path& folder) {
  auto entries = read_folder(folder);
  if (!entries) return std::nullopt;
  return std::move(*entries);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace pln
