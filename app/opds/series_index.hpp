// The catalogue's series: every folder of the library roots that holds organised volume files, with an id
// made from its name. One list is shared by the requests of 20 seconds.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pln {

struct OpdsContext;
struct KeptFeed;

// A volume file name with the pieces the feeds write of it, made once when its folder is listed.
struct CatalogueName {
  std::string name;       // as listed (valid UTF-8)
  std::string escaped;    // in entry ids
  std::string title;      // the stem, escaped
  std::string encoded;    // in links
  std::string_view mime;  // by the extension
  bool paged = false;     // CBZ or EPUB: offers a page stream
};
using CatalogueNames = std::shared_ptr<const std::vector<CatalogueName>>;

struct SeriesEntry {
  std::string id;                  // slug of the folder name, unique in one index
  std::string title;               // the folder name
  std::filesystem::path dir;       // where the volume files are
  std::filesystem::path real_dir;  // `dir` made canonical when the index was built; empty when it could not be
  // Its volume file names as listed when the index was built (catalogue_names).
  CatalogueNames names;
  bool local = false;              // on local storage, where reading a file's metadata or bytes never stalls for long
  std::shared_ptr<KeptFeed> feed;  // its last feed text, shared by the requests of this index
  // When the volumes folder last changed (seconds since 1970): volume files are renamed into place, so it
  // moves whenever one is added, replaced or removed.
  std::int64_t changed = 0;
};

using SeriesIndex = std::shared_ptr<const std::vector<SeriesEntry>>;

// One per server run: the last index and when it was built.
struct SeriesCache {
  std::mutex rebuild;       // held for a whole rebuild, so concurrent requests wait for one
  std::shared_mutex mutex;  // around the fields below; held alone only to replace them
  std::optional<std::chrono::steady_clock::time_point> built;
  SeriesIndex index;
  // The root feed's text and the index it was written from.
  SeriesIndex navigation_of;
  std::shared_ptr<const std::string> navigation;
};

inline constexpr std::chrono::seconds kSeriesIndexLifetime{20};

// Roots in order, folders by name; then stably by lower-cased title.
std::vector<SeriesEntry> build_series_index(const std::vector<std::filesystem::path>& roots);
SeriesIndex series_index(OpdsContext& ctx);
// The index when it is built and still fresh, and no rebuild holds it; none otherwise.
SeriesIndex fresh_series_index(OpdsContext& ctx);
// The series of that id, sharing the index it comes from.
using SeriesRef = std::shared_ptr<const SeriesEntry>;
SeriesRef find_series(const SeriesIndex& index, std::string_view id);
SeriesRef find_series(OpdsContext& ctx, std::string_view id);

}  // namespace pln
