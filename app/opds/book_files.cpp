#include "opds/book_files.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/path_within.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "platform/text_case.hpp"

namespace pln {

namespace fs = std::filesystem;

std::vector<fs::path> list_dir_sorted(const fs::path& folder) {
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
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::vector<fs::path> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(std::move(item.path));
  return out;
}

namespace {

std::optional<fs::path> book_in_canonical_folder(const fs::path& folder, const fs::path& canonical_folder,
                                                 std::string_view name) {
  // The system would cut the name at a NUL: the extension checked and the file opened would differ.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos || name == "..") return std::nullopt;
  fs::path candidate = folder / fs::path(std::string(name));
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  auto rest = path_below(real, canonical_folder);
  if (!rest || rest->empty()) return std::nullopt;
  return real;
}

}  // namespace

std::optional<fs::path> book_in_folder(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::path base = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return book_in_canonical_folder(folder, base, name);
}

std::vector<fs::path> catalogue_books(const fs::path& folder) {
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return {};
  std::vector<fs::path> books = list_dir_sorted(folder);
  std::erase_if(books, [&](const fs::path& p) {
    auto name = utf8_file_name(p);
    return !name || !book_in_canonical_folder(folder, base, *name);
  });
  return books;
}

}  // namespace pln
