#include "optimize/dedup_delete.hpp"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "archive/archive.hpp"
#include "archive/image_name.hpp"
#include "archive/zip_writer.hpp"
#include "core/base64.hpp"
#include "core/clock.hpp"
#include "image/image.hpp"
#include "library/library_guard.hpp"
#include "library/names.hpp"
#include "page_edit/apply.hpp"
#include "page_edit/store.hpp"
#include "pages/reader_url.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_facts.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

Result<PageSel> read_page_sel(const Json& value) {
  PageSel sel;
  const Json *path = nullptr, *entry = nullptr, *in_archive = nullptr;
  if (value.is_object()) {
    auto find = [&](const char* key) { return value.contains(key) ? &value[key] : nullptr; };
    path = find("chapterPath"), entry = find("entry"), in_archive = find("inArchive");
  } else if (value.is_array() && value.size() == 3) {
    path = &value[0], entry = &value[1], in_archive = &value[2];
  } else {
    return fail("expected a page selection {chapterPath, entry, inArchive}");
  }
  if (!path || !path->is_string()) return fail("`chapterPath` must be a string");
  if (!entry || !entry->is_string()) return fail("`entry` must be a string");
  if (!in_archive || !in_archive->is_boolean()) return fail("`inArchive` must be a boolean");
  sel.chapter_path = path->get<std::string>();
  sel.entry = entry->get<std::string>();
  sel.in_archive = in_archive->get<bool>();
  return sel;
}

void to_json(Json& j, const DuplicateDeletion& d) {
  j = Json{{"deleted", d.deleted},
           {"repacked_archives", d.repacked_archives},
           {"skipped", d.skipped},
           {"warnings", d.warnings}};
}

namespace {

constexpr const char* kOutside = "outside your library";

bool climbs(const std::string& passed) {
  for (const auto& part : fs::path(passed))
    if (part == "..") return true;
  return false;
}

// The canonical file a selection names when the guard lets it through, else the reason it does not.
Result<fs::path> guarded(const std::string& passed, const std::vector<fs::path>& roots) {
  if (passed.empty() || passed.find('\0') != std::string::npos || climbs(passed)) return fail(kOutside);
  if (!file_facts(passed, false)) return fail(os_error_text(ENOENT));
  auto file = guarded_file(passed, roots);
  if (!file) return fail(kOutside);
  return *file;
}

// A loose page: an image by name and by its first bytes, so no other file goes for a page.
Result<fs::path> guarded_page(const std::string& passed, const std::vector<fs::path>& roots) {
  auto file = TRY(guarded(passed, roots));
  if (!is_image_name(file.filename().string())) return fail("not an image file");
  auto opened = ReadableFile::open(file);
  if (!opened) return fail(last_os_error_text());
  const auto head = opened->read_head(64);
  if (!head || head->empty() || !sniff_image_format(*head)) return fail("not an image file");
  return file;
}

// An archive: not a file named as an image (a page that happens to be a ZIP is still a page).
Result<fs::path> guarded_archive(const std::string& passed, const std::vector<fs::path>& roots) {
  auto file = TRY(guarded(passed, roots));
  if (is_image_name(file.filename().string())) return fail("not an archive");
  return file;
}

std::string archive_label(const std::string& path) {
  auto name = fs::path(path).filename().string();
  return name.empty() ? "cbz" : name;
}

// The archive rewritten without `names`; answers how many entries went. The original is first kept in
// the page-edit store, so the page editor's history can give it back. The archive is opened once, in its
// folder held open as checked: its entries, its backup and the copy all come from that one file, and the
// new archive is made and renamed in that folder, so a folder on the way swapped for a link meanwhile
// never leads the rewrite out of the library.
Result<std::uint64_t> rewrite_without(PageEditStore& edits, const fs::path& archive, const FileFacts& checked,
                                      const std::set<std::string>& names, const std::string& label,
                                      const std::vector<fs::path>& roots, std::vector<std::string>& warnings) {
  const HeldEntry held = TRY(HeldEntry::open(archive));
  const UniqueFd opened = TRY(open_held_file(held, checked));
  const auto read = file_stamp(opened.get());
  if (!read) return fail(last_os_error_text());
  auto source = TRY(zip_entry_facts(opened.get()));
  std::set<std::string> present;
  std::uint64_t images = 0;
  for (const auto& e : source) {
    present.insert(e.name);
    if (is_image_name(e.name)) ++images;
  }
  std::set<std::string> drop;
  for (const auto& n : names) {
    if (present.contains(n))
      drop.insert(n);
    else
      warnings.push_back(fmt::format("Could not delete {} from {}: it is not in the archive", n, label));
  }
  if (drop.empty()) return 0;  // nothing to leave out: the archive stays as it is

  // One page-edit store writer at a time, as the page editor's own commits.
  std::lock_guard ordered(edits.edits_lock());
  // The new archive first, beside the old one (a kill leaves it to the start-up sweep); then the record,
  // written once and already committing, which keeps the original before anything is replaced.
  TempFile part = TRY(TempFile::beside(edits.temps(), held));
  TRY([&]() -> Status {
    auto writer = TRY(ZipWriter::into(part));
    TRY(copy_zip_entries(opened.get(), writer, drop, kMaxEntryBytes));
    TRY(writer.finish());
    TRY(part.finish(WriteMode::Durable));  // keeps the old mode
    std::vector<ZipEntryFacts> expected;
    for (const auto& e : source)
      if (!drop.contains(e.name)) expected.push_back(e);
    // Read back through its own descriptor: the file written, wherever its name leads now.
    const int written_file = part.file().descriptor();
    if (TRY(zip_entry_facts(written_file)) != expected) return fail("the new archive did not read back as written");
    std::vector<WrittenEntry> entries;
    for (const auto& e : expected) entries.push_back({e.name});
    TRY(check_written_zip(written_file, part.path(), entries));
    return {};
  }());
  const auto placed = file_stamp(part.file().descriptor());
  if (!placed) return fail(last_os_error_text());

  Manifest manifest;
  manifest.title = file_name_bytes(archive.parent_path());
  manifest.series_path = path_text(archive.parent_path());
  manifest.created = system_clock().unix_ms().value_or(0);
  manifest.kept = images - std::min<std::uint64_t>(images, drop.size());
  manifest.deleted = drop.size();
  manifest.state = std::string(kStateCommitting);
  manifest.temps = {path_text(part.path())};
  const std::string undo_id = TRY(record_page_edit(edits, {{archive, true, opened.get(), *read}}, {archive}, {},
                                                   manifest, {{path_text(archive), *placed}}));
  const fs::path record = TRY(page_edit_dir(edits, undo_id));
  auto committing = read_manifest(record);
  if (!committing) {
    drop_prepared(edits, {part.path()}, record);
    return fail(std::string(kGone));
  }
  TRY(place_replacement(edits, part, *read, undo_id, record, roots));
  if (auto finished = finish_record(edits, record, std::move(*committing), {}, {}); !finished)
    return fail(rolled_back(edits, undo_id, roots, finished.error()));
  return drop.size();
}

}  // namespace

