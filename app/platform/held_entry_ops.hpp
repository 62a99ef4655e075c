// Acting on entries held open (see HeldEntry in platform/trash.hpp): renames and removals done relative
// to the folder descriptors that were checked, so a folder swapped for a link afterwards is never
// followed. Each answers the system's error code (EEXIST, EXDEV, ENOTEMPTY, …); empty on success.
#pragma once
#include <string>
#include <string_view>
#include <system_error>

#include "platform/durable_file.hpp"
#include "platform/file_facts.hpp"
#include "platform/trash.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

// Whether the entry is still the one whose facts were taken when it was checked (device and inode).
bool still_the_same(const HeldEntry& entry, const FileFacts& checked);

// The entry opened for reading in its held folder: a regular file only (never through a link, never a
// FIFO that would block), and the one whose facts were checked; the system's reason, or "it changed
// since it was checked".
Result<UniqueFd> open_held_file(const HeldEntry& entry, const FileFacts& checked);

// Renames `from` to `to` (entries of folders held open) without ever replacing what is there.
std::error_code rename_held(const HeldEntry& from, const HeldEntry& to);

// Renames the entry to `new_name` in the same folder without replacing anything.
std::error_code rename_held_to(const HeldEntry& entry, const std::string& new_name);
// Renames `sibling`, an entry of the same folder, to the entry's name without replacing anything.
std::error_code rename_sibling_to(const HeldEntry& entry, const std::string& sibling);

// Removes the entry `name` of the folder open as `folder` and, when it is a folder, everything below it:
// each folder is opened relative to its parent without following links, so the removal never leaves the
// tree it was given. Stops at the first failure, leaving the rest in place.
std::error_code remove_tree_at(int folder, const std::string& name);
inline std::error_code remove_held_tree(const HeldEntry& entry) {
  return remove_tree_at(entry.folder_descriptor(), entry.name());
}

// The durable writes (platform/durable_file.hpp) on entries held open: the file made, written, moved or
// removed and the folders changed are on the disk when these return; errors are the system's text.
inline Status write_held_file(const HeldEntry& entry, std::string_view bytes) {
  return write_file_synced_at(entry.folder_descriptor(), entry.path(), bytes);
}
inline Status copy_to_held(const std::filesystem::path& from, const HeldEntry& to) {
  return copy_file_synced_at(from, to.folder_descriptor(), to.path());
}
inline Status make_held_folder(const HeldEntry& entry) {
  return make_folder_synced_at(entry.folder_descriptor(), entry.path());
}
inline Status move_held(const HeldEntry& from, const HeldEntry& to, bool replace) {
  return rename_synced_at(from.folder_descriptor(), from.path(), to.folder_descriptor(), to.path(), replace);
}
inline Status remove_held_file(const HeldEntry& entry) {
  return remove_file_synced_at(entry.folder_descriptor(), entry.path());
}

// The entry opened for reading when it is a regular file (never through a link).
Result<UniqueFd> open_held_regular_file(const HeldEntry& entry);

// Flushes the folder holding the entry, so a rename into it survives a crash.
std::error_code sync_held_folder(const HeldEntry& entry);

// Removes the entry when it is an empty folder; anything else is left as it is.
void remove_held_if_empty_folder(const HeldEntry& entry);

}  // namespace pln
