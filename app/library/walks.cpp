/*
 * Answers questions about folders on disk: the files in a whole tree and their total size, whether
 * subfolders form groups of chapters, and which entry of an open listing comes next; it also trims
 * a folder by deleting its oldest files. Most failures to read are treated as nothing found, so
 * callers get an empty result instead of an exception. The grouping checks share listings through
 * FolderReads, while the tree walk reads the disk itself.
 */
#include "library/walks.hpp"

#include <set>

#include "core/path_within.hpp"
#include "core/utf8.hpp"
#include "library/folder_list.hpp"
#include "library/folder_reads.hpp"
#include "library/names.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

// Works through a stack of folders instead of recursing, so depth costs no call stack. A folder
// that cannot be resolved, is no directory or lies on a virtual file system gets no visits.
void for_each_file_below(const fs::path& folder, const FileVisitor& visit) {
  std::error_code ec;
  const fs::path top = fs::canonical(folder, ec);
  if (ec) return;
  auto top_facts = file_facts(top, false);
  if (!top_facts || top_facts->type != FileType::Directory || on_virtual_file_system(top)) return;
  // Device and inode identify a folder whatever path leads to it, so a loop of links ends and no
  // folder is walked twice. The top is entered beforehand so that a link back to it is not walked
  // again.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited{{top_facts->device, top_facts->inode}};
  struct Pending {
    fs::path path;
    std::uint64_t device;
  };
  // A folder on another device than its parent is a mount point: the only place a virtual file system
  // can begin, so only there is it asked for.
  auto enter = [&](const fs::path& p, const FileFacts& facts, std::uint64_t parent_device) {
    if (facts.device != parent_device && on_virtual_file_system(p)) return false;
    return visited.emplace(facts.device, facts.inode).second;
  };
  // Starts from the path as given, not the resolved one, so the visitor sees paths in the caller's
  // spelling.
  std::vector<Pending> pending{{folder, top_facts->device}};
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, own] : list_entry_facts(current.path).value_or(std::vector<EntryFacts>{})) {
      if (!own) continue;
      fs::path entry = current.path / name;
      if (own->type == FileType::Directory) {
        if (enter(entry, *own, current.device)) pending.push_back({std::move(entry), own->device});
        continue;
      }
      if (own->type == FileType::Symlink) {
        // A link is followed only into a folder of this tree; anywhere else it counts as itself.
        auto target = file_facts(entry, true);
        if (target && target->type == FileType::Directory) {
          auto resolved = fs::canonical(entry, ec);
          if (!ec && path_below(resolved, top)) {
            // The next step is taken even when the folder is refused, so a link to a folder
            // already walked is dropped and not visited as a file.
            if (enter(resolved, *target, current.device)) pending.push_back({std::move(entry), target->device});
            continue;
          }
        }
      }
      // The size is the entry's own: a link to a file adds the size of the link, not of its
      // target.
      visit(entry, own->size);
    }
  }
}

std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  for_each_file_below(folder, [&](const fs::path&, std::uint64_t size) { total += size; });
  return total;
}

bool is_zip_name(const fs::path& path) {
  auto ext = lowercase_extension(path);
  return ext == "cbz" || ext == "zip";
}

bool is_comic_archive_file(const fs::path& path) {
  auto ext = lowercase_extension(path);
  // The extension is tested first, so the disk is asked only about names that can match.
  return (ext == "cbz" || ext == "cbr") && is_file(path);
}

bool is_volume_file(const fs::path& path) {
  return is_volume_file_extension(lowercase_extension(path)) && is_file(path);
}

bool is_plain_name(std::string_view text) {
  // The length of 3 is needed to keep the zero byte in the set; without it the literal would end
  // after the backslash.
  return !text.empty() && text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && text != "." &&
         text != "..";
}

