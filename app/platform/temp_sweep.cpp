#include "platform/temp_sweep.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/sha256.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/new_file.hpp"
#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

enum class Swept { Removed, Kept, Left };

// Our temporary removed while this sweep holds its lock: a writer holds it from the file's making to its
// placing, and checks its name once it has the lock, so one that made the file meanwhile takes another
// name. The lock alone tells: the process id in the name repeats in pid namespaces.
Swept sweep_one(const fs::path& entry, bool folder) {
  UniqueFd fd(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
  if (!fd) return Swept::Left;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Swept::Kept : Swept::Left;
  struct stat held {
  }, named{};
  if (::fstat(fd.get(), &held) != 0 || ::lstat(entry.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return Swept::Left;
  // A temporary folder goes whole: what its writer made in it (links removed, never followed).
  if (folder) return remove_tree(entry) ? Swept::Removed : Swept::Left;
  return ::unlink(entry.c_str()) == 0 ? Swept::Removed : Swept::Left;
}

}  // namespace

SweepCount sweep_temps(const fs::path& folder) {
  SweepCount count;
  std::error_code ec;
  std::vector<std::pair<fs::path, bool>> ours;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    const auto type = it->symlink_status(e2).type();
    if (type != fs::file_type::regular && type != fs::file_type::directory) continue;
    if (temp_writer(it->path().filename().native())) ours.emplace_back(it->path(), type == fs::file_type::directory);
  }
  for (const auto& [entry, is_folder] : ours) switch (sweep_one(entry, is_folder)) {
      case Swept::Removed: ++count.removed; break;
      case Swept::Kept: ++count.kept; break;
      case Swept::Left: break;
    }
  return count;
}

TempLedger::TempLedger(const fs::path& ledger_folder) {
  std::error_code ec;
  if (ledger_folder.empty()) return;
  fs::create_directories(ledger_folder, ec);
  folder = ledger_folder;
}

void TempLedger::record(const fs::path& temp_folder) const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(temp_folder, ec).lexically_normal();
  if (ec || !folder || absolute == *folder) return;
  // Tried every time, not once per process: another start's sweep may have forgotten the folder since.
  const fs::path entry = *folder / sha256_hex(absolute.native()).substr(0, 32);
  if (auto file = NewFile::create(entry))
    if (!file->write(absolute.native()) || !file->sync() || !sync_folder(*folder)) fs::remove(entry, ec);
}

SweepCount TempLedger::sweep() const {
  SweepCount total;
  if (!folder) return total;
  auto sweeping = FileLock::take_existing(*folder);
  if (!sweeping) return total;
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const auto& entry : entries) {
    auto text = read_file_bytes(entry, 64 * 1024);
    const fs::path recorded = text ? fs::path(*text) : fs::path();
    SweepCount c;
    if (!recorded.empty() && recorded.is_absolute()) c = sweep_temps(recorded);
    total.removed += c.removed;
    total.kept += c.kept;
    // A folder still holding a live writer's temporary stays recorded for the next start.
    if (c.kept == 0) fs::remove(entry, ec);
  }
  return total;
}

const TempLedger& manage_temp_ledger(App& app) {
  const auto& data = app.folders().local_data;
  return app.manage<TempLedger>("TempLedger", data ? TempLedger(*data / "temp-folders") : TempLedger()).unlocked();
}

const TempLedger& temp_ledger(App& app) { return app.state_or_empty<TempLedger>(); }

}  // namespace pln
