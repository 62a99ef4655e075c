#include "opds/book_files.hpp"

#include <string>
#include <system_error>

#include "core/path_within.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

struct CheckedBook {
  fs::path real;    // canonical
  FileFacts facts;  // of the file itself
};

std::optional<CheckedBook> check_book(const fs::path& real_folder, std::string_view name) {
  // The system would cut the name at a NUL: the extension checked and the file opened would differ.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos || name == "..") return std::nullopt;
  if (real_folder.empty()) return std::nullopt;
  CheckedBook book;
  book.real = real_folder / fs::path(std::string(name));
  auto own = file_facts(book.real, false);
  if (!own) return std::nullopt;
  // Not a link: the canonical folder and a plain name are already canonical.
  if (own->type == FileType::Regular) {
    book.facts = *own;
    return book;
  }
  if (own->type != FileType::Symlink) return std::nullopt;
  auto target = file_facts(book.real, true);
  if (!target || target->type != FileType::Regular) return std::nullopt;
  book.facts = *target;
  std::error_code ec;
  book.real = fs::canonical(book.real, ec);
  if (ec) return std::nullopt;
  auto rest = path_below(book.real, real_folder);
  if (!rest || rest->empty()) return std::nullopt;
  return book;
}

}  // namespace

std::optional<fs::path> book_in_real_folder(const fs::path& real_folder, std::string_view name) {
  auto book = check_book(real_folder, name);
  if (!book) return std::nullopt;
  return std::move(book->real);
}

std::optional<fs::path> book_in_folder(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::path base = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return book_in_real_folder(base, name);
}

std::vector<std::string> catalogue_names(const fs::path& real_folder) {
  std::vector<std::string> out;
  if (real_folder.empty()) return out;  // never the working folder
  for (const fs::path& p : list_dir_sorted(real_folder))
    if (auto name = utf8_file_name(p)) out.push_back(std::move(*name));
  return out;
}

std::vector<ListedBook> listed_books(const SeriesEntry& series) {
  std::vector<ListedBook> out;
  if (!series.names || series.real_dir.empty()) return out;
  UniqueFd dir = open_folder_for_facts(series.real_dir);
  if (!dir) return out;
  out.reserve(series.names->size());
  for (const std::string& name : *series.names) {
    auto facts = file_facts_at(dir.get(), name);
    if (!facts) continue;
    if (facts->type == FileType::Regular) {
      out.push_back({name, file_stamp(*facts)});
    } else if (facts->type == FileType::Symlink) {
      if (auto checked = check_book(series.real_dir, name)) out.push_back({name, file_stamp(checked->facts)});
    }
  }
  return out;
}

std::vector<CatalogueBook> catalogue_books(const SeriesEntry& series) {
  std::vector<CatalogueBook> out;
  for (const auto& [name, stamp] : listed_books(series)) out.push_back({series.real_dir / name, stamp});
  return out;
}

}  // namespace pln
