/*
 * Puts a cover image into the numbered CBZ volumes of a series by writing a new archive beside
 * each one and placing it over the old. add_volume_covers lists the volumes, asks the lookup once
 * for covers keyed by volume number, then fetches and bakes one volume after another.
 * bake_cbz_cover writes the cover, has copy_entries append the old entries, and checks the result
 * against the list of names the two have built up. An error before the loop over the volumes ends
 * the run; an error inside it costs only that volume its cover.
 */
#include "organize/volume_covers.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/entry_reader.hpp"
#include "archive/image_name.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_writer.hpp"
#include "core/ascii.hpp"
#include "core/parallel.hpp"
#include "core/path_within.hpp"
#include "core/unicode_space.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "platform/durable_file.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/temp_file.hpp"
#include "platform/trash.hpp"

namespace pln {

namespace fs = std::filesystem;

void to_json(Json& j, const CoversAdded& c) {
  j = Json::object();
  j["added"] = c.added;
  j["total"] = c.total;
}

namespace {

struct VolumeFile {
  std::int64_t key = 0;
  fs::path path;
};

// Truncated toward zero, saturating at the limits; not-a-number gives 0.
std::int64_t volume_key(double n) {
  if (std::isnan(n)) return 0;
  // The constant is 2^63, one more than the largest int64, so >= is needed: casting 2^63 itself
  // would be undefined. Within the limits 3.5 becomes 3, so volumes 3 and 3.5 share a key and get
  // the same cover.
  if (n >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (n <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(n);
}

// The numbered CBZ files directly in the folder, in key order (folder order among equal keys). Files
// that resolve outside the series are not ours to rewrite.
std::vector<VolumeFile> cbz_volumes(const fs::path& folder, const fs::path& series_root) {
  std::vector<VolumeFile> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened gives an empty list, and an error midway ends the listing with
  // the files found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path file = it->path();
    std::error_code type_ec;
    // The type check has its own error code, so one unreadable file is passed over without ending
    // the loop, which stops on `ec`.
    if (!fs::is_regular_file(file, type_ec) || lowercase_extension(file) != "cbz") continue;
    const std::string name = file_name_bytes(file);
    auto number = parse_volume_number(name);
    if (!number) number = first_number(name);
    if (!number) continue;
    // Links are resolved before the comparison, so series_root must be a canonical path as well.
    if (auto real = canonical_or_none(file); !real || !path_within(series_root, *real)) continue;
    out.push_back({volume_key(*number), file});
  }
  std::stable_sort(out.begin(), out.end(), [](const VolumeFile& a, const VolumeFile& b) { return a.key < b.key; });
  return out;
}

std::vector<std::string> search_names(const fs::path& series, std::string_view title) {
  std::vector<std::string> names;
  const std::string_view trimmed = trim_unicode_space(title);
  if (!trimmed.empty()) names.emplace_back(trimmed);
  // A path with a trailing slash has an empty filename: for "/lib/Dune/" the parent path
  // "/lib/Dune" supplies the name.
  const fs::path named = series.has_filename() ? series : series.parent_path();
  const std::string folder = utf8_file_name(named).value_or("series");
  const std::string_view folder_trimmed = trim_unicode_space(folder.empty() ? std::string_view("series") : folder);
  // The title goes first, and the folder name is added only when it differs by more than ASCII
  // case: title "Dune" and folder "dune" give one name.
  const bool known =
      std::any_of(names.begin(), names.end(), [&](const std::string& n) { return ascii_iequals(n, folder_trimmed); });
  if (!folder_trimmed.empty() && !known) names.emplace_back(folder_trimmed);
  return names;
}

// A language tag: two or three letters, then "-" and one to eight letters or digits, any number of times.
bool is_locale(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && ascii_alpha(s[i])) ++i;
  if (i < 2 || i > 3) return false;
  while (i < s.size()) {
    if (s[i] != '-') return false;
    // Steps over the "-" and measures the part after it. In "pt-br" i goes from 2 to 3 and j stops
    // at 5, a part of two; in "en-" j equals i, so the empty part is refused.
    std::size_t j = ++i;
    while (j < s.size() && ascii_alnum(s[j])) ++j;
    if (j == i || j - i > 8) return false;
    i = j;
  }
  return true;
}

void report(std::int64_t key, std::string_view what) { std::cerr << "[covers] volume " << key << ": " << what << '\n'; }

constexpr std::string_view kCoversLabel = "Adding covers…";

// Every entry of the archive but `skip`, in central-directory order, Deflate-compressed: one already
// compressed so goes over as it lies; the others are compressed a batch at a time on several threads, a batch
// bounded by its bytes, and written in their order. A stored entry's data is checked against its CRC first.
Status copy_entries(const fs::path& source, std::string_view skip, ZipWriter& into,
                    std::vector<WrittenEntry>& written) {
  auto reader = open_entry_reader(source, ArchiveKind::Zip);
  auto zip = ZipArchive::open(source);
  if (!reader || !zip) return fail("not a readable ZIP archive");
  constexpr std::uint64_t kBatchBytes = 64u << 20;
  // hardware_concurrency() may return 0 when the count is unknown; the clamp then gives one
  // thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::pair<std::string, std::string>> batch;
  std::uint64_t held = 0;
  // Must run before anything is written directly to `into`, or the entries waiting in the batch
  // would land after it and the order would be lost.
  auto flush = [&]() -> Status {
    auto packed = map_parallel(batch.size(), threads,
                               [&](std::size_t i) { return deflate_zip_entry(batch[i].first, batch[i].second); });
    batch.clear();
    held = 0;
    for (auto& entry : packed) TRY(into.add_raw(TRY(std::move(entry))));
    return {};
  };
  EntryHeader header;
  // `position` has to stay in step with the reader, because the same index addresses the entry in
  // `zip`. It is raised in the loop header so that skipped entries and folders count too.
  for (std::uint64_t position = 0;; ++position) {
    const WalkStep step = reader->next(header);
    if (step == WalkStep::End) return flush();
    if (step == WalkStep::Error) return fail("the archive is damaged");
    // Left out of `written` as well: the caller has already listed this name for the new cover.
    if (header.name == skip) continue;
    written.push_back({header.name});
    if (header.folder) {
      TRY(flush());
      TRY(into.add_directory(header.name));
      continue;
    }
    if (!header.readable) return fail(fmt::format("entry {} is encrypted or cannot be read", header.name));
    auto raw = zip->raw(position);
    if (!raw) return fail(fmt::format("entry {} cannot be read", header.name));
    if (raw->method == std::uint16_t(ZipMethod::Deflate)) {
      TRY(flush());
      // The copy carries the same name that was noted in `written`, which the finished archive is
      // checked against.
      raw->name = header.name;
      TRY(into.add_raw(*raw));
      continue;
    }
    std::string bytes;
    // Stored data with a matching CRC is already the plain content and can be moved. Any other
    // method, or a mismatch, goes through read(), whose failure fails the copy.
    if (raw->method == std::uint16_t(ZipMethod::Stored) && stored_crc_of(*raw) == raw->crc) {
      bytes = std::move(raw->data);
    } else {
      raw->data = {};
      auto read = zip->read(position);
      if (!read) return fail(fmt::format("entry {} cannot be read", header.name));
      bytes = std::move(*read);
    }
    held += bytes.size();
    batch.emplace_back(header.name, std::move(bytes));
    // Tested after the entry is added, so a batch can pass the limit by its last entry: 60 MiB
    // held plus a 10 MiB page is flushed at 70 MiB.
    if (held >= kBatchBytes) TRY(flush());
  }
}

}  // namespace

std::string cover_entry_name(std::string_view file_name, std::string_view locale) {
  const auto dot = file_name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(file_name.substr(dot + 1));
  const std::string lower = ascii_lower(ext);
  // Only the lowercase form is compared, so "a.PNG" keeps "PNG". A name without a dot has an empty
  // extension and gets "jpg".
  if (lower != "jpg" && lower != "jpeg" && lower != "png" && lower != "webp" && lower != "gif") ext = "jpg";
  return fmt::format("{}_{}.{}", kCoverEntryPrefix, is_locale(locale) ? locale : std::string_view(), ext);
}

Status bake_cbz_cover(const TempLedger& temps, const HeldFolder& folder, const fs::path& archive,
                      std::string_view entry_name, std::string_view image) {
  const std::string name = archive.filename().string();
  // Read, made and placed through the folder held open: never a link's target.
  const HeldEntry held = TRY(folder.entry(archive));
  auto in = open_held_regular_file(held);
  if (!in) return fail(fmt::format("{}: {}", name, in.error()));
  // Taken of the file read: a version put in place meanwhile is never replaced.
  const auto read = file_stamp(in->get());
  if (!read) return fail(fmt::format("{}: {}", name, last_os_error_text()));
  // The path is derived from the open descriptor, so `in` must stay open until copy_entries is
  // done.
  const fs::path source = open_file_path(in->get());
  std::vector<WrittenEntry> expected{{std::string(entry_name)}};
  TempFile tmp = TRY(TempFile::beside(temps, held));
  // The ZipWriter lives only inside this lambda, so it is gone before the temp file itself is
  // finished.
  TRY([&]() -> Status {
    auto zip = TRY(ZipWriter::into(tmp));
    TRY(zip.add(entry_name, image, ZipMethod::Deflate));
    TRY(copy_entries(source, entry_name, zip, expected));
    return zip.finish();
  }());
  TRY(tmp.finish(WriteMode::Durable));
  // The copy must be on disk and read back whole before it may replace the volume.
  if (auto s = check_written_zip(tmp.file().descriptor(), tmp.path(), expected); !s)
    return fail("the rewritten archive does not read back: " + s.error());
  return tmp.place_over(*read);
}

// Opens the parent folder for this one call; add_volume_covers uses the other overload so that one
// held folder serves the whole run.
Status bake_cbz_cover(const TempLedger& temps, const fs::path& archive, std::string_view entry_name,
                      std::string_view image) {
  auto folder = HeldFolder::open_resolved(archive.parent_path());
  if (!folder) return fail(fmt::format("{}: {}", archive.filename().string(), folder.error()));
  return bake_cbz_cover(temps, *folder, archive, entry_name, image);
}

Result<CoversAdded> add_volume_covers(const TempLedger& temps, const fs::path& series, std::string_view title,
                                      const CoverLookup& lookup, const CoverFetch& fetch, const ProgressSink& progress,
                                      const HeldFolder* held) {
  std::error_code ec;
  const std::string& raw = series.native();
  // A path with an embedded NUL would be cut short at the system call and name another folder.
  if (raw.empty() || raw.find('\0') != std::string::npos || !fs::is_directory(series, ec))
    return fail(fmt::format("Not a folder: {}", path_text(series)));
  // Declared outside the condition because `held` may point into it until the function returns.
  std::optional<HeldFolder> own;
  if (!held) held = &own.emplace(TRY(HeldFolder::open_resolved(series)));
  const auto folder = find_volumes_dir(series);
  if (!folder) return fail("This series has no organized .cbz volumes yet — organize it into volumes first.");
  const fs::path root = fs::canonical(series, ec);
  // If the series path cannot be resolved the list stays empty, and the run ends with the error
  // below.
  const auto files = ec ? std::vector<VolumeFile>{} : cbz_volumes(*folder, root);
  if (files.empty()) return fail("No .cbz volumes found to add covers to (covers can only be baked into .cbz).");

  std::set<std::int64_t> keys;
  for (const auto& f : files) keys.insert(f.key);
  // The set is ordered and not empty here, so its last element exists and is the highest volume.
  const auto picks = lookup(search_names(series, title), keys, *keys.rbegin());
  if (picks.empty()) return fail("Couldn't match this series on MangaDex to fetch its covers.");

  CoversAdded result{0, files.size()};
  // With volumes 1, 2 and 3 and picks for 1 and 3 only, volume 2 is reported and the result is 2
  // added of 3.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    progress(i, result.total, kCoversLabel);
    const auto pick = picks.find(file.key);
    if (pick == picks.end()) {
      report(file.key, "no MangaDex cover resolved for this volume");
      continue;
    }
    auto image = fetch(pick->second.url);
    if (!image) {
      report(file.key, "cover insert failed: " + image.error());
      continue;
    }
    auto baked =
        bake_cbz_cover(temps, *held, file.path, cover_entry_name(pick->second.file_name, pick->second.locale), *image);
    if (!baked) {
      report(file.key, "cover insert failed: " + baked.error());
      continue;
    }
    ++result.added;
  }
  progress(result.total, result.total, kCoversLabel);
  return result;
}

}  // namespace pln
