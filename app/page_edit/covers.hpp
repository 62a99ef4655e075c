// Volume covers: which units can take one (a volume that is one CBZ), the image check and its preview,
// and the cover put in as the archive's first entry "!0000_cover_<source>.<ext>" in place of any old
// cover, through the page-edit store so that undo gives the archive back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "library/chapter_source.hpp"
#include "page_edit/records.hpp"
#include "page_edit/store.hpp"
#include "page_edit/units.hpp"

namespace pln {

inline constexpr std::string_view kNotAnImage =
    "That file isn't an image Pagelin can read (JPEG, PNG, WebP, GIF or BMP).";

// The extension of the image's format ("png", "jpg", "gif", "webp", "bmp") once it decodes.
Result<std::string> check_cover_image(std::string_view bytes);
// "data:image/jpeg;base64,…": the image fitted into 480 × 720 (small ones enlarged), JPEG quality 75.
Result<std::string> make_cover_preview(std::string_view bytes);
// A local image file, refused unread when it is over the cover size limit.
Result<std::string> read_cover_file(const std::string& path);

// The unit's one ZIP archive, or the sentence that says why it cannot take a cover.
Result<std::filesystem::path> cover_target(const std::vector<UnitPage>& pages);
bool is_cover_entry(std::string_view name);

Result<VolumeCoverInfo> read_cover_info(ArchiveCache& archives, std::uint64_t epoch, const std::string& series,
                                        const std::vector<std::uint64_t>& indices);

struct CoverRequest {
  std::string series;
  std::vector<std::uint64_t> indices;
  std::string image;
  std::string source;  // "mangadex" or "custom"
  std::string title;
};
// `roots`: the library's canonical roots; nothing outside them is written.
Result<PageEditResult> put_volume_cover(PageEditStore& edits, ArchiveCache& archives, const CoverRequest& request,
                                        const std::vector<std::filesystem::path>& roots);

// Entry name → (series chapter index, page index) for the ZIP pages of the chapters that lie in
// `archive`; the lowest chapter listing a name wins.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> archive_entry_positions(
    ArchiveCache& archives, const std::vector<ChapterSource>& chapters, const std::filesystem::path& archive);

}  // namespace pln
