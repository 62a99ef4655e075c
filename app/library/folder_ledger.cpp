/*
 * Keeps a set of folder keys in a JSON file. Each operation first turns the folder into its key,
 * then works on the file under the mutex, and a change reads the whole set, alters it and writes
 * it back. The in-memory set only shortens repeated adds; questions are answered from the file.
 */
#include "library/folder_ledger.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// A damaged ledger reads as empty: what asks then refuses or takes the slow road, which loses nothing.
std::set<std::string> read_entries(const fs::path& file) {
  std::set<std::string> out;
  auto text = read_regular_file(file, 16u << 20);
  if (!text) return out;
  // Exceptions are turned off, so text that does not parse gives a discarded value, which the
  // array test then turns away.
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_array()) return out;
  for (const auto& v : json)
    if (v.is_string()) out.insert(v.get<std::string>());
  return out;
}

Status write_entries(const TempLedger& temps, const fs::path& file, const std::set<std::string>& entries) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  auto json = nlohmann::json::array();
  for (const auto& e : entries) json.push_back(e);
  // Paths need not be valid UTF-8; the dump replaces what is not.
  return write_bytes_beside(temps, file, json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace),
                            WriteMode::Durable);
}

}  // namespace

// A trailing separator leaves the file name empty, so "a/b/" is first cut to "a/b" and both forms
// share one key. Only the parent is resolved: a folder that does not exist yet has a key, and a
// link is recorded under its own name, not its target's.
std::optional<std::string> FolderLedger::key_of(const fs::path& folder) {
  fs::path f = folder.filename().empty() ? folder.parent_path() : folder;
  std::error_code ec;
  const fs::path parent = fs::canonical(f.parent_path().empty() ? fs::path(".") : f.parent_path(), ec);
  if (ec) return std::nullopt;
  return (parent / f.filename()).string();
}

Status FolderLedger::add(const fs::path& folder) {
  if (file_.empty()) return fail("The local data folder is not available to record the folder.");
  auto key = key_of(folder);
  if (!key) return fail(fmt::format("Could not resolve {}", folder.string()));
  std::scoped_lock lock(mutex_);
  if (recorded_.contains(*key)) return {};
  auto entries = read_entries(file_);
  if (entries.insert(*key).second) TRY(write_entries(temps_, file_, entries));
  // Reached only once the file holds the key. A failed write returns earlier, so the next add
  // tries again.
  recorded_.insert(*key);
  return {};
}

// Reads the file once for the whole list. A folder whose key cannot be resolved counts as not
// recorded.
bool FolderLedger::contains_any(const std::vector<fs::path>& folders) {
  if (file_.empty()) return false;
  std::scoped_lock lock(mutex_);
  const auto entries = read_entries(file_);
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
    auto key = key_of(f);
    return key && entries.contains(*key);
  });
}

Status FolderLedger::remove(const fs::path& folder) {
  auto key = key_of(folder);
  if (!key || file_.empty()) return {};
  std::scoped_lock lock(mutex_);
  // Forgotten before the file is written, so that a later add checks the file again even if this
  // write fails.
  recorded_.erase(*key);
  auto entries = read_entries(file_);
  if (entries.erase(*key) == 0) return {};
  return write_entries(temps_, file_, entries);
}

}  // namespace pln
