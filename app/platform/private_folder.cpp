#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pln {

namespace fs = std::filesystem;

namespace {

// A folder of ours that no one else may enter; made when missing.
bool sound_base(const fs::path& base) {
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
      if (::mkdir(made.c_str(), 0700) == 0) return made;
    }
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string pattern = (temp / (std::string(base) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return fail(std::strerror(errno));
  return fs::path(pattern);
}

}  // namespace pln
