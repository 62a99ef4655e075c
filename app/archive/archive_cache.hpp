// The caches that make non-ZIP archives usable page by page: the in-memory listing of each archive's image
// entries, the extraction cache on disk that unpacks all image entries of an archive once into a folder of
// its own under "<cache folder>/archives", and what the read budget taught about each archive. A cleaner
// trims the extraction cache once per launch. All are the App's (archive_cache): a test makes its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.hpp"
#include "core/managed.hpp"
#include "core/stamped_cache.hpp"
#include "platform/file_stamp.hpp"

namespace pln {

class App;

using ArchiveListing = std::shared_ptr<const std::vector<ArchiveImage>>;

inline constexpr std::uint64_t kArchiveCacheUpper = 2147483648ull;  // prune above this many bytes
inline constexpr std::uint64_t kArchiveCacheLower = 1610612736ull;  // down to this many

// The limits the cleaner and every extraction keep to. An extraction is admitted entry by entry against
// what the cache holds on disk, older folders pruned first to make room; one that finds no room is not
// extracted and its pages are streamed (and one whose images alone would pass the upper limit never is
// again). Every walk of an archive keeps to the read budget.
struct ArchiveCacheLimits {
  std::uint64_t upper = kArchiveCacheUpper;
  std::uint64_t lower = kArchiveCacheLower;
  std::uint64_t read_budget = kArchiveReadBudget;
};

class ArchiveCache {
 public:
  // No root: nothing is extracted and every page is streamed.
  explicit ArchiveCache(std::optional<std::filesystem::path> root = std::nullopt, ArchiveCacheLimits limits = {});
  ArchiveCache(const ArchiveCache&) = delete;
  ArchiveCache& operator=(const ArchiveCache&) = delete;

  const std::optional<std::filesystem::path>& root() const { return root_; }

  // The image entries of an archive (list_archive_images), kept while its file stays the same.
  ArchiveListing listing(const std::filesystem::path& archive);

  // The archive's complete extraction folder, unpacking every listed image entry first when there is none
  // yet; absent without a root or when the extraction fails, finds no room or passes the read budget.
  std::optional<std::filesystem::path> ensure_extracted(const std::filesystem::path& archive,
                                                        const std::vector<ArchiveImage>& listing);

  // The bytes of a listed image, walked to from the start. Absent at once when an earlier walk found an
  // entry at or before it out of the read budget's reach, for as long as the archive stays the same file.
  std::optional<std::string> stream_image(const std::filesystem::path& archive, const ArchiveImage& image);

  // The bytes of the listing's entry at `position` when the archive's extraction folder is already
  // complete; absent otherwise (the caller then goes through ensure_extracted). Marks the folder used.
  std::optional<std::string> read_extracted_page(const std::filesystem::path& archive, std::uint64_t position,
                                                 std::string_view name);

  // Writes the folder's ".used" marker, once per folder and cache.
  void mark_folder_used(const std::filesystem::path& folder);

  // Starts this launch's cleaner on a thread of its own (prune_archive_cache under the limits); nothing
  // without a root. When no thread can start there is no cleaner this launch: the next one prunes.
  void start_cleaner() const;

  // How many extraction walks this cache has started, and the bytes all of its walks have unpacked.
  std::uint64_t extraction_walks() const { return walks_.load(); }
  std::uint64_t unpacked_bytes() const { return unpacked_.load(); }

 private:
  // What walks found of one version of an archive.
  struct Verdict {
    bool no_extraction = false;                 // its images would pass the upper limit, or its extraction the budget
    std::optional<std::uint64_t> out_of_reach;  // the first entry (by index) a walk could not reach
  };
  Verdict verdict(const std::filesystem::path& archive, const FileStamp& stamp);
  // Adds to what is known of that version of the file, when it is still the file there.
  void learn(const std::filesystem::path& archive, const FileStamp& stamp, const std::function<void(Verdict&)>& what);
  ReadBudget budget() const { return ReadBudget{limits_.read_budget}; }
  void count(const ReadBudget& spent) { unpacked_ += spent.used; }

  void release_folder_lock(const std::string& key, const std::shared_ptr<std::mutex>& lock);

  const std::optional<std::filesystem::path> root_;
  const ArchiveCacheLimits limits_;
  StampedCache<FileStamp, ArchiveListing> listings_;
  Managed<std::unordered_map<std::string, std::shared_ptr<std::mutex>>> folder_locks_{"Extraction lock table"};
  Managed<std::set<std::string>> marked_{"Marked folders"};
  StampedCache<FileStamp, Verdict> verdicts_;
  std::atomic<std::uint64_t> walks_{0};
  std::atomic<std::uint64_t> unpacked_{0};
  // Bytes every extraction of this cache has written, ever: what was written since a measure of the disk.
  std::atomic<std::uint64_t> written_ever_{0};
};

// The App's cache, made by manage_archive_cache: rooted in "<cache folder>/archives" when the App has a
// cache folder.
ArchiveCache& manage_archive_cache(App& app);
ArchiveCache& archive_cache(App& app);

// The file name of the listing's entry at `position` inside an extraction folder, e.g. "00007.jpeg".
std::string image_cache_key(std::uint64_t position, std::string_view name);

// Removes leftover temporary folders whose writer is gone (no live holder of "<folder>.lock", in any
// process); above `upper` bytes (the folders of running writers counted), removes the least recently used
// complete folders, never `keep`, until at most `lower` bytes remain.
void prune_archive_cache(const std::filesystem::path& root, std::uint64_t upper, std::uint64_t lower,
                         const std::optional<std::filesystem::path>& keep = std::nullopt);

// The bytes the extraction cache holds on disk now: complete folders and those being filled, by any process.
std::uint64_t archive_cache_bytes(const std::filesystem::path& root);

// The extraction folder name of an archive: lower-case hex SHA-256 of "<path>|<size>|<seconds>".
std::string archive_cache_digest(const std::filesystem::path& archive, std::uint64_t size, std::uint64_t seconds);

}  // namespace pln
