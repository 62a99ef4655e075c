// How the pages of a volume archive group into chapters: one folder per chapter, one file-name prefix
// per chapter ("0003_012.jpg" belongs to "0003_"), or a single chapter. Only ZIP-family archives are
// looked into; the answer is cached per archive file until its modification second or size changes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/stamped_cache.hpp"
#include "platform/file_stamp.hpp"

namespace pln {

enum class LayoutShape { Folders, NamePrefixes, Single };

struct ArchiveLayout {
  LayoutShape shape = LayoutShape::Single;
  bool takes_loose = false;           // the first chapter also takes the entries outside every prefix
  std::vector<std::string> prefixes;  // one per chapter, in reading order; empty for Single
  friend bool operator==(const ArchiveLayout&, const ArchiveLayout&) = default;
};

// The layout that a central directory's entry names (in stored order) describe.
ArchiveLayout layout_of_entries(const std::vector<std::string>& names);

// A name of the organiser's cover page (kCoverEntryPrefix).
bool is_cover_entry_name(std::string_view name);

class ArchiveLayoutCache {
 public:
  static constexpr std::size_t kCapacity = 4096;
  using NameReader = std::function<std::optional<std::vector<std::string>>(const std::filesystem::path&)>;

  // By default names come from the ZIP reader.
  explicit ArchiveLayoutCache(const Clock& clock = system_clock(), NameReader reader = {});

  // Never fails: a missing, damaged or non-ZIP archive is Single.
  std::shared_ptr<const ArchiveLayout> layout(const std::filesystem::path& archive);
  // The same when the file's stamp is already known (its folder's listing read it).
  std::shared_ptr<const ArchiveLayout> layout(const std::filesystem::path& archive, const FileStamp& stamp);

  std::size_t size() { return cache_.size(); }
  bool holds(const std::filesystem::path& archive) { return cache_.holds(archive); }

 private:
  NameReader reader_;
  StampedCache<FileStamp, std::shared_ptr<const ArchiveLayout>> cache_;
};

// The process-wide cache and its lookup.
ArchiveLayoutCache& archive_layout_cache();
std::shared_ptr<const ArchiveLayout> archive_layout(const std::filesystem::path& archive);
std::shared_ptr<const ArchiveLayout> archive_layout(const std::filesystem::path& archive, const FileStamp& stamp);

}  // namespace pln
