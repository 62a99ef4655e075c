// The page-edit epoch: a number that changes whenever the page editor saves an edit, so every page URL
// and remote cover key made afterwards differs from those made before; and the page-edit store it is
// kept in: its folder, the ledger its writes record their temporaries in, and the locks this process
// holds on it. All of it is a managed state of the App; the epoch is read without a lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/file_lock.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

class App;

class PageEditEpoch {
 public:
  explicit PageEditEpoch(TempLedger temps = {}) : temps_(std::move(temps)) {}

  // 0 until an edit has been saved.
  std::uint64_t value() const { return epoch_.load(std::memory_order_relaxed); }
  void set(std::uint64_t epoch) { epoch_.store(epoch, std::memory_order_relaxed); }

  // Remembers "<folder>/page-edits" as the page-edit store (the first call wins) and loads the epoch from
  // its file "epoch": a decimal number, 0 when the file is missing, unreadable or holds anything else.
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
  std::atomic<std::uint64_t> epoch_{0};
  const TempLedger temps_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> store_;
  mutable std::mutex records_, edits_, writers_mutex_;
  mutable std::map<std::filesystem::path, FileLock> writers_;
};

// The App's epoch.
PageEditEpoch& page_edit_epoch(App& app);

// The epoch file's text: a decimal number between white space, one leading "+" allowed; 0 otherwise.
std::uint64_t parse_epoch_text(std::string_view text);

}  // namespace pln
