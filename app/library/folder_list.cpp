/*
 * Wraps the standard directory calls so that errors become a result, an empty optional or false
 * instead of an exception. read_folder does the reading, list_folder drops the reason for a
 * failure, and list_dir_sorted builds on that to give a folder's volume files in name order.
 */
#include "library/folder_list.hpp"

#include <algorithm>
#include <string>

#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "platform/text_case.hpp"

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
  // The error code form returns false on failure, so a missing or unreadable path is simply not a
  // folder.
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<fs::path> list_dir_sorted(const fs::path& folder) {
  // Holds the lower-cased name beside the path, so it is worked out once per file and not at each
  // comparison.
  struct Item {
    std::string key;
    fs::path path;
  };
  std::vector<Item> items;
  for (const fs::path& p : list_folder(folder).value_or(std::vector<fs::path>{})) {
    if (!is_volume_file_entry(p)) continue;
    auto name = utf8_file_name(p);
    items.push_back({name ? unicode_lowercase(*name) : std::string(), p});
  }
  // Stable, so names with equal keys, such as "A.cbz" and "a.cbz", keep their listing order.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::vector<fs::path> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(std::move(item.path));
  return out;
}

}  // namespace pln
