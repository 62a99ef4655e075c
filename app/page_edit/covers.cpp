/*
 * Checks and previews candidate images, decides whether a unit can take a cover, and writes a
 * cover into a volume's ZIP. The write runs under the store's edit lock in a fixed order: check
 * the paths, stamp the archive, create a temporary file beside it, record the undo entry, fill the
 * file, commit, swap it in, then finish the record with the maps from old pages to new. Entry
 * positions are read before and after the swap, and cover_remap joins the two readings by name.
 */
#include "page_edit/covers.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>

#include "archive/image_name.hpp"
#include "archive/zip_archive.hpp"
#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/clock.hpp"
#include "image/image.hpp"
#include "image/resample.hpp"
#include "library/chapters.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"
#include "page_edit/apply.hpp"
#include "page_edit/cover_fetch.hpp"
#include "page_edit/result_maps.hpp"
#include "page_edit/rewrite.hpp"
#include "page_edit/store.hpp"
#include "pages/page_access.hpp"
#include "pages/reader_url.hpp"
#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/replace_read.hpp"
#include "platform/trash.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPreviewWidth = 480, kPreviewHeight = 720;
constexpr int kPreviewQuality = 75;

struct DecodedCover {
  std::string extension;
  Image image;
};

// One decode serves the check and the preview.
Result<DecodedCover> decode_cover(std::string_view bytes) {
  auto format = sniff_image_format(bytes);
  // The format comes from the bytes, not from a file name. AVIF is recognised but refused here,
  // which is why the extension choice below has no case for it and can end in "bmp".
  if (!format || *format == ImageFormat::Avif) return fail(std::string(kNotAnImage));
  auto image = decode_image(bytes);
  if (!image) return fail(std::string(kNotAnImage));
  const char* ext = *format == ImageFormat::Png    ? "png"
                    : *format == ImageFormat::Jpeg ? "jpg"
                    : *format == ImageFormat::Gif  ? "gif"
                    : *format == ImageFormat::WebP ? "webp"
                                                   : "bmp";
  return DecodedCover{ext, std::move(*image)};
}

