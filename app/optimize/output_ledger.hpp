// The output folders the optimisation job has made, kept in the local data folder so undo deletes only
// a folder the program wrote itself. One JSON list of canonical paths, rewritten whole on each change.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace pln {

class OutputLedger {
 public:
  OutputLedger() = default;  // no file: nothing can be recorded
  explicit OutputLedger(std::filesystem::path file) : file_(std::move(file)) {}

  // Records the folder (which need not exist yet) under the canonical path of its parent.
  Status add(const std::filesystem::path& folder);
  bool contains(const std::filesystem::path& folder);
  Status remove(const std::filesystem::path& folder);

  // The key a folder is recorded under: its parent's canonical path joined with its own name; none when
  // the parent cannot be resolved.
  static std::optional<std::string> key_of(const std::filesystem::path& folder);

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace pln
