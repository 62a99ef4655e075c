// Our temporary files. Every rewrite of a user file, a store or a cache goes through one beside its
// target: written, synced when the mode asks, checked, then renamed into place; any failure removes it.
// One naming rule, ".<target name>.pagelin-<pid>-<n>.tmp", and the writer's lock on the file let a start
// remove those whose writer is gone and never one that another process is still writing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/file_stamp.hpp"
#include "platform/new_file.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

enum class WriteMode {
  // User files and stores: the temporary is on the disk before it is renamed, and the folder after.
  Durable,
  // Rebuildable caches: renamed without a sync; a torn or empty file is found when read and rebuilt.
  Cache,
};

enum class Placement {
  NoReplace,  // fails with the system's "File exists" text when the target is there
  Replace,
};

class HeldEntry;

class TempFile {
 public:
  // Created exclusively beside `target`, locked, and its folder recorded in `ledger` for the start-up sweep.
  static Result<TempFile> beside(const TempLedger& ledger, const std::filesystem::path& target);
  // The same in the folder `target` is held open in: written, placed and removed there alone, whatever its
  // path names by then.
  static Result<TempFile> beside(const TempLedger& ledger, const HeldEntry& target);
  TempFile(TempFile&&) noexcept = default;
  TempFile& operator=(TempFile&&) noexcept = default;
  ~TempFile();  // removes the temporary unless it was placed

  const std::filesystem::path& path() const { return file_->path(); }
  const std::filesystem::path& target() const { return target_; }
  const NewFile& file() const { return *file_; }

  // The bytes on the disk (Durable) and the name still this writer's file. The file takes `file_mode`
  // when given, else the mode of the file it replaces, else 0644 (it is 0600 until then).
  Status finish(WriteMode mode, std::optional<std::filesystem::perms> file_mode = std::nullopt) const;
  // The rename into place, then (Durable) the folder synced. Placed, the file is no longer removed.
  Status place(WriteMode mode, Placement placement);
  // The same over the target only while it still holds the version `read`, which is then removed; when
  // another version holds the name, nothing is replaced (platform/replace_read.hpp) and this one stays
  // a temporary for discard.
  Status place_over(const FileStamp& read);
  // Removes the temporary now.
  void discard();

 private:
  TempFile(NewFile file, std::filesystem::path target) : file_(std::move(file)), target_(std::move(target)) {}
  std::optional<NewFile> file_;
  std::filesystem::path target_;
  bool placed_ = false;
};

// A folder filled in place of a folder target, by the same rule: named like a temporary file, its
// folder recorded in the ledger before it is made, and locked while its writer fills it, so a start removes
// it whole once that writer is gone. Files are made in it through its descriptor.
class TempFolder {
 public:
  static Result<TempFolder> beside(const TempLedger& ledger, const std::filesystem::path& target);
  // The same in the folder `target` is held open in: made, placed and removed through it.
  static Result<TempFolder> beside(const TempLedger& ledger, const HeldEntry& target);
  TempFolder(TempFolder&&) noexcept = default;
  TempFolder& operator=(TempFolder&&) noexcept = default;
  ~TempFolder();  // removes it with what was made in it unless it was placed

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return fd_.get(); }

  // Its entries on the disk, then the rename into place without replacing anything (the system's "File
  // exists" text when the target is there), then the folder it lies in synced.
  Status place();
  // Removes it now: the files made in it, then the folder, never anything beyond it.
  void discard();

 private:
  TempFolder(std::filesystem::path path, std::filesystem::path target, UniqueFd fd, UniqueFd parent)
      : path_(std::move(path)), target_(std::move(target)), fd_(std::move(fd)), parent_(std::move(parent)) {}
  static Result<TempFolder> made_in(const TempLedger& ledger, UniqueFd parent, const std::filesystem::path& target);
  // Whether `name` in the folder open as `parent` is still the folder open as `fd`.
  static bool still_named(int parent, const std::string& name, int fd);
  std::filesystem::path path_, target_;
  UniqueFd fd_, parent_;  // the folder itself and the one it lies in
  bool placed_ = false;
};

using FillTemp = std::function<Status(const TempFile&)>;
using CheckTemp = std::function<Status(const std::filesystem::path& temp)>;

// Write beside, sync (Durable), verify, rename: the one road of a whole-file rewrite. The error is the
// failing step's own text; nothing is left behind.
Status write_beside(const TempLedger& ledger, const std::filesystem::path& target, WriteMode mode, Placement placement,
                    const FillTemp& fill, const CheckTemp& verify = {});
// The bytes as a whole file of mode 0644 (or `file_mode`: a secret is 0600 from its first byte); fails
// with "Couldn't write <target>: <reason>."
Status write_bytes_beside(const TempLedger& ledger, const std::filesystem::path& target, std::string_view bytes,
                          WriteMode mode, Placement placement = Placement::Replace,
                          std::optional<std::filesystem::perms> file_mode = std::nullopt);

// The same in the folder `target` is held open in: made, written and renamed there alone, so a folder on
// the way swapped for a link since it was checked never leads the write out of it.
Status write_bytes_beside(const TempLedger& ledger, const HeldEntry& target, std::string_view bytes, WriteMode mode);

// The source file's bytes, streamed (never held in memory), written the same way; fails with
// "Couldn't read <source>: <reason>." or "Couldn't write <target>: <reason>."
Status copy_file_beside(const TempLedger& ledger, const std::filesystem::path& source,
                        const std::filesystem::path& target, WriteMode mode);

// The same from the file open as `source` into the folder `target` is held open in.
Status copy_file_beside(const TempLedger& ledger, int source, const HeldEntry& target, WriteMode mode);

// The naming rule: the temporary's name for a target name, and the writer's process id of a name that
// follows it. Only names of this form are ever taken for ours: a "<name>.part" beside a volume may be a
// browser's download.
std::string temp_name(std::string_view target_name, std::uint32_t pid, std::uint64_t serial);
std::optional<std::uint32_t> temp_writer(std::string_view name);

}  // namespace pln
