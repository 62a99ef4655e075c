#include "platform/temp_sweep.hpp"

#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/sha256.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/new_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

bool writer_gone(const fs::path& file, std::uint32_t pid) { return !process_running(pid) && !file_lock_held(file); }

}  // namespace

SweepCount sweep_temps(const fs::path& folder) {
  SweepCount count;
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    const auto type = it->symlink_status(e2).type();
    if (type != fs::file_type::regular && type != fs::file_type::directory) continue;
    const std::string name = it->path().filename().native();
    const auto writer = temp_writer(name);
    if (!writer) continue;
    if (writer_gone(it->path(), *writer))
      gone.push_back(it->path());
    else
      ++count.kept;
  }
  for (const auto& entry : gone) {
    std::error_code e2;
    // A temporary folder goes whole: what its writer made in it (links removed, never followed).
    if (fs::is_directory(fs::symlink_status(entry, e2)) ? remove_tree(entry).has_value() : fs::remove(entry, e2))
      ++count.removed;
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
