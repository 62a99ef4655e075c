#include "archive/archive_cache.hpp"

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <unordered_map>

#include "archive/archive.hpp"
#include "core/app.hpp"
#include "core/ascii.hpp"
#include "core/clock.hpp"
#include "core/managed.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "platform/background.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kListingCacheMax = 256;

// The lock a writer holds on "<temporary folder>.lock" for as long as it fills that folder.
fs::path writer_lock_of(const fs::path& tmp) { return fs::path(tmp.native() + ".lock"); }

// The stamp of a regular file modified after 1970; the extraction folder is named by its size and second.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  auto st = file_stamp(path);
  if (!st || st->mtime_seconds() < 0) return std::nullopt;
  return st;
}

std::string folder_key(const fs::path& archive, const FileStamp& stamp) {
  return archive_cache_digest(archive, stamp.size, static_cast<std::uint64_t>(stamp.mtime_seconds()));
}

std::string random_suffix() {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard l(m);
  return fmt::format("{:016x}", gen());
}

bool write_whole(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// Moves a finished temporary folder to its final name. A folder already there was completed by
// another writer and is just as good.
bool move_into_place(const fs::path& tmp, const fs::path& folder) {
  std::error_code ec;
  fs::rename(tmp, folder, ec);
  if (!ec) return true;
  if (fs::is_directory(folder, ec)) {
    fs::remove_all(tmp, ec);
    return true;
  }
  return false;
}

// The bytes of the regular files directly in a folder (an extraction folder holds no others).
std::uint64_t folder_bytes(const fs::path& folder) {
  std::uint64_t size = 0;
  std::error_code ec;
  fs::directory_iterator inner(folder, ec);
  if (ec) return 0;
  for (; inner != fs::directory_iterator(); inner.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (inner->is_regular_file(e2)) {
      auto n = inner->file_size(e2);
      if (!e2) size += n;
    }
  }
  return size;
}

}  // namespace

std::string archive_cache_digest(const fs::path& archive, std::uint64_t size, std::uint64_t seconds) {
  return sha256_hex(fmt::format("{}|{}|{}", lossy_utf8(archive.string()), size, seconds));
}

std::string image_cache_key(std::uint64_t position, std::string_view name) {
  std::string_view file = name;
  if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file = file.substr(slash + 1);
  std::string ext;
  auto dot = file.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    std::string_view raw = file.substr(dot + 1);
    if (is_valid_utf8(raw))
      for (char c : raw) {
        if (ext.size() == 5) break;
        if (ascii_alnum(c)) ext += ascii_lower(c);
      }
  }
  if (ext.empty()) ext = "img";
  return fmt::format("{:05}.{}", position, ext);
}

ArchiveCache::ArchiveCache(std::optional<fs::path> root, ArchiveCacheLimits limits)
    : root_(std::move(root)),
      limits_{limits.upper, std::min(limits.lower, limits.upper), limits.read_budget},
      listings_("Archive listing cache", kListingCacheMax, system_clock()),
      verdicts_("Archive verdicts", kListingCacheMax, system_clock()) {}

ArchiveCache::Verdict ArchiveCache::verdict(const fs::path& archive, const FileStamp& stamp) {
  return verdicts_.find(archive, stamp).value_or(Verdict{});
}

void ArchiveCache::learn(const fs::path& archive, const FileStamp& stamp, const std::function<void(Verdict&)>& what) {
  // Learnt only of the file that was walked: one replaced meanwhile is judged afresh.
  if (file_stamp(archive) != stamp) return;
  Verdict known = verdict(archive, stamp);
  what(known);
  verdicts_.store(archive, stamp, known);
}

ArchiveListing ArchiveCache::listing(const fs::path& archive) {
  auto build = [&] {
    ReadBudget spent = budget();
    auto images = list_archive_images(archive, spent);
    count(spent);
    return std::make_shared<const std::vector<ArchiveImage>>(std::move(images));
  };
  auto stamp = file_stamp(archive);
  if (!stamp) return build();
  if (auto hit = listings_.find(archive, *stamp)) return *hit;
  ArchiveListing names = build();
  // Kept only when the archive did not change while it was read.
  if (file_stamp(archive) == stamp) listings_.store(archive, *stamp, names);
  return names;
}

