// A folder held open from the check that it lies where it may be written to the last write in it. Every
// entry below it is reached through its descriptor, one folder at a time without following links, so a
// folder swapped for a link after the check (this one or one below it) never leads a write anywhere else.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/file_stamp.hpp"
#include "platform/trash.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

class HeldFolder {
 public:
  // The folder at `canonical` (absolute, no links on the way), reached from "/" without following links;
  // `named` is how callers spell it (a path their own paths below it start with). Fails with the system's
  // reason when a folder on the way is missing, not a folder, or a link.
  static Result<HeldFolder> open(const std::filesystem::path& canonical, const std::filesystem::path& named);

  // The folder `named` resolves to now, held as open() does: for a caller that checked nothing before.
  static Result<HeldFolder> open_resolved(const std::filesystem::path& named);

  const std::filesystem::path& path() const { return named_; }
  const std::filesystem::path& canonical() const { return canonical_; }
  int descriptor() const { return fd_.get(); }

  // Whether `path` names this folder or an entry below it (by whole components of path()).
  bool holds(const std::filesystem::path& path) const;

  // A path that reaches `path` (this folder or below it) through this folder's descriptor, for readers
  // that open by path; `path` itself when it lies elsewhere.
  std::filesystem::path through(const std::filesystem::path& path) const;

  // The names of the regular files (links and folders left out, unsorted) in the folder `path` names:
  // this one or one below it.
  Result<std::vector<std::string>> files(const std::filesystem::path& path) const;

  // The entry `path` names below this folder (see holds()), its folder held open. With `make_folders`,
  // folders missing on the way are made (and their parents synced); else a missing one is an error.
  Result<HeldEntry> entry(const std::filesystem::path& path, bool make_folders = false) const;

 private:
  HeldFolder(UniqueFd fd, std::filesystem::path canonical, std::filesystem::path named)
      : fd_(std::move(fd)), canonical_(std::move(canonical)), named_(std::move(named)) {}
  Result<std::filesystem::path> below(const std::filesystem::path& path) const;
  UniqueFd fd_;
  std::filesystem::path canonical_, named_;
};

// The version of the file `path` names below `folder` (the entry itself, never a link's target); none when
// it is missing or can't be reached.
std::optional<FileStamp> held_file_stamp(const HeldFolder& folder, const std::filesystem::path& path);

}  // namespace pln
