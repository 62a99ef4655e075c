// A set of folders kept in one JSON list in the local data folder, each under its parent's canonical
// path joined with its own name, rewritten whole (temporary file, then rename) on each change. A damaged
// or missing file reads as empty.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

class FolderLedger {
 public:
  FolderLedger() = default;  // no file: nothing can be recorded
  explicit FolderLedger(std::filesystem::path file, TempLedger temps = {})
      : file_(std::move(file)), temps_(std::move(temps)) {}

  // Records the folder (which need not exist yet) under the canonical path of its parent.
  Status add(const std::filesystem::path& folder);
  bool contains(const std::filesystem::path& folder) { return contains_any({folder}); }
  bool contains_any(const std::vector<std::filesystem::path>& folders);
  Status remove(const std::filesystem::path& folder);

  // The key a folder is recorded under: its parent's canonical path joined with its own name; none when
  // the parent cannot be resolved.
  static std::optional<std::string> key_of(const std::filesystem::path& folder);

 private:
  std::filesystem::path file_;
  TempLedger temps_;
  std::mutex mutex_;
  std::set<std::string> recorded_;  // keys this process found or wrote in the file: adding them again reads nothing
};

// The output folders the optimisation job has made, so undo deletes only a folder the program wrote.
struct OutputLedger : FolderLedger {
  using FolderLedger::FolderLedger;
};

}  // namespace pln