std::optional<std::string> ArchiveCache::read_extracted_page(const fs::path& archive, std::uint64_t position,
                                                             std::string_view name) {
  if (!root_) return std::nullopt;
  auto stamp = stamp_of(archive);
  if (!stamp) return std::nullopt;
  // Only complete folders carry the final name, so a file read from one is the extracted page.
  fs::path folder = *root_ / folder_key(archive, *stamp);
  auto bytes = read_regular_file(folder / image_cache_key(position, name), kMaxEntryBytes);
  if (bytes) mark_folder_used(folder);
  return bytes;
}

void ArchiveCache::mark_folder_used(const fs::path& folder) {
  auto marked = marked_.lock();
  if (!marked || !(*marked)->insert(folder.native()).second) return;
  fs::path marker = folder / ".used";
  { std::ofstream(marker, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  fs::last_write_time(marker, fs::file_time_type::clock::now(), ec);
}

// Drops the folder's lock from the table when no other thread holds or waits for it, so that a later
// extraction of the same folder cannot run beside a waiter with a lock of its own.
void ArchiveCache::release_folder_lock(const std::string& key, const std::shared_ptr<std::mutex>& lock) {
  auto table = folder_locks_.lock();
  if (!table) return;
  auto it = (*table)->find(key);
  if (it != (*table)->end() && it->second == lock && lock.use_count() == 2) (*table)->erase(it);
}

std::optional<fs::path> ArchiveCache::ensure_extracted(const fs::path& archive,
                                                       const std::vector<ArchiveImage>& listing) {
  if (!root_) return std::nullopt;
  const fs::path& root = *root_;
  auto stamp = stamp_of(archive);
  if (!stamp) return std::nullopt;
  std::string key = folder_key(archive, *stamp);
  fs::path folder = root / key;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    mark_folder_used(folder);
    return folder;
  }

  std::shared_ptr<std::mutex> lock;
  {
    auto table = folder_locks_.lock();
    if (!table) return std::nullopt;
    auto& slot = (**table)[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    lock = slot;
  }
  std::unique_lock hold(*lock);
  if (fs::is_directory(folder, ec)) {
    release_folder_lock(key, lock);
    mark_folder_used(folder);
    return folder;
  }

  // What the headers declare decides before anything is unpacked: images that would not fit under the
  // upper limit together are never extracted.
  std::uint64_t declared = 0;
  for (const auto& image : listing) declared += image.size;
  const auto no_extraction = [](Verdict& v) { v.no_extraction = true; };
  if (declared > limits_.upper) learn(archive, *stamp, no_extraction);
  if (declared > limits_.upper || verdict(archive, *stamp).no_extraction) {
    release_folder_lock(key, lock);
    return std::nullopt;
  }
  // Each extraction fills a temporary folder of its own, so no two writers ever share one and only a
  // complete folder is ever moved to the final name. The writer's lock, taken before the folder exists,
  // tells the cleaner of any process that the folder is no leftover.
  fs::path tmp = root / fmt::format("{}.{}.tmp", key, random_suffix());
  fs::create_directories(root, ec);
  auto writer = FileLock::take(writer_lock_of(tmp));
  if (!writer || !fs::create_directory(tmp, ec)) {
    writer.reset();
    fs::remove(writer_lock_of(tmp), ec);
    release_folder_lock(key, lock);
    return std::nullopt;
  }
  std::unordered_map<std::string_view, std::uint64_t> positions;
  for (std::uint64_t i = 0; i < listing.size(); ++i) positions[listing[i].name] = i;
  bool write_failed = false, over_limit = false, too_large_alone = false;
  std::uint64_t written = 0;
  const std::uint64_t upper = limits_.upper, lower = limits_.lower;
  // What the cache holds on disk, written by any process (the window and every command-line run share it),
  // and what this cache's extractions had written then: the cache stays under the upper limit with all
  // that counted, older folders making room before a byte more is written, not after.
  std::uint64_t on_disk = archive_cache_bytes(root);
  std::uint64_t written_then = written_ever_.load();
  auto admit = [&](std::uint64_t more) {
    auto expected = [&] { return on_disk + (written_ever_.load() - written_then) + more; };
    if (expected() <= upper) return true;
    prune_archive_cache(root, upper - more, std::min(lower, upper - more));
    on_disk = archive_cache_bytes(root);
    written_then = written_ever_.load();
    return expected() <= upper;
  };
  ++walks_;
  ReadBudget spent = budget();
  bool walked = open_archive_reader(
      archive,
      [&](std::string name, std::string bytes) {
        auto it = positions.find(name);
        if (it == positions.end() || write_failed || over_limit) return;
        if (written + bytes.size() > upper || !admit(bytes.size())) {
          over_limit = true;
          too_large_alone = written + bytes.size() > upper;
          return;
        }
        written_ever_ += bytes.size();
        written += bytes.size();
        if (!write_whole(tmp / image_cache_key(it->second, name), bytes)) write_failed = true;
      },
      spent);
  count(spent);
  bool ok = walked && !write_failed && !over_limit && move_into_place(tmp, folder);
  if (!ok) fs::remove_all(tmp, ec);
  writer.reset();
  fs::remove(writer_lock_of(tmp), ec);
  if (too_large_alone || spent.exceeded) learn(archive, *stamp, no_extraction);
  release_folder_lock(key, lock);
  if (!ok) return std::nullopt;
  mark_folder_used(folder);
  return folder;
}

std::optional<std::string> ArchiveCache::stream_image(const fs::path& archive, const ArchiveImage& image) {
  const auto stamp = file_stamp(archive);
  const Verdict known = stamp ? verdict(archive, *stamp) : Verdict{};
  if (known.out_of_reach && image.index >= *known.out_of_reach) return std::nullopt;
  ReadBudget spent = budget();
  auto bytes = stream_archive_entry(archive, image.name, spent);
  count(spent);
  // Reaching an entry costs at least what reaching any before it does: none from where the walk stopped on
  // is in reach.
  if (!bytes && spent.exceeded && stamp) {
    const std::uint64_t from = std::min(spent.stopped.value_or(image.index), image.index);
    learn(archive, *stamp, [from](Verdict& v) { v.out_of_reach = std::min(v.out_of_reach.value_or(from), from); });
  }
  return bytes;
}

void ArchiveCache::start_cleaner() const {
  if (!root_) return;
  spawn_background("archive-prune",
                   [root = *root_, limits = limits_] { prune_archive_cache(root, limits.upper, limits.lower); });
}

ArchiveCache& manage_archive_cache(App& app) {
  const auto& cache = app.folders().cache;
  return app.manage<ArchiveCache>("ArchiveCache", cache ? std::optional(*cache / "archives") : std::nullopt).unlocked();
}

ArchiveCache& archive_cache(App& app) { return app.state<ArchiveCache>().unlocked(); }

std::uint64_t archive_cache_bytes(const fs::path& root) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (it->is_directory(e2)) total += folder_bytes(it->path());
  }
  return total;
}

