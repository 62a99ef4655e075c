/*
 * Measures the pages of a series and re-encodes a few of them in memory, turning to archives only
 * when the folder has no loose images. For loose pages analyze_images adds up file sizes and reads
 * image headers; for archives it takes the stored sizes from the directories and the dimensions
 * from archive_samples, which also feeds preview_optimization. Both ways of analysing end in
 * finished, which turns the counts per size into the short sorted list and the average. The
 * preview passes its samples through encode_page_image one after another, and the first failure
 * fails the whole preview.
 */
#include "optimize/analysis.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/zip_writer.hpp"
#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/unicode_space.hpp"
#include "library/names.hpp"
#include "optimize/sources.hpp"
#include "platform/file_facts.hpp"
#include "platform/os_error.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const DimensionCount& d) {
  j = Json{{"width", d.width}, {"height", d.height}, {"files", d.files}};
}
// The JSON library picks these overloads by argument type, so the vector in `dimensions` is
// converted element by element through the one above.
void to_json(Json& j, const ImageAnalysis& a) {
  j = Json{{"files", a.files},
           {"total_bytes", a.total_bytes},
           {"average_bytes", a.average_bytes},
           {"dimensions", a.dimensions}};
}
void to_json(Json& j, const PreviewSample& s) {
  j = Json{{"name", s.name},
           {"input_bytes", s.input_bytes},
           {"output_bytes", s.output_bytes},
           {"input_data_url", s.input_data_url},
           {"output_data_url", s.output_data_url},
           {"reencoded", s.reencoded}};
}
void to_json(Json& j, const OptimizationPreview& p) {
  j = Json{{"samples", p.samples}, {"input_bytes", p.input_bytes}, {"output_bytes", p.output_bytes}};
}

