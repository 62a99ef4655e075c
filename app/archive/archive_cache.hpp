// The caches that make non-ZIP archives usable page by page: the in-memory listing of each archive's image
// entries, and the extraction cache on disk that unpacks all image entries of an archive once into a
// folder of its own under "<cache folder>/archives". A cleaner trims the extraction cache once per launch.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pln {

using ArchiveListing = std::shared_ptr<const std::vector<std::string>>;

inline constexpr std::uint64_t kArchiveCacheUpper = 2147483648ull;  // prune above this many bytes
inline constexpr std::uint64_t kArchiveCacheLower = 1610612736ull;  // down to this many

// The image entry names of an archive (list_archive_images), kept while its size and second stay the same.
ArchiveListing cached_archive_listing(const std::filesystem::path& archive);

// The archive's complete extraction folder, unpacking every listed image entry first when there is none
// yet; absent when no extraction root is set or the extraction fails.
std::optional<std::filesystem::path> ensure_extracted(const std::filesystem::path& archive,
                                                      const std::vector<std::string>& listing);

// The bytes of the listing's entry at `position` when the archive's extraction folder is already complete;
// absent otherwise (the caller then goes through ensure_extracted). Marks the folder used.
std::optional<std::string> read_extracted_page(const std::filesystem::path& archive, std::uint64_t position,
                                               std::string_view name);

// The file name of the listing's entry at `position` inside an extraction folder, e.g. "00007.jpeg".
std::string image_cache_key(std::uint64_t position, std::string_view name);

// Writes the folder's ".used" marker, once per folder and run.
void mark_folder_used(const std::filesystem::path& folder);

// Sets the extraction root "<cache folder>/archives" on the first call and starts the cleaner thread.
void init_archive_cache(const std::filesystem::path& cache_folder);

// The limits the cleaner and every extraction keep to (kArchiveCacheUpper and kArchiveCacheLower until
// set). An extraction is admitted entry by entry against what the cache holds on disk, older folders
// pruned first to make room; one that finds no room is not extracted and its pages are streamed (and one
// whose images alone would pass the upper limit never is again).
void set_archive_cache_limits(std::uint64_t upper, std::uint64_t lower);

// Removes leftover temporary folders whose writer is gone (no live holder of "<folder>.lock", in any
// process); above `upper` bytes (the folders of running writers counted), removes the least recently used
// complete folders, never `keep`, until at most `lower` bytes remain.
void prune_archive_cache(const std::filesystem::path& root, std::uint64_t upper, std::uint64_t lower,
                         const std::optional<std::filesystem::path>& keep = std::nullopt);

// The bytes the extraction cache holds on disk now: complete folders and those being filled, by any process.
std::uint64_t archive_cache_bytes(const std::filesystem::path& root);

// The extraction folder name of an archive: lower-case hex SHA-256 of "<path>|<size>|<seconds>".
std::string archive_cache_digest(const std::filesystem::path& archive, std::uint64_t size, std::uint64_t seconds);

// For tests: forget the listing cache, the marked folders and the archives found too large, restore the
// default limits and use `root` (or none) as the extraction root; and how many extraction walks have
// started in this process.
void reset_archive_cache_for_testing(std::optional<std::filesystem::path> root);
std::uint64_t archive_extraction_walks();

}  // namespace pln