using Positions = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// Where each page went: an old cover's place is taken by the new cover.
PageRemap cover_remap(const Positions& before, const Positions& after, const std::set<std::string>& old_covers,
                      const std::string& cover_name) {
  PageRemap out;
  for (const auto& [name, at] : before) {
    // Pages are matched by entry name, so a page whose name is gone afterwards gets no row. With
    // several old covers, each one maps to the same place, that of the new cover.
    auto found = after.find(old_covers.contains(name) ? cover_name : name);
    if (found != after.end()) out.push_back({at.first, at.second, found->second.first, found->second.second});
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

Result<std::string> check_cover_image(std::string_view bytes) { return TRY(decode_cover(bytes)).extension; }

Result<std::string> make_cover_preview(std::string_view bytes) {
  auto cover = TRY(decode_cover(bytes));
  const Image& image = cover.image;
  // The smaller ratio wins, so both sides fit: 2000 × 1000 gives min(0.24, 0.72) = 0.24 and
  // becomes 480 × 240, while 240 × 300 gives min(2, 2.4) = 2 and grows to 480 × 600.
  const double factor = std::min(double(kPreviewWidth) / image.width, double(kPreviewHeight) / image.height);
  // Very flat images would round to nothing: at 10000 × 5 the factor is 0.048 and the height 0.24,
  // which rounds to 0 and is raised to 1.
  auto side = [&](std::uint32_t n) { return std::max<std::uint32_t>(1, std::uint32_t(std::lround(n * factor))); };
  Image fitted = resize(image, side(image.width), side(image.height), Filter::Box);
  auto jpeg = TRY(encode_jpeg(fitted, kPreviewQuality));
  return data_url("image/jpeg", jpeg);
}

Result<std::string> read_cover_file(const std::string& path) {
  // System calls end a path at its first NUL, so such a path would name a different, shorter file.
  // It is answered as a file that does not exist.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(ENOENT));
  auto bytes = read_file_bytes(path, kCoverMaxBytes);
  // The error arrives only as text, so the size case is found by comparing it with the system's
  // text for EFBIG. Other errors pass through unchanged.
  if (!bytes && bytes.error() == os_error_text(EFBIG)) return fail(std::string(kCoverTooBig));
  return bytes;
}

// The tests go from the broadest obstacle to the narrowest, so the user reads the reason that
// matters first. files[0] is touched only after the count is known to be one.
Result<fs::path> cover_target(const std::vector<UnitPage>& pages) {
  const auto files = unit_files(pages);
  if (files.size() != 1) return fail("This card spans several files. Covers go into a volume that is one .cbz.");
  if (!files[0].archive) return fail("This volume is a folder of images. Covers go into .cbz volumes.");
  if (!is_zip_name(files[0].path))
    return fail("Covers go into .cbz volumes. Edit this volume's pages once to convert it to CBZ, then add the cover.");
  return files[0].path;
}

bool is_cover_entry(std::string_view name) {
  auto cut = name.rfind('/');
  // Only the last path component counts, in any letter case: "Vol 1/Cover_01.PNG" is a cover,
  // while "cover/001.png" and "discover.png" are not.
  const std::string last = ascii_lower(cut == std::string_view::npos ? name : name.substr(cut + 1));
  return is_image_name(name) && (last.starts_with("cover") || last.starts_with(kCoverEntryPrefix));
}

Result<VolumeCoverInfo> read_cover_info(ArchiveCache& archives, std::uint64_t epoch, const std::string& series,
                                        const std::vector<std::uint64_t>& indices) {
  auto unit = TRY(open_edit_unit(archives, series, indices));
  const UnitPage& first = unit.pages.front();
  VolumeCoverInfo info;
  info.current =
      reader_url(epoch, series, first.chapter_index, first.page_index) + "&tp=1&v=" + unit_signature(unit.pages);
  auto target = cover_target(unit.pages);
  // A unit that cannot take a cover is a normal answer, not an error: the caller still gets the
  // current image's address, with the reason filled in and `editable` not set. Failing to open the
  // ZIP, by contrast, fails the whole call.
  if (!target) {
    info.reason = target.error();
    return info;
  }
  auto zip = TRY(ZipArchive::open(*target));
  info.editable = true;
  for (std::uint64_t i = 0; i < zip.size() && !info.has_cover; ++i)
    info.has_cover = is_cover_entry(zip.name(i).value_or(""));
  return info;
}

Positions archive_entry_positions(ArchiveCache& archives, const std::vector<ChapterSource>& chapters,
                                  const fs::path& archive) {
  Positions out;
  for (std::uint64_t c = 0; c < chapters.size(); ++c) {
    if (!same_path(chapters[c].path, archive)) continue;
    std::uint64_t k = 0;
    for (const auto& entry : list_page_entries(archives, chapters[c])) {
      // The page index k advances for every listed entry, also those that are not ZIP entries, so
      // it stays the page's index within its chapter. try_emplace leaves an existing name alone,
      // which is how the lowest chapter wins.
      if (const auto* z = std::get_if<PageZipEntry>(&entry)) out.try_emplace(z->name, c, k);
      ++k;
    }
  }
  return out;
}

Result<PageEditResult> put_volume_cover(PageEditStore& edits, ArchiveCache& archives, const CoverRequest& req,
                                        const std::vector<fs::path>& roots) {
  const fs::path series = req.series;
  TRY(check_edit_path(series, "", roots));
  std::lock_guard ordered(edits.edits_lock());
  // The unit is looked up after the lock is taken, so another edit that uses this lock cannot
  // change the volume between the lookup and the replacement.
  auto unit = TRY(open_edit_unit(archives, req.series, req.indices));
  const fs::path archive = TRY(cover_target(unit.pages));
  // The first check covered the series path from the request; this one covers the archive the
  // pages really came from, which is the path to be replaced.
  TRY(check_written_path(archive, req.series, roots));
  const std::string cover_name =
      fmt::format("{}_{}.{}", kCoverEntryPrefix, req.source, TRY(check_cover_image(req.image)));

  const auto before = analyze_series(series, true);
  const Positions positions_before = archive_entry_positions(archives, before, archive);
  // Taken before the archive is read: a version put in place after it is never replaced.
  const auto read = file_stamp(archive);
  if (!read) return fail(fmt::format("{}: {}", path_text(archive), last_os_error_text()));
  std::optional<ZipArchive> source(TRY(ZipArchive::open(archive)));
  // The file read, held open: its backup is made from it, whatever the path names by then.
  auto opened = ReadableFile::open(archive);
  // The path was opened separately from the stamp, so the descriptor's own stamp must match
  // `read`. Otherwise the backup could hold a different version from the one being edited.
  if (!opened || !file_stamp(opened->descriptor()) || !same_version(*file_stamp(opened->descriptor()), *read))
    return fail(changed_meanwhile(archive));
  std::set<std::string> old_covers;
  std::uint64_t images = 0, deleted = 0;
  for (std::uint64_t i = 0; i < source->size(); ++i) {
    const std::string name = source->name(i).value_or("");
    if (is_image_name(name)) ++images;
    if (is_cover_entry(name)) {  // always an image name too
      old_covers.insert(name);
      ++deleted;
    }
  }
  // Counts the image entries of the new archive: all old images, plus the new cover, less the old
  // covers. Twenty images with one cover among them stay 20 + 1 - 1 = 20; twenty without a cover
  // become 21.
  const std::uint64_t kept = images + 1 - deleted;

  // Made and placed in the volume's folder as it is now, opened without following links: a folder on the
  // way swapped for a link since the check fails here, and one after it is never written through.
  std::error_code ec;
  const fs::path folder = fs::canonical(archive.parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", path_text(archive), os_error_text(ec)));
  const HeldEntry held = TRY(HeldEntry::open(folder / archive.filename()));
  TempFile written = TRY(TempFile::beside(edits.temps(), held));
  Manifest manifest;
  manifest.title = req.title;
  manifest.series_path = req.series;
  manifest.created = system_clock().unix_ms().value_or(0);
  manifest.kept = kept;
  manifest.deleted = deleted;
  manifest.state = std::string(kStatePrepared);
  manifest.temps = {path_text(written.path())};
  // The record exists before the cover is inserted and before the archive is touched. It names the
  // temporary file and is marked as prepared, so an edit interrupted from here on leaves a trace
  // of what it had begun.
  const std::string undo_id =
      TRY(record_page_edit(edits, {{archive, true, opened->descriptor(), *read}}, {archive}, {}, manifest));
  const fs::path record = TRY(page_edit_dir(edits, undo_id));

  auto inserted = insert_cover_entry(written, cover_name, req.image, *source, old_covers, kept);
  source.reset();  // the archive is closed before it is replaced
  // A failed insertion skips finish. Either failure stays in `inserted` and goes to
  // commit_prepared along with the record and the temporary path, rather than returning from here.
  if (inserted) inserted = written.finish(WriteMode::Durable);
  // Stamped through the still open descriptor before the swap, so it describes the file written
  // here and not whatever later bears the volume's name.
  const auto placed = file_stamp(written.file().descriptor());
  auto committing = TRY(commit_prepared(edits, inserted, {written.path()}, record,
                                        placed ? PlacedVersions{{path_text(archive), *placed}} : PlacedVersions{}));
  TRY(place_replacement(edits, written, *read, undo_id, record, roots));

  // The series is analysed again because an added cover can shift the page indices; the maps need
  // the positions as they are now.
  const auto after = analyze_series(series, true);
  PageEditResult result;
  result.undo_id = undo_id;
  result.kept = kept;
  result.deleted = deleted;
  result.changed_files = 1;
  result.remap =
      cover_remap(positions_before, archive_entry_positions(archives, after, archive), old_covers, cover_name);
  result.chapter_map = chapter_map(before, after);
  PageRemap unremap;
  // Undo needs the opposite direction, so each row swaps its halves: (2, 0) to (2, 1) becomes (2,
  // 1) to (2, 0).
  for (const auto& [c, p, c2, p2] : result.remap) unremap.push_back({c2, p2, c, p});
  // Should this write fail, the old volume is put back rather than left half known.
  if (auto finished =
          finish_record(edits, record, std::move(committing), std::move(unremap), reversed(result.chapter_map));
      !finished)
    return fail(rolled_back(edits, undo_id, roots, finished.error()));
  return result;
}

}  // namespace pln
