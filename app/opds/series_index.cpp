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
#include "opds/server.hpp"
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
      for (unsigned n = 2; used.contains(id); ++n) id = fmt::format("{}-{}", slug, n);
      used.insert(id);
      std::error_code ec;
      fs::path real = fs::canonical(*dir, ec);
      // A volumes folder that is a link out of the shared root is not followed: nothing of it is served.
      if (ec || root_ec || !path_below(real, real_root)) real.clear();
      auto names = std::make_shared<const std::vector<std::string>>(catalogue_names(real));
      auto facts = real.empty() ? std::nullopt : file_facts(real, true);
      const bool local = folders_on.local(real, facts);
      out.push_back({id, *name, *dir, std::move(real), std::move(names), local, facts ? facts->mtime_sec : 0});
    }
  }
  std::vector<std::string> keys;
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

SeriesIndex series_index(OpdsContext& ctx) {
  SeriesCache& cache = ctx.series;
  std::lock_guard lock(cache.mutex);
  const auto now = ctx.clock->steady();
  if (cache.built && cache.index && now - *cache.built < kSeriesIndexLifetime) return cache.index;
  cache.index = std::make_shared<const std::vector<SeriesEntry>>(build_series_index(ctx.roots));
  cache.built = ctx.clock->steady();
  return cache.index;
}

SeriesIndex fresh_series_index(OpdsContext& ctx) {
  SeriesCache& cache = ctx.series;
  std::unique_lock lock(cache.mutex, std::try_to_lock);
  if (!lock.owns_lock() || !cache.built || !cache.index) return nullptr;
  if (ctx.clock->steady() - *cache.built >= kSeriesIndexLifetime) return nullptr;
  return cache.index;
}

SeriesRef find_series(const SeriesIndex& index, std::string_view id) {
  if (!index) return nullptr;
  for (const auto& s : *index)
    if (s.id == id) return SeriesRef(index, &s);
  return nullptr;
}

SeriesRef find_series(OpdsContext& ctx, std::string_view id) { return find_series(series_index(ctx), id); }

}  // namespace pln
