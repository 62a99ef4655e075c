// The open files of the volumes whose pages were asked for last. A reader walks a volume page by page, and
// finding, checking and opening it again for each page cost more than sending the page. A kept file is used
// while its name was checked less than a second ago, as the feeds are; the next request after that checks the
// name and opens it again, so a volume replaced or removed is seen within the second.
#pragma once
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "opds/kept_feed.hpp"
#include "platform/file_stamp.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

struct KeptVolume {
  std::filesystem::path path;  // as the series folder's name check resolved it
  std::shared_ptr<const UniqueFd> file;
  FileStamp stamp;
  std::chrono::steady_clock::time_point checked;
};

class KeptVolumes {
 public:
  // A few readers at once, each in one volume.
  static constexpr std::size_t kMost = 8;

  std::optional<KeptVolume> get(const std::string& key, std::chrono::steady_clock::time_point now) const {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key);
    if (it == kept_.end() || now - it->second.checked >= kFeedRecheck) return std::nullopt;
    return it->second;
  }

  void put(std::string key, KeptVolume volume) {
    std::shared_ptr<const UniqueFd> dropped;  // closed after the lock is released
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kMost && !kept_.contains(key)) {
      auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.second.checked < b.second.checked; });
      dropped = std::move(oldest->second.file);
      kept_.erase(oldest);
    }
    if (auto it = kept_.find(key); it != kept_.end()) dropped = std::move(it->second.file);
    kept_.insert_or_assign(std::move(key), std::move(volume));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, KeptVolume> kept_;
};

}  // namespace pln
