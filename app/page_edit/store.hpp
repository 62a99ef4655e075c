// The page-edit store in the local data folder: one record folder per saved edit with the backups of the
// files it replaced and manifest.json, the five newest kept; undo, discard and history; and the epoch
// that page URLs carry. Every write is on disk before the call returns, and a record that a kill
// interrupted is finished or rolled back when the store opens.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "page_edit/records.hpp"
#include "page_edit/units.hpp"
#include "pages/page_edit_epoch.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/held_folder.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

class App;

// The store of this process: its folder, the ledger its writes record their temporaries in, the locks
// this process holds on it, and the epoch it keeps. A managed state of the App.
class PageEditStore {
 public:
  // A store with an epoch of its own (tools and tests).
  explicit PageEditStore(TempLedger temps = {}) : PageEditStore(own_epoch_, std::move(temps)) {}
  // The App's: `epoch` is the one that page URLs read.
  PageEditStore(PageEditEpoch& epoch, TempLedger temps) : epoch_(epoch), temps_(std::move(temps)) {}

  std::uint64_t value() const { return epoch_.value(); }
  void set(std::uint64_t epoch) { epoch_.set(epoch); }

  // Remembers "<folder>/page-edits" as the store (the first call wins) and loads the epoch from its file
  // "epoch": a decimal number, 0 when the file is missing, unreadable or holds anything else.
  void open_store(const std::filesystem::path& folder);
  std::optional<std::filesystem::path> store() const;
  const TempLedger& temps() const { return temps_; }

  // Held around making, pruning, undoing, discarding and listing records.
  std::mutex& records_lock() const { return records_; }
  // Held by an edit from its first check to its commit: edits run one at a time.
  std::mutex& edits_lock() const { return edits_; }
  // Each record's writer holds the lock of the record's folder from its making until the record is
  // finished, dropped or undone: a start recovers only records whose writer is gone.
  void hold_writer(const std::filesystem::path& record, FileLock lock) const;
  void release_writer(const std::filesystem::path& record) const;

 private:
  PageEditEpoch own_epoch_;
  PageEditEpoch& epoch_;
  const TempLedger temps_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> store_;
  mutable std::mutex records_, edits_, writers_mutex_;
  mutable std::map<std::filesystem::path, FileLock> writers_;
};

// Manages the App's epoch and its store (not yet opened), whose writes record their temporaries in the
// App's ledger.
void manage_page_edit_store(App& app);
PageEditStore& page_edit_store(App& app);

// The epoch file's text: a decimal number between white space, one leading "+" allowed; 0 otherwise.
std::uint64_t parse_epoch_text(std::string_view text);

struct BackupEntry {
  std::string original;
  bool zip = false;
  std::optional<std::string> replaced_by;
  bool created = false;
  std::string backup;
  // An archive's versions: the one the edit read and the one it put in its place. An undo replaces only
  // the latter; records of older versions have neither.
  std::optional<FileStamp> read, placed;
  friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};

// Work in flight, kept in the record until it is done; a record without a state is finished.
inline constexpr std::string_view kStatePrepared = "prepared";      // library untouched; temps may exist
inline constexpr std::string_view kStateCommitting = "committing";  // library being changed
inline constexpr std::string_view kStateUndoing = "undoing";        // backups being put back

