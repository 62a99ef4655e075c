/*
 * Saves an edited page list so that a failure part-way can be taken back. apply_page_edits
 * compares the pages with what the editor saw, plans, encodes changed pages and settles their
 * names, all before the undo record is made. With the record in place, the new files are written
 * as temporaries and commit moves them in through the held series folder. A failure from commit
 * onwards goes through rolled_back, which restores the pages by that record. place_replacement is
 * a shorter ending for an edit that replaces a single archive.
 */
#include "page_edit/apply.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>

#include "core/clock.hpp"
#include "core/utf8.hpp"
#include "library/chapters.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"
#include "page_edit/result_maps.hpp"
#include "page_edit/store.hpp"
#include "platform/durable_file.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/processes.hpp"
#include "platform/rename_noreplace.hpp"
#include "platform/replace_read.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChanged = "These pages changed on disk since the editor opened. Reopen it and try again.";

// A dot counts only behind the last separator: "a.b/page" with "jpg" becomes "a.b/page.jpg", while
// "a.b/page.png" becomes "a.b/page.jpg" by losing its own extension.
std::string replace_extension(std::string_view name, std::string_view ext) {
  auto cut = name.find_last_of("/\\");
  std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return fmt::format("{}.{}", name, ext);
  return fmt::format("{}.{}", name.substr(0, dot), ext);
}

std::string name_extension(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  std::string_view part = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return lowercase_extension(fs::path(std::string(part)));
}

bool contains(const std::vector<fs::path>& paths, const fs::path& p) {
  return std::any_of(paths.begin(), paths.end(), [&](const fs::path& q) { return same_path(q, p); });
}

// Keeps the order of first mention and drops repeats, so the length of the list is a count of
// distinct files.
void add_path(std::vector<fs::path>& paths, const fs::path& p) {
  if (!contains(paths, p)) paths.push_back(p);
}

// The unit's own files are asked before the new volumes. A target found in neither counts as a
// folder.
bool is_archive_target(const std::vector<UnitFile>& files, const std::vector<NewVolumePlan>& volumes,
                       const fs::path& target) {
  for (const auto& f : files)
    if (same_path(f.path, target)) return f.archive;
  for (const auto& v : volumes)
    if (same_path(v.path, target)) return v.archive;
  return false;
}

// True when the page needs no writing. It compares final_name, so it gives a useful answer only
// after the transform step has set that field.
bool in_place(const PlannedPage& p, const UnitPage& s) {
  return same_path(p.target, s.source) && p.planned_name == s.entry && p.final_name == s.entry && !p.transform.any();
}

// The names a unit file holds besides its pages.
Result<std::set<std::string>> extra_names(PageSourceCache& cache, const UnitFile& f,
                                          const std::vector<UnitPage>& pages) {
  std::set<std::string> out;
  if (f.archive) {
    // Other archive kinds report no extra names, so for them only clashes between pages are found.
    if (!is_zip_name(f.path)) return out;
    const ZipArchive* zip = TRY(open_zip_source(cache, f.path));
    for (auto e : TRY(zip_extra_entries(cache, f.path, pages))) out.insert(zip->name(e).value_or(""));
    return out;
  }
  // For a folder, page entries are compared with the full path text that the directory walk
  // yields, not with bare file names.
  std::set<std::string> page_names;
  for (const auto& p : pages)
    if (same_path(p.source, f.path)) page_names.insert(p.entry);
  std::error_code ec;
  fs::directory_iterator it(f.path, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string full = path_text(it->path());
    if (!page_names.contains(full)) out.insert(full);
  }
  return out;
}

// The version of each archive that was read, by its path's text.
std::map<std::string, FileStamp> read_versions(const std::vector<UnitFile>& files) {
  std::map<std::string, FileStamp> out;
  // An archive without a stamp is left out, and move_archive then refuses to replace whatever
  // holds its name.
  for (const auto& f : files)
    if (f.archive && f.read) out.emplace(path_text(f.path), *f.read);
  return out;
}