namespace {

constexpr std::size_t kMaxSamples = 5;
// 256 MiB, the limit handed to read_loose_page for each loose sample. Archive entries do not pass
// through it.
constexpr std::size_t kMaxSampleBytes = 256u << 20;

// The first `limit` bytes of a file; none when it does not open.
std::optional<std::string> read_head(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(limit, '\0');
  in.read(bytes.data(), std::streamsize(limit));
  // A file shorter than `limit` ends the read early; gcount tells how much arrived, and the zero
  // filling behind it is cut off.
  bytes.resize(std::size_t(in.gcount()));
  return bytes;
}

// Width and height from the header alone. A JPEG's frame header can sit behind a large EXIF block, so a
// short read that falls short is tried once more at a larger size.
std::optional<ImageSize> header_size(const fs::path& path, std::uint64_t file_size) {
  const auto format = image_format_for_extension(lowercase_extension(path));
  if (!format) return std::nullopt;
  // 64 KiB first, then 4 MiB, each read from the start of the file.
  for (std::size_t limit : {std::size_t(64) << 10, std::size_t(4) << 20}) {
    auto head = read_head(path, limit);
    if (!head) return std::nullopt;
    if (auto size = image_size(*head, *format)) return size;
    // The whole file was already in hand, so a larger read could not find more: a file of 50,000
    // bytes is tried once, one of 300,000 bytes twice.
    if (file_size <= limit) break;
  }
  return std::nullopt;
}

// A page with its bytes as found, still encoded. Loose files and archive entries both take this
// form, so the preview treats them alike.
struct Sample {
  std::string name;
  std::string bytes;
  std::string extension;
};

std::string entry_extension(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  const auto start = slash == std::string_view::npos ? 0 : slash + 1;
  const auto dot = name.rfind('.');
  // A dot in a folder name does not count: "Vol.1/page" has its dot at 3 but its file name starts
  // at 6, so the result is empty, while "a/B.JPG" gives "jpg".
  if (dot == std::string_view::npos || dot < start) return {};
  return ascii_lower(name.substr(dot + 1));
}

Result<std::vector<Sample>> archive_samples(const fs::path& root) {
  const PathList archives = TRY(collect_archives(root));
  if (archives.empty()) return fail("No image files or CBZ pages found for preview");
  const fs::path& first = archives.front();
  auto reader = open_zip_entry_reader(first);
  if (!reader) return fail(fmt::format("Could not open {}: it is not a readable ZIP archive", path_text(first)));
  // Names of the image entries, then the first five of them by name, read in a second pass.
  std::vector<std::string> names;
  EntryHeader h;
  WalkStep step;
  while ((step = reader->next(h)) == WalkStep::Entry)
    if (!h.folder && is_image_name(h.name)) names.push_back(h.name);
  // The walk stops both at the end and at damage. Damage fails here, so that samples are not
  // chosen from a partial list of names.
  if (step == WalkStep::Error) return fail(fmt::format("Could not read {}: the archive is damaged", path_text(first)));
  if (names.empty()) return fail("No readable image page found in CBZ/ZIP");
  // Plain byte order, not the natural order of the catalogue: "10.jpg" comes before "2.jpg".
  std::sort(names.begin(), names.end());
  names.resize(std::min(names.size(), kMaxSamples));

  // One slot per chosen name, made in advance: entries arrive in archive order but land in name
  // order.
  std::vector<Sample> samples(names.size());
  reader = open_zip_entry_reader(first);
  std::size_t found = 0;
  // Stops as soon as the slots are filled, so the rest of a large archive is not walked a second
  // time.
  while (reader && found < names.size() && reader->next(h) == WalkStep::Entry) {
    auto it = std::find(names.begin(), names.end(), h.name);
    if (h.folder || it == names.end()) continue;
    auto& s = samples[std::size_t(it - names.begin())];
    if (!s.name.empty()) continue;  // a name given twice: the first entry
    // Asked only of the chosen entries; an unreadable page elsewhere in the archive does not stop
    // the preview.
    if (!h.readable)
      return fail(fmt::format("Could not read {} in {}: the entry is encrypted, a link or too large", h.name,
                              path_text(first)));
    auto bytes = reader->read();
    if (!bytes) return fail(fmt::format("Could not read {} in {}: its data is damaged", h.name, path_text(first)));
    s = {page_name(h.name), std::move(*bytes), entry_extension(h.name)};
    ++found;
  }
  // A second open that failed ends here too, because `found` is then still 0 and `names` is not
  // empty.
  if (found != names.size())
    return fail(fmt::format("Could not read {}: the archive changed while it was read", path_text(first)));
  return samples;
}

}  // namespace

std::string preview_data_url(std::string_view extension, std::string_view bytes) {
  // Expects the extension in lower case and without its dot; "PNG" or ".png" would be labelled as
  // JPEG.
  const char* type = extension == "png"    ? "image/png"
                     : extension == "webp" ? "image/webp"
                     : extension == "avif" ? "image/avif"
                                           : "image/jpeg";
  return data_url(type, bytes);
}

