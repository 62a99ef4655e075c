// Replacing a file only while its name still holds the version that was read. Another program (a sync
// tool, the user) may put a newer version under the name while we write ours; renaming over it would lose
// that version. The name is checked, then the two files trade names in one step and the one taken out is
// checked again: the version read is removed (its caller kept a backup where one is needed), anything else
// goes straight back under its name, and our file stays under its temporary name.
#pragma once
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "platform/file_stamp.hpp"

namespace pln {

// The same version of a file: device, inode, size and modification time (a rename moves the change time).
bool same_version(const FileStamp& a, const FileStamp& b);

// "<name> changed on disk meanwhile, so it was left as it is"
std::string changed_meanwhile(const std::filesystem::path& target);

// Moves `from` over `to` — entries of the folders open as `from_folder` and `to_folder`, or paths with
// AT_FDCWD — when `to` still holds the version `read`, and syncs the folder. Fails with
// changed_meanwhile()'s sentence when it does not (nothing replaced, both files kept), else with the
// system's text.
Status replace_read_at(int from_folder, const std::string& from, int to_folder, const std::filesystem::path& to,
                       const FileStamp& read);
Status replace_read(const std::filesystem::path& from, const std::filesystem::path& to, const FileStamp& read);

}  // namespace pln