// A move inside the series folder held open: `replace` false never replaces what holds the name.
Status move_in(const HeldFolder& folder, const FileMove& m, bool replace) {
  return move_held(TRY(folder.entry(m.from)), TRY(folder.entry(m.to)), replace);
}

// An archive goes over the version that was read only; a name holding another version stays as it is.
Status move_archive(const HeldFolder& folder, const FileMove& m, const std::map<std::string, FileStamp>& read) {
  const auto it = read.find(path_text(m.to));
  // No version was read for this name, so the move succeeds only while the name is free.
  if (it == read.end()) return move_in(folder, m, false);
  const HeldEntry from = TRY(folder.entry(m.from)), to = TRY(folder.entry(m.to));
  return replace_read_at(from.folder_descriptor(), from.name(), to.folder_descriptor(), to.path(), it->second);
}

// Every change goes through the series folder held open since it was checked.
Status commit(const HeldFolder& folder, const RewriteLists& lists, const std::vector<UnitPage>& pages,
              const std::vector<fs::path>& touched, const std::map<std::string, FileStamp>& read) {
  // Checked before the first change, so a version put in place since the edit opened costs nothing.
  for (const auto& m : lists.archive_moves)
    if (const auto it = read.find(path_text(m.to)); it != read.end()) {
      const auto now = held_file_stamp(folder, m.to);
      // A stamp that cannot be taken counts as a change too, so an archive that vanished stops the
      // commit before anything moves.
      if (!now || !same_version(*now, it->second)) return fail(changed_meanwhile(m.to));
    }
  for (const auto& m : lists.moves_aside) TRY(move_in(folder, m, true));
  // Old page files of touched folders must go before the new pages arrive. Run later, this loop
  // would delete a new page that had taken an old page's name, as when two pages swap places.
  // Archive pages have no file of their own and are skipped.
  for (const auto& p : pages) {
    if (p.archive || !contains(touched, p.source)) continue;
    TRY(remove_held_file(TRY(folder.entry(p.file))));
  }
  for (const auto& m : lists.folder_page_moves) TRY(move_in(folder, m, true));
  for (const auto& m : lists.archive_moves) TRY(move_archive(folder, m, read));
  // New volumes and converted archives must not overwrite anything.
  for (const auto& m : lists.new_archive_moves) TRY(move_in(folder, m, false));
  // Sources are removed only after all the moves have succeeded, so a move that fails leaves them
  // where they are.
  for (const auto& p : lists.replaced_sources) TRY(remove_held_file(TRY(folder.entry(p))));
  for (const auto& e : lists.emptied_sources) {
    const HeldEntry emptied = TRY(folder.entry(e.path));
    if (e.archive) {
      TRY(remove_held_file(emptied));
    } else {
      // A folder that still holds other files stays. The result of the sync is dropped on purpose,
      // so it cannot fail the commit.
      remove_held_if_empty_folder(emptied);
      (void)sync_held_folder(emptied);
    }
  }
  return {};
}

}  // namespace

std::string use_undo(std::string_view error) {
  return fmt::format("{} — use Undo to restore the original pages.", error);
}

std::string rolled_back(PageEditStore& edits, std::string_view undo_id, const std::vector<fs::path>& roots,
                        std::string_view error) {
  // With the pages back in place there is nothing left to undo, so the caller sees the plain
  // error.
  if (undo_page_edit(edits, undo_id, roots)) return std::string(error);
  if (auto record = page_edit_dir(edits, undo_id)) release_page_edit_writer(edits, *record);
  return use_undo(error);
}

Status place_replacement(PageEditStore& edits, TempFile& written, const FileStamp& read, std::string_view undo_id,
                         const fs::path& record, const std::vector<fs::path>& roots) {
  if (auto moved = written.place_over(read); !moved) {
    // Not renamed: the archive is as it was. Renamed but not yet on disk: the record puts it back.
    if (written.file().still_named()) {
      // The temporary and the record are dropped together, since without a rename there is no
      // change to undo.
      drop_prepared(edits, {written.path()}, record);
      return fail(moved.error());
    }
    return fail(rolled_back(edits, undo_id, roots, moved.error()));
  }
  // The new archive already has its place here, so a failure needs the roll-back; dropping the
  // prepared change would no longer be enough.
  if (auto bumped = bump_page_edit_epoch(edits); !bumped)
    return fail(rolled_back(edits, undo_id, roots, bumped.error()));
  return {};
}

