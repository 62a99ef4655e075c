/*
 * Lists what a folder offers the optimiser and tells which parts already have converted output.
 * optimize_units collects the images, archives and candidate output folders once, makes one unit
 * of each archive and groups the images by key into folder units. Both kinds are checked against
 * the same candidates, then sorted together. optimize_target separately finds the volumes folder
 * and counts the volume files in it.
 */
#include "optimize/units.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "core/utf8.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "optimize/sources.hpp"
#include "platform/file_facts.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const OptimizeUnit& u) {
  j = Json{{"key", u.key},     {"label", u.label},         {"kind", u.kind},    {"files", u.files},
           {"bytes", u.bytes}, {"optimized", u.optimized}, {"volume", u.volume}};
}

void to_json(Json& j, const OptimizeTarget& t) { j = Json{{"dir", t.dir}, {"volumes", t.volumes}}; }

namespace {

// A folder that is missing or cannot be opened counts as 0, since the error ends the loop.
// Subfolders are not entered. An entry whose type cannot be read is skipped through its own error
// code, without ending the count.
std::uint64_t regular_files_in(const fs::path& dir) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (std::error_code tec; it->is_regular_file(tec)) ++n;
  return n;
}

// Falls back to the key when the stem is empty or not valid UTF-8.
std::string archive_label(const fs::path& archive, const std::string& key) {
  const std::string stem = archive.stem().native();
  return !stem.empty() && is_valid_utf8(stem) ? stem : key;
}

struct FolderGroup {
  fs::path sub;  // the top-level folder below the source, empty for loose pages directly in it
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

}  // namespace

Result<std::vector<OptimizeUnit>> optimize_units(const std::string& path) {
  if (!names_folder(path)) return fail(not_a_folder(path));
  const fs::path root(path);
  const PathList images = TRY(collect_image_files(root));
  const PathList archives = TRY(collect_archives(root));
  const PathList candidates = candidate_output_folders(root, !archives.empty());

  std::vector<OptimizeUnit> units;
  for (const auto& archive : archives) {
    OptimizeUnit u{unit_key(root, archive, true), {}, "archive", 1, size_or_zero(archive), false};
    u.label = archive_label(archive, u.key);
    u.volume = parse_volume_number(u.label).has_value();
    // The output keeps the path below the root but ends in .cbz: "Extras/Vol 2.zip" is looked for
    // as "Extras/Vol 2.cbz" in each candidate.
    const fs::path out = with_extension(relative_below(root, archive), "cbz");
    for (const auto& c : candidates) u.optimized = u.optimized || is_file(c / out);
    units.push_back(std::move(u));
  }

  std::map<std::string, FolderGroup> groups;  // byte order of the keys
  for (const auto& image : images) {
    const std::string key = unit_key(root, image, false);
    auto& g = groups[key];
    const fs::path rel = relative_below(root, image);
    if (key != "." && g.sub.empty()) g.sub = *rel.begin();
    g.files += 1;
    g.bytes += size_or_zero(image);
  }
  for (const auto& [key, g] : groups) {
    OptimizeUnit u{key, key == "." ? "Loose pages" : key, "folder", g.files, g.bytes, false};
    for (const auto& c : candidates) {
      if (u.optimized) break;
      // A group exists only because an image created it, so files is at least 1 and a missing
      // output folder, counted as 0, never passes. With 2 source pages, 1 output file is too few.
      u.optimized = regular_files_in(key == "." ? c : c / g.sub) >= g.files;
    }
    units.push_back(std::move(u));
  }
  sort_by_number_then_name(units, [](const OptimizeUnit& u) {
    return std::pair<std::optional<double>, std::string_view>{first_number(u.label), u.label};
  });
  return units;
}

OptimizeTarget optimize_target(const std::string& path) {
  // A path with an embedded NUL skips the lookup and is returned as given.
  const auto dir = path.find('\0') == std::string::npos ? find_volumes_dir(path) : std::nullopt;
  if (!dir) return {path, 0};
  std::uint64_t volumes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = lowercase_extension(it->path());
    std::error_code tec;
    if (is_volume_file_extension(ext) && it->is_regular_file(tec)) ++volumes;
  }
  return {path_text(*dir), volumes};
}

}  // namespace pln
