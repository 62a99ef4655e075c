/*
 * Groups the chapters of a series into edit units, one per folder or archive, and opens a choice
 * of chapters into one flat page list. edit_unit_info builds on open_edit_unit: it signs the files
 * behind the pages through unit_files and unit_signature, then makes one editor row per page, with
 * the size read from the start of the image. Chapter and page indices are positions in the current
 * listing, so they mean the same page only while that listing keeps its order. Source paths are
 * matched through path_key, so spelling differences such as a trailing slash don't split a unit.
 */
#include "page_edit/units.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "archive/image_name.hpp"
#include "archive/zip_archive.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "image/image.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"
#include "pages/page_access.hpp"
#include "pages/reader_url.hpp"
#include "platform/file_facts.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kHeaderBytes = 256 * 1024;

// A trailing slash yields an empty last component, so "a/b/" and "a/b" would compare unequal and
// filename() of the first would be empty. Links and ".." are not resolved.
fs::path path_key(const fs::path& p) {
  fs::path out;
  for (const auto& part : p)
    if (!part.empty()) out /= part;
  return out;
}

// The last component's text, or none when it is missing or not valid UTF-8.
std::optional<std::string> valid_name(const fs::path& p) {
  std::string name = path_key(p).filename().native();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> valid_stem(const fs::path& p) {
  std::string stem = path_key(p).stem().native();
  if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

Status require_folder(const std::string& series) {
  if (!names_folder(series)) return fail(not_a_folder(series));
  return {};
}

// One file's share of the signature. A file whose facts can't be read still gives a line,
// "path|-", so its loss changes the signature instead of failing it. The time is in whole
// nanoseconds: 1 s and 5 ns give 1000000005, and times before the epoch count as 0.
std::string file_line(const fs::path& p) {
  auto facts = file_facts(p, true);
  if (!facts) return fmt::format("{}|-", path_text(p));
  std::uint64_t ns = 0;
  if (facts->mtime_sec >= 0) ns = std::uint64_t(facts->mtime_sec) * 1'000'000'000ull + std::uint64_t(facts->mtime_nsec);
  return fmt::format("{}|{}|{}", path_text(p), facts->size, ns);
}

// The entry name's last component after "/" or "\", or "page".
std::string display_name(std::string_view entry) {
  auto cut = entry.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? entry : entry.substr(cut + 1);
  if (last.empty() || !is_valid_utf8(last)) return "page";
  return std::string(last);
}

using ZipSizeCache = std::map<fs::path, std::optional<ZipArchive>>;

// Works from the first 256 KiB, so no page is read whole. A failure at any step gives a default
// ImageSize, and the page still gets its row in edit_unit_info.
ImageSize read_page_size(const UnitPage& page, ZipSizeCache& zips) {
  std::string head;
  std::optional<ImageFormat> format;
  if (page.archive) {
    if (!is_zip_name(page.source)) return {};
    auto [it, added] = zips.try_emplace(path_key(page.source));
    // The empty slot stays in the map when opening fails, so a broken archive is tried once and
    // not again for each of its pages.
    if (added) {
      auto opened = ZipArchive::open(page.source);
      if (opened) it->second.emplace(std::move(*opened));
    }
    if (!it->second) return {};
    auto bytes = it->second->read_prefix(page.zip_position, kHeaderBytes);
    if (!bytes) return {};
    head = std::move(*bytes);
    format = sniff_image_format(head);
  } else {
    auto file = ReadableFile::open(page.file);
    if (!file) return {};
    head = file->read_head(kHeaderBytes).value_or("");
    // A loose file's format comes from its extension, while a ZIP entry's comes from its bytes.
    format = image_format_for_extension(lowercase_extension(page.file));
  }
  if (!format) return {};
  return image_size(head, *format).value_or(ImageSize{});
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

Result<std::vector<EditUnit>> list_edit_units(std::uint64_t epoch, const std::string& series) {
  TRY(require_folder(series));
  auto chapters = list_chapters(series);
  std::vector<EditUnit> units;
  // Runs parallel to `units`: the position found here is the unit's position there, so both must
  // be pushed together.
  std::vector<fs::path> unit_paths;
  for (std::uint64_t i = 0; i < chapters->size(); ++i) {
    const ChapterSource& ch = (*chapters)[i];
    fs::path key = path_key(ch.path);
    auto found = std::find(unit_paths.begin(), unit_paths.end(), key);
    if (found != unit_paths.end()) {
      // Several chapters can share one archive. If listing positions 2 and 3 have the same path,
      // they become one unit with indices {2, 3}, and the label and thumbnail come from the first.
      units[std::size_t(found - unit_paths.begin())].indices.push_back(i);
      continue;
    }
    EditUnit u;
    if (ch.kind == ChapterKind::Loose)
      u.label = "Loose pages";
    else if (!ch.prefix)
      u.label = ch.label;
    else
      u.label = valid_stem(ch.path).value_or(ch.label);
    u.indices = {i};
    u.thumb = reader_url(epoch, series, i, 0) + fmt::format("&t={}", kThumbVersion);
    u.convert = ch.kind == ChapterKind::Archive && !is_zip_name(ch.path);
    units.push_back(std::move(u));
    unit_paths.push_back(std::move(key));
  }
  return units;
}

Result<OpenedUnit> open_edit_unit(ArchiveCache& archives, const std::string& series,
                                  const std::vector<std::uint64_t>& indices) {
  TRY(require_folder(series));
  auto chapters = list_chapters(series);
  // Indices past the listing are dropped without an error: {5, 1, 1} in a series of four chapters
  // leaves {1}. An error comes only when nothing is left.
  std::vector<std::uint64_t> chosen;
  for (auto i : indices)
    if (i < chapters->size()) chosen.push_back(i);
  // std::unique removes neighbours only, so the sort must come first. edit_unit_info also relies
  // on the ascending order for its binary search.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  if (chosen.empty()) return fail("Nothing to edit here");

  OpenedUnit unit;
  std::set<std::pair<fs::path, std::string>> seen;
  for (auto c : chosen) {
    const ChapterSource& ch = (*chapters)[c];
    unit.chapter_indices.push_back(c);
    unit.labels.push_back(ch.label);
    std::uint64_t k = 0;
    for (const auto& entry : list_page_entries(archives, ch)) {
      UnitPage p;
      p.chapter_index = c;
      // Counted before the duplicate check below, so it remains the page's position in the
      // chapter's own listing, which reader_url is given. If page 0 is a duplicate, the next page
      // still has index 1.
      p.page_index = k++;
      if (const auto* f = std::get_if<PageFile>(&entry)) {
        p.source = f->path.parent_path();
        p.entry = path_text(f->path);
        p.file = f->path;
      } else if (const auto* z = std::get_if<PageZipEntry>(&entry)) {
        p.source = ch.path;
        p.archive = true;
        p.entry = z->name;
        p.zip = true;
        p.zip_position = z->index;
      } else {
        p.source = ch.path;
        p.archive = true;
        p.entry = std::get<PageArchiveEntry>(entry).name;
        unit.note = std::string(kConvertNote);
      }
      // Loose files are told apart by their raw path, since the text in `entry` need not match a
      // name that isn't valid text. A page listed by two chosen chapters stays with the earlier
      // one.
      auto id = std::make_pair(path_key(p.source), p.archive ? p.entry : p.file.native());
      if (!seen.insert(std::move(id)).second) continue;
      unit.pages.push_back(std::move(p));
    }
  }
  if (unit.pages.empty()) return fail("No pages found");
  return unit;
}

// Keeps the order of first appearance, which unit_signature depends on: the same files in another
// order would hash differently.
std::vector<UnitFile> unit_files(const std::vector<UnitPage>& pages) {
  std::vector<UnitFile> files;
  for (const auto& p : pages) {
    bool known =
        std::any_of(files.begin(), files.end(), [&](const UnitFile& f) { return same_path(f.path, p.source); });
    if (!known) files.push_back({p.source, p.archive});
  }
  return files;
}

Result<std::vector<fs::path>> list_image_files(const HeldFolder& series, const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto& name : TRY(series.files(folder)))
    if (is_valid_utf8(name) && is_image_name(name)) out.push_back(folder / name);
  // Plain byte order, so "10.jpg" comes before "2.jpg".
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

std::vector<fs::path> list_image_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    // Kept apart from `ec`, so an entry whose type can't be read is skipped without ending the
    // walk.
    std::error_code type_ec;
    if (it->is_directory(type_ec) || !it->is_regular_file(type_ec)) continue;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || !is_image_name(name)) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return out;
}

std::string unit_signature(const std::vector<UnitPage>& pages) {
  std::string text;
  for (const auto& f : unit_files(pages)) {
    if (f.archive) {
      text += file_line(f.path);
    } else {
      // Takes in every image in the folder, not just the unit's pages, so adding one next to them
      // changes the signature too.
      for (const auto& image : list_image_files(f.path)) text += file_line(image);
    }
    text += '\n';
  }
  return sha256_hex(text).substr(0, 16);
}

Result<PageEditInfo> edit_unit_info(ArchiveCache& archives, std::uint64_t epoch, const std::string& series,
                                    const std::vector<std::uint64_t>& indices) {
  auto unit = TRY(open_edit_unit(archives, series, indices));
  PageEditInfo info;
  info.sig = unit_signature(unit.pages);
  info.chapters = unit.labels;
  // Every chosen chapter keeps its slot, so `chapter`, `chapters` and `chapterFiles` stay aligned
  // even when a chosen chapter lists no page.
  info.chapter_files.assign(unit.chapter_indices.size(), std::string());
  std::vector<bool> named(unit.chapter_indices.size(), false);
  ZipSizeCache zips;
  for (std::uint64_t n = 0; n < unit.pages.size(); ++n) {
    const UnitPage& p = unit.pages[n];
    // Turns a chapter index into its slot among the chosen ones: with {2, 5} chosen, chapter 5 has
    // slot 1. A match exists because open_edit_unit records the chapter before it adds its pages.
    auto slot =
        std::size_t(std::lower_bound(unit.chapter_indices.begin(), unit.chapter_indices.end(), p.chapter_index) -
                    unit.chapter_indices.begin());
    if (!named[slot]) {
      named[slot] = true;
      info.chapter_files[slot] = (p.archive ? valid_stem(p.source) : valid_name(p.source)).value_or("");
    }
    EditorPage row;
    // The id is the position in unit.pages, the same number trim_suggestions looks up.
    row.id = n;
    row.chapter = slot;
    row.chapter_index = p.chapter_index;
    row.page_index = p.page_index;
    row.name = p.archive ? display_name(p.entry) : valid_name(p.file).value_or("page");
    std::string u = reader_url(epoch, series, p.chapter_index, p.page_index);
    // With the signature in the URL, changed files get new addresses and a cached picture of the
    // old page is not reused.
    row.thumb = u + "&tp=1&v=" + info.sig;
    row.src = u + "&v=" + info.sig;
    auto size = read_page_size(p, zips);
    row.width = size.width;
    row.height = size.height;
    info.pages.push_back(std::move(row));
  }
  info.note = unit.note;
  return info;
}

}  // namespace pln
