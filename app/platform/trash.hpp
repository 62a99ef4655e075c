// The desktop's trash (the freedesktop Trash): deleted things stay restorable by the user.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "platform/file_facts.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

// One entry of a folder that is held open. The folder was reached from "/" one component at a time
// without following links, so whatever is done through the handle reaches the entry that was checked,
// even when a folder on the way is renamed or swapped for a link meanwhile.
class HeldEntry {
 public:
  // Fails with the system's reason when a folder on the way is missing, not a folder, or a link.
  static Result<HeldEntry> open(const std::filesystem::path& absolute);

  const std::filesystem::path& path() const { return path_; }  // as opened
  const std::string& name() const { return name_; }
  int folder_descriptor() const { return folder_.get(); }
  std::optional<FileFacts> facts() const;  // the entry's own, now; none when it is gone

 private:
  friend class HeldFolder;
  HeldEntry(UniqueFd folder, std::string name, std::filesystem::path path)
      : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)) {}
  UniqueFd folder_;
  std::string name_;
  std::filesystem::path path_;
};

// Moves the entry to the trash of its file system ($XDG_DATA_HOME/Trash on the home's, else
// "<mount point>/.Trash-<uid>"), with the trash info a file manager restores it from. A symbolic link is
// moved itself, never what it points to. Fails with the system's reason (no sentence of ours around it).
Status move_to_trash(const HeldEntry& entry);

}  // namespace pln