struct Manifest {
  std::string title;
  std::string series_path;
  std::uint64_t created = 0;
  std::uint64_t kept = 0;
  std::uint64_t deleted = 0;
  std::vector<BackupEntry> entries;
  PageRemap unremap;
  ChapterMap unchapter_map;
  std::optional<std::string> state;
  std::vector<std::string> temps;  // temporary paths of a prepared edit, listed before each is made
  // The folder pages the edit writes (full paths): an undo removes only these besides putting the
  // backups back. None in records of older versions.
  std::optional<std::vector<std::string>> written;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

std::string serialize_manifest(const Manifest& m);
// Object form (any key order, duplicates and wrong types refused), array form, or the older list of
// backup entries; none when it is neither.
std::optional<Manifest> parse_manifest(std::string_view bytes);
std::optional<Manifest> read_manifest(const std::filesystem::path& record);
// Replaces manifest.json of a record atomically and durably.
Status write_manifest(const PageEditStore& edits, const std::filesystem::path& record, const Manifest& m);

inline constexpr std::string_view kNotReady = "Page editor isn't ready";
inline constexpr std::string_view kGone = "This edit can no longer be undone";

// Every call takes the App's store (page_edit_store(app)).

// Fixes the store in "<data folder>/page-edits", loads the epoch and ends the work of records that a
// kill interrupted. The first call wins.
void open_page_edit_store(PageEditStore& edits, const std::filesystem::path& data_folder);
Result<std::filesystem::path> page_edit_store_dir(const PageEditStore& edits);
Result<std::filesystem::path> page_edit_dir(const PageEditStore& edits, std::string_view undo_id);
// The epoch becomes max(now, old + 1), in memory and in the store's "epoch" file. Fails when the file
// could not be written: after a restart the old epoch would come back.
Status bump_page_edit_epoch(PageEditStore& edits);

// The version of each archive (by its path's text) a commit is to put in place.
using PlacedVersions = std::map<std::string, FileStamp>;

// Backs up the touched unit files and writes the manifest (the caller's with the entries filled, and
// `placed` when it is already "committing"); the record is on disk when this returns. Store lock taken
// inside. With `folder` (the series folder held open) the files are read through it, an archive only when
// it is still the version read.
Result<std::string> record_page_edit(const PageEditStore& edits, const std::vector<UnitFile>& files,
                                     const std::vector<std::filesystem::path>& touched,
                                     const std::vector<UnitFile>& created, Manifest manifest,
                                     const PlacedVersions& placed = {}, const HeldFolder* folder = nullptr);
// Removes a record folder: manifest first, so a kill half-way leaves no readable record.
void remove_record(const PageEditStore& edits, const std::filesystem::path& record);

// The steps of a change through a record made in the "prepared" state. The written files are ready:
// the record moves to "committing" and is answered for finish_record. The prepared change dropped: its
// temporary files, then the record, which goes only once they all have (the next start removes the rest).
Result<Manifest> begin_commit(const PageEditStore& edits, const std::filesystem::path& record,
                              const PlacedVersions& placed = {});
// `folder`: where the temporaries were made, when the writer held its folder open.
void drop_prepared(const PageEditStore& edits, const std::vector<std::filesystem::path>& temps,
                   const std::filesystem::path& record, const HeldFolder* folder = nullptr);
// The two together: the commit begun once `written` tells the files are ready; when they are not, or the
// record cannot move on, the prepared change is dropped and that error is the answer.
Result<Manifest> commit_prepared(const PageEditStore& edits, const Status& written,
                                 const std::vector<std::filesystem::path>& temps, const std::filesystem::path& record,
                                 const PlacedVersions& placed = {}, const HeldFolder* folder = nullptr);
// The library changed: the record loses its state and keeps the maps its undo answers.
Status finish_record(const PageEditStore& edits, const std::filesystem::path& record, Manifest manifest,
                     PageRemap unremap, ChapterMap unchapter_map);
// Lets a start after this one recover the record: its writer gave up on it.
void release_page_edit_writer(const PageEditStore& edits, const std::filesystem::path& record);

// `roots`: the library's canonical roots; every path the record names must lie inside one.
Result<PageEditUndoResult> undo_page_edit(PageEditStore& edits, std::string_view undo_id,
                                          const std::vector<std::filesystem::path>& roots);
Status discard_page_edit(const PageEditStore& edits, std::string_view undo_id);
Result<std::vector<PageEditRecord>> page_edit_history(const PageEditStore& edits);

// "Refusing to edit pages outside your library: {path}" unless the path lies inside a known library
// root and (when given) inside or at the series folder.
Status check_edit_path(const std::filesystem::path& path, const std::string& series_path,
                       const std::vector<std::filesystem::path>& roots);
// The series folder an edit writes in, checked as check_edit_path does and held open from then on (its
// path() is `series`): every write of the edit goes through it.
Result<HeldFolder> hold_edit_folder(const std::filesystem::path& series,
                                    const std::vector<std::filesystem::path>& roots);
// The same for a file an edit writes, renames or removes, whose name must also be valid text (the
// record names it).
Status check_written_path(const std::filesystem::path& path, const std::string& series_path,
                          const std::vector<std::filesystem::path>& roots);

}  // namespace pln
