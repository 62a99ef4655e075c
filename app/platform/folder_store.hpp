// A store of files in one folder of the user's (none: reads find nothing and writes fail), whose
// read-modify-writes one lock serialises, with the ledger its writes record their temporaries in. Copies
// are the same store: they share the lock, so a background job may keep one past its caller.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/app.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

struct FolderStore {
  FolderStore() = default;
  explicit FolderStore(std::optional<std::filesystem::path> folder, TempLedger ledger = {})
      : dir(std::move(folder)), temps(std::move(ledger)) {}

  std::optional<std::filesystem::path> dir;
  TempLedger temps;

  // Not re-entrant.
  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(*mutex_); }

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

// "<folder>/<name>" made when missing, or none without a folder.
std::optional<std::filesystem::path> store_folder(const std::optional<std::filesystem::path>& folder, const char* name);

// Makes the App's store of this type in "<roaming folder>/<folder>", recording in the App's ledger.
template <class Store>
void manage_roaming_store(App& app, std::string name, const char* folder) {
  app.manage<Store>(std::move(name), store_folder(app.folders().roaming, folder), temp_ledger(app));
}

}  // namespace pln
