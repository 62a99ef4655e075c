// The page-edit epoch: a number that changes whenever the page editor saves an edit, so every page URL
// and remote cover key made afterwards differs from those made before; and the page-edit store's folder
// it is kept in. Both are a managed state of the App; the epoch is read without a lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

namespace pln {

class App;

class PageEditEpoch {
 public:
  // 0 until an edit has been saved.
  std::uint64_t value() const { return epoch_.load(std::memory_order_relaxed); }
  void set(std::uint64_t epoch) { epoch_.store(epoch, std::memory_order_relaxed); }

  // Remembers "<folder>/page-edits" as the page-edit store (the first call wins) and loads the epoch from
  // its file "epoch": a decimal number, 0 when the file is missing, unreadable or holds anything else.
  void open_store(const std::filesystem::path& folder);
  std::optional<std::filesystem::path> store() const;

 private:
  std::atomic<std::uint64_t> epoch_{0};
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> store_;
};

// The App's epoch.
PageEditEpoch& page_edit_epoch(App& app);

// The epoch file's text: a decimal number between white space, one leading "+" allowed; 0 otherwise.
std::uint64_t parse_epoch_text(std::string_view text);

}  // namespace pln
