/*
 * Resolves a volume name to a file of its series folder and lists what a folder offers. Listing
 * takes two steps: the names are read once with their feed text prepared, then each is stat'ed
 * again and dropped if it no longer qualifies. Opening by name and listing a link share one check,
 * so both refuse a link that leads outside. That check needs a canonical folder, because
 * containment is judged by comparing paths.
 */
#include "opds/book_files.hpp"

#include <string>
#include <system_error>

#include "core/ascii.hpp"
#include "core/path_within.hpp"
#include "core/percent.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "opds/catalog_text.hpp"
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
  // Joined to an empty folder, the name would be looked up in the working folder.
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
  // Folders and special files end here, as do an empty name and ".", which both lead to the folder
  // itself.
  if (own->type != FileType::Symlink) return std::nullopt;
  auto target = file_facts(book.real, true);
  if (!target || target->type != FileType::Regular) return std::nullopt;
  // Size and times must be those of the file served, not of the link.
  book.facts = *target;
  std::error_code ec;
  book.real = fs::canonical(book.real, ec);
  if (ec) return std::nullopt;
  // A link to sub/v1.cbz within the folder passes; one into a sibling folder is refused, though
  // its target is a regular file.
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

namespace {

// As path::stem and lowercase_extension of a listed name (valid UTF-8, no slash).
std::string_view stem_of(std::string_view name) {
  auto dot = name.rfind('.');
  // "Vol.1.cbz" gives "Vol.1", cut at the last dot only. A leading dot starts no extension, so
  // ".cbz" stays whole here and has an empty extension below.
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}
std::string extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string() : ascii_lower(name.substr(dot + 1));
}

}  // namespace

CatalogueNames catalogue_names(const fs::path& real_folder) {
  std::vector<CatalogueName> out;
  if (!real_folder.empty())  // never the working folder
    for (const fs::path& p : list_dir_sorted(real_folder)) {
      auto name = utf8_file_name(p);
      if (!name) continue;
      const std::string ext = extension_of(*name);
      CatalogueName n{.escaped = feed_escape(*name),
                      .title = feed_escape(stem_of(*name)),
                      .encoded = percent_encode(*name),
                      .mime = book_mime_type_of(ext),
                      .paged = ext == "cbz" || ext == "epub"};
      // Moved last, since the fields above are made from it.
      n.name = std::move(*name);
      out.push_back(std::move(n));
    }
  return std::make_shared<const std::vector<CatalogueName>>(std::move(out));
}

std::vector<ListedBook> listed_books(const fs::path& real_dir, const std::vector<CatalogueName>& names) {
  std::vector<ListedBook> out;
  if (real_dir.empty()) return out;
  UniqueFd dir = open_folder_for_facts(real_dir);
  if (!dir) return out;
  out.reserve(names.size());
  for (const CatalogueName& name : names) {
    auto facts = file_facts_at(dir.get(), name.name);
    if (!facts) continue;
    if (facts->type == FileType::Regular) {
      out.push_back({&name, file_stamp(*facts)});
    } else if (facts->type == FileType::Symlink) {
      // The stamp is the target's, so a rewritten target shows even when the link itself is
      // unchanged.
      if (auto checked = check_book(real_dir, name.name)) out.push_back({&name, file_stamp(checked->facts)});
    }
  }
  return out;
}

std::vector<ListedBook> listed_books(const SeriesEntry& series) {
  if (!series.names) return {};
  return listed_books(series.real_dir, *series.names);
}

std::vector<CatalogueBook> catalogue_books(const SeriesEntry& series) {
  std::vector<CatalogueBook> out;
  // The name pointers reach into series.names, which the series holds throughout the loop; the
  // joined path is a copy and may outlive it.
  for (const auto& [name, stamp] : listed_books(series)) out.push_back({series.real_dir / name->name, stamp});
  return out;
}

}  // namespace pln