bool has_page_subfolder(FolderReads& reads, const fs::path& folder) {
  // The loop keeps a reference into one listing while asking for others, so FolderReads must leave
  // earlier listings in place when it adds new ones.
  for (const auto& entry : reads.view(folder).entries) {
    if (entry.type != FileType::Directory || is_tool_output_dir(is_valid_utf8(entry.name) ? entry.name : "")) continue;
    const auto& inner = reads.view(folder / entry.name);
    if (std::any_of(inner.entries.begin(), inner.entries.end(), [](const ListedEntry& e) {
          auto ext = listed_extension(e.name);
          return (is_image_extension(ext) || is_chapter_archive_extension(ext)) && e.type == FileType::Regular;
        }))
      return true;
  }
  return false;
}

bool has_page_subfolder(const fs::path& folder) {
  FolderReads reads;
  return has_page_subfolder(reads, folder);
}

std::optional<std::vector<fs::path>> nested_series_folders(FolderReads& reads, const fs::path& folder) {
  const auto& listing = reads.view(folder);
  if (!listing.readable) return std::nullopt;
  std::size_t candidates = 0;
  std::vector<fs::path> kept;
  for (const auto& entry : listing.entries) {
    const std::string& name = entry.name;
    if (!is_valid_utf8(name) || name.starts_with('.') || is_tool_output_dir(name) || entry.type != FileType::Directory)
      continue;
    ++candidates;
    fs::path group = folder / name;
    if (has_page_subfolder(reads, group)) kept.push_back(std::move(group));
  }
  // At least half of the candidate folders must hold chapters: 2 of 4 is enough, 1 of 3 is not.
  // Hidden folders, tool output and names that are not UTF-8 were never candidates and do not
  // weigh against the rest.
  if (kept.empty() || kept.size() * 2 < candidates) return std::nullopt;
  // Directory listings come in no promised order, so sorting makes the result repeatable.
  std::stable_sort(kept.begin(), kept.end());
  return kept;
}

std::optional<std::vector<fs::path>> nested_series_folders(const fs::path& folder) {
  FolderReads reads;
  return nested_series_folders(reads, folder);
}

FolderListing open_folder_listing(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  return it;
}

namespace {

// Moves the iterator on before testing the entry, so the next call resumes behind the one
// returned. The path is copied first because advancing changes what the iterator refers to. A
// listing that never opened and one that has run out both give no entry.
template <class Keep>
std::optional<fs::path> next_entry(FolderListing& listing, Keep keep) {
  if (!listing) return std::nullopt;
  auto& it = *listing;
  std::error_code ec;
  while (it != fs::directory_iterator()) {
    fs::path p = it->path();
    it.increment(ec);
    if (ec) it = fs::directory_iterator();  // a failed read ends the listing
    if (keep(p)) return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> next_listing_entry(FolderListing& listing) { return next_entry(listing, is_volume_file); }

// Gives the next folder, where next_listing_entry gives the next volume file. Both use up the
// entries they pass over, so calls to the two on one listing do not each see all of it.
std::optional<fs::path> listing_entry_info(FolderListing& listing) { return next_entry(listing, is_folder); }

// Deletes the oldest files directly in the folder once their total exceeds the limit, and stops
// when it is down to the target. With limit 100, target 60 and files of 50, 40 and 30 from oldest
// to newest, 120 falls to 70 and then 30, and the newest stays. Folders and links are neither
// counted nor deleted.
void walk_dir_files(const fs::path& folder, std::uint64_t limit, std::uint64_t target) {
  struct File {
    fs::path path;
    FileFacts facts;
  };
  auto entries = list_folder(folder);
  if (!entries) return;
  std::vector<File> files;
  std::uint64_t total = 0;
  for (auto& entry : *entries) {
    auto facts = file_facts(entry, false);
    if (!facts || facts->type == FileType::Directory || facts->type == FileType::Symlink) continue;
    total += facts->size;
    files.push_back({std::move(entry), *facts});
  }
  if (total <= limit) return;
  std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return std::pair(a.facts.mtime_sec, a.facts.mtime_nsec) < std::pair(b.facts.mtime_sec, b.facts.mtime_nsec);
  });
  for (const auto& f : files) {
    if (total <= target) break;
    std::error_code ec;
    // A file that cannot be removed leaves the total as it is, so the loop goes on to the next
    // oldest. The minimum keeps the unsigned total from wrapping below zero.
    if (fs::remove(f.path, ec) && !ec) total -= std::min(total, f.facts.size);
  }
}

}  // namespace pln
