// Which kind of file system a folder lives on: a local disk, an SMB share or a WebDAV server, read from
// the kernel's mount table (including the per-share folders of the gvfs FUSE mount).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pln {

// fs: "smb" for a network share (the name every network share that is not WebDAV goes by), "webdav"
// for a WebDAV server, empty for local storage.
struct MountKind {
  bool network = false;
  std::string fs;
  bool operator==(const MountKind&) const = default;
};

// One line of /proc/self/mountinfo, octal escapes decoded.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;
  std::string fstype;  // "ext4", "cifs", "fuse.gvfsd-fuse", …
};

std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The kind of a file system type; below is the path inside the mount (gvfs names one folder per share).
MountKind classify_mount(std::string_view fstype, const std::filesystem::path& below);

// The kind of the mount holding an existing folder; local when it cannot be told. May block as long as
// the file system does (a hung share), so callers bound it.
MountKind folder_mount_kind(const std::filesystem::path& dir);
MountKind folder_mount_kind(const std::filesystem::path& dir, std::string_view mountinfo_text);

}  // namespace pln
