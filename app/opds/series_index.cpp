/*
 * Scans the library roots into one sorted list of series and shares that list between requests
 * until it expires. A request first tries the cached index under a shared lock. If that is stale,
 * one caller holds `rebuild`, scans without holding `mutex`, and then takes `mutex` alone just
 * long enough to swap the pointer. Lookups hand out a pointer into the index that also owns it, so
 * an entry stays valid after a newer index has replaced its own.
 */
#include "opds/series_index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "core/path_within.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "opds/book_files.hpp"
#include "opds/context.hpp"
#include "opds/kept_feed.hpp"
#include "platform/file_facts.hpp"
#include "platform/mount_kind.hpp"
#include "platform/text_case.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Whether folders are on local storage, told once per device while one index is built.
class LocalFolders {
 public:
  bool local(const fs::path& dir, const std::optional<FileFacts>& facts) {
    if (!facts) return false;
    // The mount is examined only when the device is new; the false put in here is a placeholder
    // that the next line overwrites.
    auto [it, added] = by_device_.try_emplace(facts->device, false);
    if (added) it->second = !folder_mount_kind(dir).network;
    return it->second;
  }

 private:
  std::map<std::uint64_t, bool> by_device_;
};

}  // namespace

std::vector<SeriesEntry> build_series_index(const std::vector<fs::path>& roots) {
  std::vector<SeriesEntry> out;
  std::set<std::string> used;
  LocalFolders folders_on;
  for (const auto& root : roots) {
    auto entries = list_folder(root);
    if (!entries) continue;
    std::error_code root_ec;
    // Resolved once per root for the comparison below. If it fails, every series of this root is
    // still listed, but with an empty real_dir.
    const fs::path real_root = fs::canonical(root, root_ec);
    std::vector<fs::path> folders;
    for (auto& e : *entries)
      if (is_folder(e)) folders.push_back(std::move(e));
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      // Not UTF-8: no link could name it. Hidden: not the user's series.
      auto name = visible_name(folder);
      if (!name) continue;
      auto dir = find_volumes_dir(folder);
      if (!dir) continue;
      std::string slug = slugify(*name), id = slug;
      // The first folder with slug blue-sky keeps it, the next gets blue-sky-2, then blue-sky-3.
      // `used` spans all roots, so root order and the sort above decide who gets the plain id.
      for (unsigned n = 2; used.contains(id); ++n) id = fmt::format("{}-{}", slug, n);
      used.insert(id);
      std::error_code ec;
      fs::path real = fs::canonical(*dir, ec);
      // A volumes folder that is a link out of the shared root is not followed: nothing of it is served.
      if (ec || root_ec || !path_below(real, real_root)) real.clear();
      CatalogueNames names = catalogue_names(real);
      auto facts = real.empty() ? std::nullopt : file_facts(real, true);
      const bool local = folders_on.local(real, facts);
      // `real` is moved from here, so names, facts and local must be taken from it first.
      out.push_back({id, *name, *dir, std::move(real), std::move(names), local, std::make_shared<KeptFeed>(),
                     facts ? facts->mtime_sec : 0});
    }
  }
  std::vector<std::string> keys;
  // Sorts positions, not entries, so keys[i] keeps belonging to out[i] during the sort.
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    order[i] = i;
    keys.push_back(unicode_lowercase(out[i].title));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<SeriesEntry> sorted;
  sorted.reserve(out.size());
  for (std::size_t i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

namespace {

// The index while it is fresh; none when it is stale or, unless waiting, when it is being replaced.
SeriesIndex fresh_index(OpdsContext& ctx, bool wait) {
  SeriesCache& cache = ctx.series;
  std::shared_lock lock(cache.mutex, std::defer_lock);
  if (wait)
    lock.lock();
  else if (!lock.try_lock())
    return nullptr;
  // An age of exactly 20 seconds already counts as stale.
  if (!cache.built || !cache.index || ctx.clock->steady() - *cache.built >= kSeriesIndexLifetime) return nullptr;
  return cache.index;
}

}  // namespace

SeriesIndex series_index(OpdsContext& ctx) {
  if (SeriesIndex index = fresh_index(ctx, true)) return index;
  SeriesCache& cache = ctx.series;
  std::lock_guard rebuilding(cache.rebuild);
  if (SeriesIndex index = fresh_index(ctx, true)) return index;  // rebuilt while this one waited
  SeriesIndex index = std::make_shared<const std::vector<SeriesEntry>>(build_series_index(ctx.roots));
  std::unique_lock lock(cache.mutex);
  cache.index = index;
  // The lifetime counts from the end of the scan, so a slow scan does not shorten it.
  cache.built = ctx.clock->steady();
  return index;
}

SeriesIndex fresh_series_index(OpdsContext& ctx) { return fresh_index(ctx, false); }

SeriesRef find_series(const SeriesIndex& index, std::string_view id) {
  if (!index) return nullptr;
  for (const auto& s : *index)
    if (s.id == id) return SeriesRef(index, &s);
  return nullptr;
}

SeriesRef find_series(OpdsContext& ctx, std::string_view id) { return find_series(series_index(ctx), id); }

}  // namespace pln