DuplicateDeletion delete_duplicate_pages(PageEditStore& edits, const std::vector<PageSel>& selections,
                                         const std::vector<fs::path>& roots, const TrashMover& trash) {
  DuplicateDeletion out;
  std::set<fs::path> loose;
  std::map<std::string, std::set<std::string>> archives;
  for (const auto& s : selections) {
    if (s.in_archive)
      archives[s.chapter_path].insert(s.entry);
    else
      loose.insert(s.entry);
  }
  for (const auto& path : loose) {
    auto removed = [&]() -> Status {
      auto file = TRY(guarded_page(path.string(), roots));
      const auto checked = file_facts(file, false);
      // Through its folder held open as checked (a canonical path, so no link on the way): a folder swapped
      // for a link meanwhile fails the open, and another entry under the name stays.
      auto held = HeldEntry::open(file);
      if (!held) return fail(held.error());
      if (!checked || !still_the_same(*held, *checked)) return fail(kOutside);
      if (checked->type != FileType::Regular) return fail("not an image file");
      return trash(*held);
    }();
    if (removed)
      ++out.deleted;
    else
      out.warnings.push_back(fmt::format("Could not delete {}: {}", path.string(), removed.error()));
  }
  for (const auto& [path, names] : archives) {
    const std::string label = archive_label(path);
    auto dropped = [&]() -> Result<std::uint64_t> {
      auto archive = TRY(guarded_archive(path, roots));
      const auto checked = file_facts(archive, false);
      if (!checked) return fail(os_error_text(ENOENT));
      return rewrite_without(edits, archive, *checked, names, label, roots, out.warnings);
    }();
    if (!dropped) {
      out.warnings.push_back(fmt::format("Could not update {}: {}", label, dropped.error()));
    } else if (*dropped > 0) {
      out.deleted += *dropped;
      ++out.repacked_archives;
    }
  }
  return out;
}

Result<std::string> dedup_page_image(const PageSel& page, const std::vector<fs::path>& roots) {
  std::string bytes;
  if (page.in_archive) {
    auto archive = guarded_archive(page.chapter_path, roots);
    if (!archive) return fail(fmt::format("Could not read {}: {}", page.chapter_path, archive.error()));
    std::optional<std::string> read;
    bool found = false;
    for (const auto& e : zip_page_entries(*archive))
      if (e.name == page.entry) {
        found = true;
        read = read_zip_page(*archive, e.index, e.name);
        break;
      }
    if (!found) return fail("No such file in the archive: " + page.entry);
    if (!read) return fail("Could not read " + page.entry + " from the archive");
    bytes = std::move(*read);
  } else {
    auto file = guarded_page(page.entry, roots);
    if (!file) return fail(fmt::format("Could not read {}: {}", page.entry, file.error()));
    auto read = read_regular_file(*file, kPageImageCap);
    if (!read) return fail("Could not read " + page.entry);
    bytes = std::move(*read);
  }
  if (bytes.size() > kPageImageCap) return fail("The page is too large to show.");
  if (!sniff_image_format(bytes)) return fail("Not an image: " + page.entry);
  return data_url(image_mime(page.entry), bytes);
}

}  // namespace pln