void prune_archive_cache(const fs::path& root, std::uint64_t upper, std::uint64_t lower,
                         const std::optional<fs::path>& keep) {
  struct Folder {
    fs::path path;
    std::int64_t last_use = std::numeric_limits<std::int64_t>::min();  // never marked: first to go
    std::uint64_t size = 0;
  };
  std::vector<Folder> folders;
  std::uint64_t writing = 0;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code e2;
    const fs::path& path = entry.path();
    if (!entry.is_directory(e2)) {
      // The lock file of a writer that is gone, whose folder went with it or goes below.
      if (path.native().ends_with(".tmp.lock") && !file_lock_held(path)) fs::remove(path, e2);
      continue;
    }
    if (path.extension() == ".tmp") {
      // A leftover of an extraction that was killed; one whose writer still runs is left alone, and counts.
      if (!file_lock_held(writer_lock_of(path)))
        fs::remove_all(path, e2);
      else
        writing += folder_bytes(path);
      continue;
    }
    Folder f{entry.path()};
    auto used = fs::last_write_time(entry.path() / ".used", e2);
    if (!e2) f.last_use = std::chrono::duration_cast<std::chrono::nanoseconds>(used.time_since_epoch()).count();
    f.size = folder_bytes(path);
    folders.push_back(std::move(f));
  }
  std::uint64_t total = writing;
  for (const auto& f : folders) total += f.size;
  if (total <= upper) return;
  std::stable_sort(folders.begin(), folders.end(),
                   [](const Folder& a, const Folder& b) { return a.last_use < b.last_use; });
  for (const auto& f : folders) {
    if (total <= lower) break;
    if (keep && f.path == *keep) continue;
    std::error_code e2;
    fs::remove_all(f.path, e2);
    if (!e2) total -= std::min(total, f.size);
  }
}

}  // namespace pln
