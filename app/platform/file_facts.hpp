// What the file system says about one path without opening it: type, size, modification time and
// identity (device and inode, so walks can tell a folder they already visited).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace pln {

enum class FileType { Regular, Directory, Symlink, Other };

struct FileFacts {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;    // last modification, whole seconds since 1970 (floor; negative before)
  std::uint32_t mtime_nsec = 0;  // the sub-second part, for ordering
  std::int64_t ctime_sec = 0;    // last change of the file or its metadata, as mtime
  std::uint32_t ctime_nsec = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// With follow_links false a symbolic link describes itself; none when the path cannot be examined.
std::optional<FileFacts> file_facts(const std::filesystem::path& path, bool follow_links);

// The own facts (links not followed) of the entry `name` of a folder open as `folder_fd`.
std::optional<FileFacts> file_facts_at(int folder_fd, const std::string& name);
// The facts of an open file.
std::optional<FileFacts> file_facts_of(int fd);
// A folder held open only to look its entries up with file_facts_at (no read rights needed); invalid when
// it cannot be opened.
UniqueFd open_folder_for_facts(const std::filesystem::path& folder);

// A path from outside names a folder (links followed) only when it is one; a NUL byte would cut what
// the system sees.
bool names_folder(const std::string& path);
// The sentence for a path that names no folder.
std::string not_a_folder(const std::string& path);

// A kernel's virtual file system (/proc, /sys, cgroups, debugfs, …) holds no user files; walks never
// enter one. False when the folder cannot be examined.
bool on_virtual_file_system(const std::filesystem::path& folder);

struct EntryFacts {
  std::string name;                // as stored
  std::optional<FileFacts> facts;  // the entry's own (a link's, not its target's); none when unreadable
};

// A folder's direct entries in listing order with their own facts, read relative to the open folder so
// a long path is not walked again for every entry. None when the folder cannot be listed; an entry
// that fails to read ends the listing.
std::optional<std::vector<EntryFacts>> list_entry_facts(const std::filesystem::path& folder);

// One entry of a folder as its listing tells it.
struct ListedEntry {
  std::string name;                 // as stored
  FileType type = FileType::Other;  // what the entry is, links followed; Other when that cannot be found out
  std::optional<FileFacts> own;     // its own facts (a link's), when they were asked for and could be read
};
struct FolderEntries {
  std::vector<ListedEntry> entries;  // in listing order
  bool complete = true;              // false when a failed read ended the listing early
};

// A folder's direct entries with what each one is, read once. The type comes from the listing itself;
// only a link, or an entry the file system leaves untyped, is looked up, relative to the open folder. With
// own_facts every entry's own facts are read as well (relative to the folder too) and give its type. An
// entry the system will not look up (a folder that may be listed but not searched) is Other, as a
// lookup by its path would say. None when the folder cannot be listed.
std::optional<FolderEntries> list_folder_entries(const std::filesystem::path& folder, bool own_facts);

}  // namespace pln

namespace pln {

// Whether this process may create and rename entries in the folder (access(2) with W_OK and X_OK).
bool user_can_write(const std::filesystem::path& folder);

}  // namespace pln
