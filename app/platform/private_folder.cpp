/*
 * Creates folders with mode 0700: a new one for each call under a checked base, or a lasting one
 * along with its missing parents. The checks use lstat, so a symbolic link is judged as a link and
 * not as the folder it leads to.
 */
#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pln {

namespace fs = std::filesystem;

namespace {

// A folder of ours that no one else may enter; made when missing.
bool sound_base(const fs::path& base) {
  // An existing entry is no failure yet; the checks below decide whether it will do.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(base.c_str(), 0700) == 0;
}

}  // namespace

Result<fs::path> make_private_folder(std::string_view base, std::string_view leaf) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    const fs::path folder = fs::path(runtime) / std::string(base);
    if (sound_base(folder)) {
      const fs::path made = folder / std::string(leaf);
      // A leaf that already exists fails here too and leads to mkdtemp, so the folder answered is
      // a new one.
      if (::mkdir(made.c_str(), 0700) == 0) return made;
    }
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string pattern = (temp / (std::string(base) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in `pattern`.
  if (!::mkdtemp(pattern.data())) return fail(std::strerror(errno));
  return fs::path(pattern);
}

Status make_own_folder(const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return fail("Not an absolute folder: " + folder.string());
  // The missing folders, from the top down.
  std::vector<fs::path> missing;
  for (fs::path p = folder.lexically_normal(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return fail(std::strerror(errno));
    // Deepest first: with only /home/u present, /home/u/a/b gives b and then a, hence the reverse
    // walk below.
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  // Clears only the group and other bits: 0755 becomes 0700.
  if (::chmod(folder.c_str(), st.st_mode & 07700) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace pln
