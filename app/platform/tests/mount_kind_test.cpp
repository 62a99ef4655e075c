/*
 * Tests the way from a mount table's text to the kind of a folder, local or a share with its
 * scheme. The first two tests take the parts alone: parsing the lines, then classifying a file
 * system type together with the path below its mount point. The last one runs the lookup on real
 * folders against a made-up table, so no network share is needed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "platform/mount_kind.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

TEST(Mountinfo, ReadsTypesPointsAndDevicesWithEscapes) {
  // Five lines give three entries: the plain sentence and the line without the lone dash before
  // the type are skipped, and neither fails the parse.
  auto entries = parse_mountinfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:52 / /media/My\\040Share rw,nosuid master:3 shared:7 - cifs //nas/share rw,vers=3.0\n"
      "41 22 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n"
      "this line is not a mount\n"
      "42 22 0:54 / /no/dash rw shared:9\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].fstype, "ext4");
  // The table writes a space as octal 040, which must be decoded before the path can match a real
  // one.
  EXPECT_EQ(entries[1].mount_point, "/media/My Share");
  EXPECT_EQ(entries[1].fstype, "cifs");
  EXPECT_EQ(entries[1].major, 0u);
  EXPECT_EQ(entries[1].minor, 52u);
  EXPECT_EQ(entries[2].fstype, "fuse.gvfsd-fuse");
}

TEST(Mountinfo, ClassifiesSharesByTypeAndGvfsFolder) {
  const MountKind smb{true, "smb"}, webdav{true, "webdav"}, local{};
  struct Case {
    const char* fstype;
    const char* below;
    MountKind want;
  } cases[] = {
      {"ext4", "home/me", local},
      {"cifs", "Manga", smb},
      {"smb3", "", smb},
      {"nfs4", "x", smb},  // any other network share goes by "smb"
      {"fuse.sshfs", "", smb},
      {"davfs", "", webdav},
      {"fuse.gvfsd-fuse", "smb-share:server=nas,share=manga/Series", smb},
      {"fuse.gvfsd-fuse", "dav:host=cloud.example,ssl=true,prefix=%2Fdav/Manga", webdav},
      {"fuse.gvfsd-fuse", "davs+sd:host=Files._webdavs._tcp.local", webdav},
      {"fuse.gvfsd-fuse", "sftp:host=box", smb},
      {"fuse.gvfsd-fuse", "mtp:host=Phone", local},
      {"fuse.gvfsd-fuse", "", local},
      {"tmpfs", "", local},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_mount(c.fstype, c.below), c.want) << c.fstype << " " << c.below;
}

// A gvfs FUSE mount faked over a temporary folder: the folder's real device and a mount table that says
// gvfs is mounted there.
TEST(Mountinfo, FindsTheGvfsShareFolderOfAPath) {
  // The process id keeps test runs going on side by side out of each other's folders.
  fs::path base = fs::temp_directory_path() / ("pln-mounts-" + std::to_string(::getpid()));
  fs::path gvfs = base / "gv fs";
  fs::create_directories(gvfs / "dav:host=cloud,ssl=true" / "Manga");
  fs::create_directories(gvfs / "smb-share:server=nas,share=m");
  fs::create_directories(base / "local");
  struct stat st {};
  ASSERT_EQ(::stat(base.c_str(), &st), 0);
  auto dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // The base is made canonical because the temporary folder may be reached through a link, while
  // the table needs the resolved path.
  std::string escaped = (fs::canonical(base) / "gv\\040fs").string();
  // The root and gvfs rows share one device, so only the mount point can tell them apart.
  std::string table = "1 0 " + dev + " / / rw - ext4 /dev/sda1 rw\n" + "2 1 " + dev + " / " + escaped +
                      " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n" + "3 1 250:250 / /elsewhere rw - cifs //x/y rw\n";
  EXPECT_EQ(folder_mount_kind(gvfs / "dav:host=cloud,ssl=true" / "Manga", table), (MountKind{true, "webdav"}));
  EXPECT_EQ(folder_mount_kind(gvfs / "smb-share:server=nas,share=m", table), (MountKind{true, "smb"}));
  // The gvfs folder itself is no share; a share begins one folder below it.
  EXPECT_EQ(folder_mount_kind(gvfs, table), MountKind{});
  EXPECT_EQ(folder_mount_kind(base / "local", table), MountKind{});
  // A path that doesn't exist counts as local.
  EXPECT_EQ(folder_mount_kind(base / "missing", table), MountKind{});
  fs::remove_all(base);
}

}  // namespace
}  // namespace pln
