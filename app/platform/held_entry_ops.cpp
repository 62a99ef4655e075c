/*
 * Checks, opens, renames and removes folder entries by a folder descriptor plus a bare name, so
 * the path leading to the folder is not walked again. Opening a checked file goes through
 * open_held_regular_file first and then compares identity on the result. Removing a tree starts in
 * remove_tree_at, which has empty_folder clear the inside recursively before the emptied folder
 * itself goes.
 */
#include "platform/held_entry_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_names.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace {

// Call it straight after the failed call, before another one overwrites errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Empties the folder open as `folder` (a descriptor this function takes over), depth first.
std::error_code empty_folder(UniqueFd folder) {
  auto listed = folder_names(folder.get());
  if (!listed) return listed.error();
  std::vector<std::pair<std::string, bool>> names;  // name, is a folder: all known before anything goes
  for (auto& name : *listed) {
    struct stat st {};
    // A link to a folder counts as a non-folder here, so the link itself is unlinked and its
    // target stays untouched.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    names.emplace_back(std::move(name), S_ISDIR(st.st_mode));
  }
  for (const auto& [name, is_folder] : names) {
    if (is_folder) {
      // A name that became a link since the listing fails to open, which ends the removal. Each
      // level keeps its descriptor open during the recursion, so depth costs descriptors.
      UniqueFd child(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) return last_error();
      if (auto ec = empty_folder(std::move(child))) return ec;
    }
    if (::unlinkat(folder.get(), name.c_str(), is_folder ? AT_REMOVEDIR : 0) != 0) return last_error();
  }
  return {};
}

}  // namespace

// Facts that can't be read now count as a change. Only identity is compared: a file rewritten in
// place still passes.
bool still_the_same(const HeldEntry& entry, const FileFacts& checked) {
  auto now = entry.facts();
  return now && now->device == checked.device && now->inode == checked.inode;
}

Result<UniqueFd> open_held_file(const HeldEntry& entry, const FileFacts& checked) {
  UniqueFd fd = TRY(open_held_regular_file(entry));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  // Compared on the open descriptor, so a later swap of the name can't change what the caller
  // reads.
  if (st.st_dev != checked.device || st.st_ino != checked.inode) return fail("it changed since it was checked");
  return fd;
}

Result<UniqueFd> open_held_regular_file(const HeldEntry& entry) {
  // O_NONBLOCK lets a FIFO without a writer open at once, so the type check below can refuse it.
  UniqueFd fd(
      ::openat(entry.folder_descriptor(), entry.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("Not a regular file");
  return fd;
}

std::error_code rename_held(const HeldEntry& from, const HeldEntry& to) {
  // The kernel tests and renames in one step: a target that appears at the last moment gives
  // EEXIST.
  if (::renameat2(from.folder_descriptor(), from.name().c_str(), to.folder_descriptor(), to.name().c_str(),
                  RENAME_NOREPLACE) != 0)
    return last_error();
  return {};
}

std::error_code rename_held_to(const HeldEntry& entry, const std::string& new_name) {
  if (::renameat2(entry.folder_descriptor(), entry.name().c_str(), entry.folder_descriptor(), new_name.c_str(),
                  RENAME_NOREPLACE) != 0)
    return last_error();
  return {};
}

std::error_code rename_sibling_to(const HeldEntry& entry, const std::string& sibling) {
  if (::renameat2(entry.folder_descriptor(), sibling.c_str(), entry.folder_descriptor(), entry.name().c_str(),
                  RENAME_NOREPLACE) != 0)
    return last_error();
  return {};
}

std::error_code remove_tree_at(int parent, const std::string& entry_name) {
  const char* name = entry_name.c_str();
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) {
    UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return last_error();
    if (auto ec = empty_folder(std::move(folder))) return ec;
  }
  // The flag follows the type read above; if the entry changed kind meanwhile, the kernel refuses
  // the call.
  if (::unlinkat(parent, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) return last_error();
  return {};
}

std::error_code sync_held_folder(const HeldEntry& entry) {
  if (::fsync(entry.folder_descriptor()) != 0) return last_error();
  return {};
}

void remove_held_if_empty_folder(const HeldEntry& entry) {
  ::unlinkat(entry.folder_descriptor(), entry.name().c_str(), AT_REMOVEDIR);  // refused unless an empty folder
}

}  // namespace pln