namespace {

using SizeBuckets = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>;

ImageAnalysis finished(ImageAnalysis a, const SizeBuckets& buckets) {
  for (const auto& [wh, n] : buckets) a.dimensions.push_back({wh.first, wh.second, n});
  // The map hands over sizes by rising width, then height, and the stable sort keeps rising height
  // where count and width tie. With 800x1200 and 1600x1200 ten times each and 700x1000 twelve
  // times, the order is 700x1000, 1600x1200, 800x1200.
  std::stable_sort(a.dimensions.begin(), a.dimensions.end(), [](const DimensionCount& x, const DimensionCount& y) {
    return x.files != y.files ? x.files > y.files : x.width > y.width;
  });
  // Cut only after sorting, so the sizes dropped are the rarest.
  if (a.dimensions.size() > 6) a.dimensions.resize(6);
  // Whole bytes, rounded down: 1,000 bytes in 3 files average 333. No files gives 0 instead of a
  // division by zero.
  a.average_bytes = a.files ? a.total_bytes / a.files : 0;
  return a;
}

// Archives: every image entry's stored bytes from the central directories, and the sizes of the pages
// the preview samples (the first archive's first pages), since an entry's header needs its data read.
// A damaged archive adds nothing here; the run reports it.
ImageAnalysis archive_analysis(const fs::path& root, const PathList& archives) {
  ImageAnalysis a;
  for (const auto& archive : archives) {
    auto entries = zip_entry_facts(archive);
    if (!entries) continue;
    for (const auto& e : *entries)
      if (!e.name.ends_with('/') && is_image_name(e.name)) {
        ++a.files;
        a.total_bytes += e.compressed;
      }
  }
  SizeBuckets buckets;
  // Samples that cannot be read leave `dimensions` empty while the counts and bytes stand. The
  // sizes cover five pages at most, so their file counts need not add up to `a.files`.
  if (a.files > 0)
    if (auto samples = archive_samples(root))
      for (const auto& sample : *samples)
        if (auto format = image_format_for_extension(sample.extension))
          if (auto size = image_size(sample.bytes, *format)) ++buckets[{size->width, size->height}];
  return finished(std::move(a), buckets);
}

}  // namespace

Result<ImageAnalysis> analyze_images(const std::string& path) {
  if (!names_folder(path)) return fail(not_a_folder(path));
  const PathList images = TRY(collect_image_files(path));
  if (images.empty()) return archive_analysis(path, TRY(collect_archives(path)));
  ImageAnalysis a;
  SizeBuckets buckets;
  for (const auto& image : images) {
    std::error_code ec;
    const auto size = fs::file_size(image, ec);
    // A file whose size cannot be read fails the analysis, whereas one with an unreadable header
    // is still counted and only missing from `dimensions`.
    if (ec) return fail(os_error_text(ec));
    ++a.files;
    a.total_bytes += size;
    if (auto dims = header_size(image, size)) ++buckets[{dims->width, dims->height}];
  }
  return finished(std::move(a), buckets);
}

Result<OptimizationPreview> preview_optimization(const std::string& path, std::string_view format,
                                                 std::uint32_t max_width, std::uint32_t max_height,
                                                 std::uint8_t quality, bool grayscale) {
  const PageSettings settings{ascii_lower(trim_unicode_space(format)), max_width, max_height,
                              std::clamp<std::uint8_t>(quality, 1, 100), grayscale};
  // System calls end a path at its first NUL, so such a text could reach a different folder from
  // the one it spells.
  if (path.find('\0') != std::string::npos) return fail(not_a_folder(path));
  const fs::path root(path);
  PathList images = TRY(collect_image_files(root));
  std::vector<Sample> samples;
  if (!images.empty()) {
    // Sorted before the cut, so that the samples are the first pages in path order, whatever order
    // the folder walk gave.
    sort_by_components(images);
    images.resize(std::min(images.size(), kMaxSamples));
    for (const auto& image : images)
      samples.push_back({utf8_file_name(image).value_or("page"), TRY(read_loose_page(image, kMaxSampleBytes)),
                         lowercase_extension(image)});
  } else {
    samples = TRY(archive_samples(root));
  }

  OptimizationPreview preview;
  for (auto& s : samples) {
    const EncodedPage page = TRY(encode_page_image(s.bytes, s.extension, settings));
    // The input URL takes its type from the source's extension and the output URL from the
    // encoder's, as the two formats can differ.
    PreviewSample out{s.name,
                      s.bytes.size(),
                      page.bytes.size(),
                      preview_data_url(s.extension, s.bytes),
                      preview_data_url(page.extension, page.bytes),
                      page.reencoded};
    // The totals are taken before `out` is moved into the list.
    preview.input_bytes += out.input_bytes;
    preview.output_bytes += out.output_bytes;
    preview.samples.push_back(std::move(out));
  }
  return preview;
}

}  // namespace pln
