// Covers of packed volumes: the series' CBZ volumes get one picked cover image each, baked in as the
// first entry ("!0000_cover_<locale>.<ext>") through a verified copy renamed over the volume.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/progress.hpp"
#include "platform/held_folder.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

struct MangaDexCover {
  std::string file_name;
  std::string locale;
  std::string url;
};

struct CoversAdded {
  std::uint64_t added = 0;
  std::uint64_t total = 0;
};
void to_json(Json& j, const CoversAdded& c);

// Picks one cover per wanted volume for a series known by these names; empty when nothing matched.
using CoverLookup = std::function<std::map<std::int64_t, MangaDexCover>(
    const std::vector<std::string>& names, const std::set<std::int64_t>& volumes, std::int64_t highest)>;
// The image at a cover address, or the reason it could not be had.
using CoverFetch = std::function<Result<std::string>(const std::string& url)>;

// Bakes covers into every numbered CBZ volume of the series, in volume order. Fails only before any
// volume is touched; a volume that gets no cover is reported on the error stream and passed over.
// Progress counts volumes, labelled "Adding covers…". Every volume is read and rewritten through `held`, the
// series folder held open since the caller checked it; without one, through the folder the series resolves
// to as the run starts.
Result<CoversAdded> add_volume_covers(const TempLedger& temps, const std::filesystem::path& series,
                                      std::string_view title, const CoverLookup& lookup, const CoverFetch& fetch,
                                      const ProgressSink& progress, const HeldFolder* held = nullptr);

// "!0000_cover_<locale>.<ext>": a locale that is no language tag becomes empty, an extension other than
// an image's becomes "jpg".
std::string cover_entry_name(std::string_view file_name, std::string_view locale);

// Rewrites the CBZ with the cover first (Deflate, dated 1980) and every other entry re-compressed after
// it; an entry of the same name is replaced. The copy is flushed, read back whole and only then renamed
// over the volume, so the volume is always either the old or the new archive.
Status bake_cbz_cover(const TempLedger& temps, const std::filesystem::path& archive, std::string_view entry_name,
                      std::string_view image);
// The same for a volume below `folder`, read, rewritten and placed through it.
Status bake_cbz_cover(const TempLedger& temps, const HeldFolder& folder, const std::filesystem::path& archive,
                      std::string_view entry_name, std::string_view image);

}  // namespace pln
