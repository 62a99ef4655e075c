/*
 * Tells whether a folder lies on a network mount, and of which kind, from the kernel's mount
 * table. The folder's device number and real path pick one entry of the parsed table; that entry's
 * filesystem type, with the path left below its mount point, then decides the kind. The table can
 * be passed in as text, but the folder itself is still looked up on the running system. A folder
 * that can't be examined or matched gets the same default value as a local one.
 */
#include "platform/mount_kind.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "core/path_within.hpp"

namespace pln {
namespace {

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash without three octal digits after it is kept as it stands.
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::all_of(s.begin() + i + 1, s.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
}

// A file that can't be opened gives an empty text, so no mount matches later.
std::string read_mountinfo() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options [optional fields…] - fstype source super-options
    std::istringstream f(line);
    std::string id, parent, dev, root, point, word;
    if (!(f >> id >> parent >> dev >> root >> point)) continue;
    bool dash = false;
    // The number of optional fields varies, so only the lone dash shows where the filesystem type
    // follows; the options word is skipped here too.
    while (f >> word) {
      if (word == "-") {
        dash = true;
        break;
      }
    }
    std::string fstype;
    if (!dash || !(f >> fstype)) continue;
    MountEntry e;
    if (std::sscanf(dev.c_str(), "%u:%u", &e.major, &e.minor) != 2) continue;
    // Unescaped only after the split, or a space in the path would cut the field in two.
    e.mount_point = unescape(point);
    e.fstype = unescape(fstype);
    out.push_back(std::move(e));
  }
  return out;
}

MountKind classify_mount(std::string_view fstype, const std::filesystem::path& below) {
  const MountKind smb{true, "smb"}, webdav{true, "webdav"}, local{};
  if (fstype == "cifs" || fstype == "smb3" || fstype == "smbfs") return smb;
  if (fstype == "davfs" || fstype == "fuse.davfs" || fstype == "fuse.davfs2") return webdav;
  if (fstype == "fuse.gvfsd-fuse") {
    // gvfs keeps every connected location in a folder named after its mount spec, such as
    // "smb-share:server=nas,share=manga" or "dav:host=cloud,ssl=true,prefix=%2Fdav".
    std::string first = below.empty() ? std::string() : below.begin()->string();
    if (starts_with_any(first, {"dav:", "davs:", "dav+sd:", "davs+sd:"})) return webdav;
    if (starts_with_any(first, {"smb-share:", "smb-server:", "smb-network", "sftp:", "ftp:", "ftps:", "afp-volume:",
                                "afp-server:", "nfs:", "google-drive:", "onedrive:"}))
      return smb;
    return local;  // phones, cameras, archives, the trash: not on the network
  }
  // Every other network filesystem is reported as smb too.
  static constexpr std::array network_types{
      std::string_view("nfs"),    std::string_view("nfs4"),       std::string_view("ceph"),
      std::string_view("afs"),    std::string_view("glusterfs"),  std::string_view("fuse.glusterfs"),
      std::string_view("lustre"), std::string_view("fuse.sshfs"), std::string_view("fuse.rclone"),
      std::string_view("ncpfs"),  std::string_view("coda")};
  if (std::find(network_types.begin(), network_types.end(), fstype) != network_types.end()) return smb;
  return local;
}

MountKind folder_mount_kind(const std::filesystem::path& dir, std::string_view mountinfo_text) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  std::error_code ec;
  // The table holds real mount points, so symlinks must be resolved before paths are compared.
  auto real = std::filesystem::canonical(dir, ec);
  if (ec) return {};
  // The deepest mount of the folder's device that holds the folder's real path.
  const MountEntry* best = nullptr;
  std::size_t best_depth = 0;
  std::filesystem::path below;
  auto entries = parse_mountinfo(mountinfo_text);
  for (const auto& e : entries) {
    if (e.major != major(st.st_dev) || e.minor != minor(st.st_dev)) continue;
    std::filesystem::path point(e.mount_point);
    auto rest = path_below(real, point);
    if (!rest) continue;
    // Depth counts path components: "/" is 1, "/mnt/nas" is 3.
    auto depth = static_cast<std::size_t>(std::distance(point.begin(), point.end()));
    // On equal depth the later entry wins, as a later mount on the same point hides the earlier
    // one. The pointer stays good because the entries no longer change.
    if (!best || depth >= best_depth) best = &e, best_depth = depth, below = *rest;
  }
  if (!best) return {};
  return classify_mount(best->fstype, below);
}

MountKind folder_mount_kind(const std::filesystem::path& dir) { return folder_mount_kind(dir, read_mountinfo()); }

}  // namespace pln