Result<PageEditResult> apply_page_edits(PageEditStore& edits, ArchiveCache& archives, const ApplyRequest& req,
                                        const std::vector<fs::path>& roots, const ProgressSink& progress) {
  const fs::path series = req.path;
  // Held until the function returns, so the version stamps and the commit's moves all refer to the
  // folder that was checked, even if the path comes to name another one.
  const HeldFolder folder = TRY(hold_edit_folder(series, roots));
  // Covers everything from the signature check to the finished record. An edit that waited here
  // compares its signature with the pages the previous edit left behind.
  std::lock_guard ordered(edits.edits_lock());
  auto unit = TRY(open_edit_unit(archives, req.path, req.indices));
  const auto& pages = unit.pages;
  if (unit_signature(pages) != req.sig) return fail(std::string(kChanged));
  EditPlan plan = TRY(plan_edit(pages, req.keep, series));

  PageEditResult result;
  result.kept = req.keep.size();
  // Nothing would change, so no record is made: the result has no undo id and reports all the
  // unit's pages as kept.
  if (plan_in_place(plan, pages)) {
    result.kept = pages.size();
    return result;
  }
  result.deleted = plan.deleted;

  const auto first = first_remap(pages, new_positions(plan, pages.size()));
  auto files = unit_files(pages);
  // Before anything is read from them: a version put in place afterwards is never replaced.
  for (auto& f : files)
    if (f.archive) f.read = held_file_stamp(folder, f.path);
  // The chapters as they are before any move. result_maps pairs them with the list taken after the
  // commit, so this cannot be read later.
  const std::vector<ChapterSource> before = *list_chapters(series);
  auto cache = std::make_unique<PageSourceCache>();

  // Transforms and final names.
  std::map<std::uint64_t, std::string> encoded;
  for (std::size_t i = 0; i < plan.pages.size(); ++i) {
    PlannedPage& p = plan.pages[i];
    const UnitPage& s = pages[p.source];
    if (p.transform.any()) {
      auto bytes = TRY(read_source_page(*cache, s));
      auto out = transform_page(bytes, p.transform.cut());
      if (!out) return fail(fmt::format("{}: {}", s.entry, out.error()));
      // The extension follows the encoded bytes: a page planned as "003.png" whose transform
      // yields "jpg" is named "003.jpg".
      p.final_name = out->extension != name_extension(p.planned_name)
                         ? replace_extension(p.planned_name, out->extension)
                         : p.planned_name;
      // Keyed by the position in plan.pages, not by the page's position in the unit.
      encoded.emplace(i, std::move(out->bytes));
    } else {
      std::string e = name_extension(s.entry);
      // An unchanged page keeps its source's extension: "a.webp" planned as "003.jpg" becomes
      // "003.webp". A source without an extension leaves the planned name alone.
      p.final_name =
          !e.empty() && e != name_extension(p.planned_name) ? replace_extension(p.planned_name, e) : p.planned_name;
    }
  }

  // Touched files and the name check.
  std::vector<fs::path> touched;
  // A page that the plan never uses still changes its file, because it has to be taken out.
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (plan.uses[i] == 0) add_path(touched, pages[i].source);
  for (const auto& p : plan.pages) {
    if (in_place(p, pages[p.source])) continue;
    // A page that moves between files touches both: the target gains it and the source loses it.
    add_path(touched, p.target);
    add_path(touched, pages[p.source].source);
  }
  for (const auto& f : files) {
    if (!contains(touched, f.path)) continue;
    const auto extras = TRY(extra_names(*cache, f, pages));
    std::set<std::string> taken;
    for (auto& p : plan.pages) {
      if (!same_path(p.target, f.path)) continue;
      // A corrected extension can run into a name already in use. If "003.jpg" is held by an extra
      // file or an earlier page, the page falls back to its planned name, say "003.png".
      if (extras.contains(p.final_name) || taken.contains(p.final_name)) p.final_name = p.planned_name;
      // Two pages with one name would overwrite each other, so the edit ends here, before a record
      // or a temporary exists.
      if (!taken.insert(p.final_name).second)
        return fail(fmt::format("Two pages would share the name {}", p.final_name));
    }
  }

  // Every name to be written or removed must be text that names the file again, inside the library.
  std::vector<fs::path> written = touched;
  for (const auto& v : plan.volumes) written.push_back(v.path);
  for (const auto& p : pages)
    if (!p.archive && contains(touched, p.source)) written.push_back(p.file);
  for (const auto& w : written) TRY(check_written_path(w, req.path, roots));

  // The record, with every temporary path listed before any exists.
  std::vector<UnitFile> created;
  for (const auto& v : plan.volumes) created.push_back({v.path, v.archive});
  // The process id and the time in the tag keep the temporaries of different runs apart. Without a
  // clock the time part is 0.
  RewriteRequest rewrite{folder,  files,      plan.volumes,
                         touched, plan.pages, pages,
                         *cache,  encoded,    fmt::format("{}-{}", current_pid(), system_clock().unix_ms().value_or(0)),
                         progress};
  const auto temps = TRY(rewrite_temps(rewrite));
  Manifest manifest;
  manifest.title = req.title;
  manifest.series_path = req.path;
  manifest.created = system_clock().unix_ms().value_or(0);
  manifest.kept = req.keep.size();
  manifest.deleted = plan.deleted;
  manifest.state = std::string(kStatePrepared);
  for (const auto& t : temps) manifest.temps.push_back(path_text(t));
  // Set even when no page lands in a folder, so an empty list differs from no list.
  manifest.written.emplace();
  // Only pages that become files in a folder are listed. The final names must be settled by now,
  // since the record is written from them.
  for (const auto& p : plan.pages)
    if (!is_archive_target(files, plan.volumes, p.target)) manifest.written->push_back(p.final_name);
  const std::string undo_id = TRY(record_page_edit(edits, files, touched, created, manifest, {}, &folder));
  const fs::path record = TRY(page_edit_dir(edits, undo_id));

  RewriteLists lists;
  // A failure is not returned at once: commit_prepared receives the outcome together with the
  // temporaries and the record.
  auto rewritten = rewrite_edited_archive(rewrite, lists);
  cache.reset();  // no source archive stays open while files move
  PlacedVersions placed;
  // The stamps are taken while the new archives still have their temporary names, but are filed
  // under the names they are about to get.
  for (const auto& m : lists.archive_moves)
    if (auto stamp = held_file_stamp(folder, m.from)) placed.emplace(path_text(m.to), *stamp);
  auto committing = TRY(commit_prepared(edits, rewritten, temps, record, placed, &folder));
  // The versions passed on are those stamped before any page was read, not those of the new
  // archives.
  if (auto done = commit(folder, lists, pages, touched, read_versions(files)); !done)
    return fail(rolled_back(edits, undo_id, roots, done.error()));
  if (auto bumped = bump_page_edit_epoch(edits); !bumped)
    return fail(rolled_back(edits, undo_id, roots, bumped.error()));

  // Must follow the commit, as it has to see the series with the new files in place.
  const auto after = analyze_series(series, true);
  auto maps = result_maps(pages, plan, first, before, after, lists.replaced_sources);
  // Should this write fail, the edit is rolled back rather than left half known.
  if (auto finished =
          finish_record(edits, record, std::move(committing), undo_remap(maps.remap, plan), reversed(maps.chapter_map));
      !finished)
    return fail(rolled_back(edits, undo_id, roots, finished.error()));

  result.undo_id = undo_id;
  result.remap = std::move(maps.remap);
  result.chapter_map = std::move(maps.chapter_map);
  result.warnings = std::move(maps.warnings);
  // Counts files, not pages: moving one page from one archive to another gives 2.
  result.changed_files = touched.size();
  return result;
}

}  // namespace pln
