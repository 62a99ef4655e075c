#include "opds/book_routes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "archive/entry_reader.hpp"
#include "library/names.hpp"
#include "opds/answers.hpp"
#include "opds/book_files.hpp"
#include "opds/catalog_text.hpp"
#include "opds/context.hpp"
#include "opds/paths.hpp"
#include "opds/volume_pages.hpp"
#include "pages/reader_url.hpp"
#include "pages/thumb_cache.hpp"
#include "platform/file_stamp.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCoverWidth = 400, kCoverHeight = 600;

HttpResponse no_cover() { return opds_text(404, "No cover"); }

std::string cover_name(std::string_view entry) {
  std::string name = page_name(entry);
  return name == "page" ? std::string("cover.jpg") : name;
}

HttpResponse image_answer(std::string_view type, std::string bytes, std::string_view cache_control = "") {
  HttpResponse r;
  r.headers.push_back(header_or_ignore("Content-Type", type));
  if (!cache_control.empty()) r.headers.push_back(header_or_ignore("Cache-Control", cache_control));
  r.body = std::move(bytes);
  return r;
}

// A stored or Deflate page straight from the open file at its kept offset; any other through the ZIP reader.
std::optional<std::string> entry_bytes(const fs::path& path, int file, const ZipPageEntry& entry) {
  if (entry.span) return read_span_entry(file, *entry.span, kMaxServedEntryBytes);
  return read_zip_page(path, entry.index, entry.name, kMaxServedEntryBytes);
}

std::optional<ThumbImage> volume_thumbnail(OpdsContext& ctx, const fs::path& path) {
  return thumbs_of(ctx).make(cover_cache_key(path), kCoverWidth, kCoverHeight,
                             volume_file_source(path, zip_cover_bytes, archive_cover_bytes));
}

HttpResponse thumbnail_answer(std::optional<ThumbImage> thumb) {
  if (!thumb) return no_cover();
  return image_answer(thumb->content_type, std::move(thumb->bytes));
}

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// None: the whole file. An empty optional inside: 416.
std::optional<std::optional<ByteRange>> parse_range(std::string_view header, std::uint64_t length) {
  auto trim = [](std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    s.remove_prefix(std::min(s.size(), s.find_first_not_of(kSpace)));
    return s.substr(0, s.find_last_not_of(kSpace) + 1);
  };
  std::string_view value = trim(header);
  if (value.size() <= 5 || !value.starts_with("bytes=")) return std::nullopt;
  std::string_view ranges = value.substr(6);
  std::string_view first = trim(ranges.substr(0, ranges.find(',')));
  auto dash = first.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = first.substr(0, dash), b = first.substr(dash + 1);
  ByteRange r;
  if (!a.empty()) {
    auto start = parse_u64(a);
    if (!start) return std::nullopt;
    r.start = *start;
    r.end = length - 1;
    if (!b.empty()) {
      auto end = parse_u64(b);
      if (!end) return std::nullopt;
      r.end = std::min(*end, length - 1);
    }
  } else {
    if (b.empty()) return std::nullopt;
    auto n = parse_u64(b);
    if (!n) return std::nullopt;
    r.start = *n <= length ? length - *n : 0;
    r.end = length - 1;
  }
  if (r.start < length && r.start <= r.end) return std::optional<ByteRange>(r);
  return std::optional<ByteRange>();
}

// The query of the raw target: after its first "?" or "#", up to the next.
std::string_view query_of(std::string_view target) {
  auto at = target.find_first_of("?#");
  if (at == std::string_view::npos) return {};
  std::string_view q = target.substr(at + 1);
  return q.substr(0, q.find_first_of("?#"));
}

std::optional<std::uint64_t> page_number(std::string_view target) {
  std::string_view q = query_of(target);
  while (true) {
    auto amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    if (item.size() >= 5 && item.starts_with("page=")) return parse_u64(item.substr(5));
    if (amp == std::string_view::npos) return std::nullopt;
    q.remove_prefix(amp + 1);
  }
}

struct BookTarget {
  std::string series_id;
  std::string name;
};

// "<series id>/<file name>" decoded; none for a name that could leave the folder.
std::optional<BookTarget> split_book_target(std::string_view rest) {
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  BookTarget book{decode_path_segment(rest.substr(0, slash)), decode_path_segment(rest.substr(slash + 1))};
  if (book.name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || book.name == "..")
    return std::nullopt;
  return book;
}

// What the page route has learned of one request so far; a request thread goes on where the event thread
// stopped.
struct PseJob {
  std::uint64_t page = 0;
  BookTarget book;
  SeriesRef series;
  std::optional<fs::path> path;
  std::shared_ptr<const UniqueFd> file;  // the list and the bytes come from this one open file
  FileStamp stamp;
  PageList pages;
};

// The volume `name` of a series folder checked and opened, or as kept from a request less than a second ago
// when the open file is still as it was then. A rewrite in place, and a new file renamed over the name or the
// name removed (the old file's change time moves as it loses its name), are seen at once; a link or folder on
// the way pointed elsewhere, within the second.
std::optional<KeptVolume> open_volume(OpdsContext& ctx, const fs::path& real_dir, const std::string& name) {
  const auto now = std::chrono::steady_clock::now();
  std::string key = real_dir.native() + '/' + name;
  if (auto kept = ctx.volumes.get(key, now))
    if (file_stamp(kept->file->get()) == kept->stamp) return kept;
  auto path = book_in_real_folder(real_dir, name);
  if (!path) return std::nullopt;
  const std::string ext = lowercase_extension(*path);
  if (ext != "cbz" && ext != "epub") return std::nullopt;
  auto file = ReadableFile::open(*path);
  if (!file) return std::nullopt;
  auto stamp = file_stamp(file->descriptor());
  if (!stamp) return std::nullopt;
  KeptVolume volume{std::move(*path), std::make_shared<const UniqueFd>(std::move(*file).into_descriptor()), *stamp,
                    now};
  ctx.volumes.put(std::move(key), volume);
  return volume;
}

// The page asked for; none: 404.
std::optional<PseJob> pse_job(const HttpRequest& req, std::string_view rest) {
  auto page = page_number(req.target());
  if (!page) return std::nullopt;
  auto book = split_book_target(rest);
  if (!book) return std::nullopt;
  return PseJob{.page = *page, .book = std::move(*book)};
}

// The answer from where the job stands. With `at_once`, none as soon as the next step may wait (an index
// rebuild, a network share, a listing, reading and checking the page); the job keeps what is done.
std::optional<HttpResponse> pse_page(OpdsContext& ctx, PseJob& job, bool at_once) {
  if (!job.series) {
    SeriesIndex index = at_once ? fresh_series_index(ctx) : series_index(ctx);
    if (!index) return std::nullopt;
    job.series = find_series(index, job.book.series_id);
    if (!job.series) return opds_not_found();
  }
  if (!job.file) {
    if (at_once && !job.series->local) return std::nullopt;
    auto volume = open_volume(ctx, job.series->real_dir, job.book.name);
    if (!volume) return opds_not_found();
    job.path = std::move(volume->path);
    job.file = std::move(volume->file);
    job.stamp = volume->stamp;
  }
  const fs::path& path = *job.path;
  if (!job.pages) {
    job.pages = at_once ? kept_volume_pages(path.native(), job.stamp) : volume_pages(path, job.file->get());
    if (!job.pages) return std::nullopt;
  }
  if (job.page >= job.pages->size()) return opds_not_found();
  const auto index = static_cast<std::size_t>(job.page);
  const ZipPageEntry& entry = (*job.pages)[index];
  const bool stored = entry.span && entry.span->stored();
  if (at_once && !stored) return std::nullopt;
  constexpr std::string_view kCacheFor = "private, max-age=86400";
  // A stored page once read whole and checked in this version of the file goes out as a file span.
  auto checks = stored ? checked_pages(path.native(), job.stamp) : nullptr;
  if (checks && checks->checked(index) && entry.span->size <= kMaxServedEntryBytes) {
    HttpResponse r = image_answer(image_mime(entry.name), {}, kCacheFor);
    // Its own descriptor: sendfile reads at the span's offset and never moves the kept one's position.
    UniqueFd own = duplicate_descriptor(job.file->get());
    if (!own) return opds_not_found();
    r.body = HttpFileBody{std::move(own), entry.span->offset, entry.span->size};
    return r;
  }
  // Reading and checking a page of up to 64 MiB could hold the event thread: a request thread does it.
  if (at_once) return std::nullopt;
  auto bytes = entry_bytes(path, job.file->get(), entry);
  if (!bytes) return opds_not_found();
  if (checks) checks->mark(index);
  return image_answer(image_mime(entry.name), std::move(*bytes), kCacheFor);
}

}  // namespace

std::optional<fs::path> resolve_book_file(OpdsContext& ctx, std::string_view rest) {
  auto book = split_book_target(rest);
  if (!book) return std::nullopt;
  auto series = find_series(ctx, book->series_id);
  if (!series) return std::nullopt;
  return book_in_real_folder(series->real_dir, book->name);
}

std::string cover_cache_key(const fs::path& path) {
  const FileStamp stamp = file_stamp(path).value_or(FileStamp{});
  return fmt::format("opds|{}|{}|{}", path_text(path), stamp.size, std::max<std::int64_t>(stamp.mtime_seconds(), 0));
}

std::optional<PageBytes> zip_cover_bytes(const fs::path& path) {
  auto file = ReadableFile::open(path);
  if (!file) return std::nullopt;
  PageList pages = volume_pages(path, file->descriptor());
  auto first = std::min_element(pages->begin(), pages->end(),
                                [](const ZipPageEntry& a, const ZipPageEntry& b) { return a.name < b.name; });
  if (first == pages->end()) return std::nullopt;
  auto bytes = entry_bytes(path, file->descriptor(), *first);
  if (!bytes) return std::nullopt;
  return PageBytes{cover_name(first->name), std::move(*bytes)};
}

std::optional<PageBytes> archive_cover_bytes(const fs::path& path) {
  auto kind = archive_kind(path);
  if (!kind) return std::nullopt;
  auto reader = open_entry_reader(path, *kind);
  if (!reader) return std::nullopt;
  EntryHeader header;
  while (reader->next(header) == WalkStep::Entry) {
    if (!is_image_name(header.name)) {
      if (!reader->skip()) return std::nullopt;
      continue;
    }
    if (!header.readable) return std::nullopt;
    auto bytes = reader->read();
    if (!bytes || bytes->size() > kMaxServedEntryBytes) return std::nullopt;
    return PageBytes{cover_name(header.name), std::move(*bytes)};
  }
  return std::nullopt;
}

HttpResponse serve_file_range(OpdsContext& ctx, const HttpRequest& req, std::string_view rest) {
  auto path = resolve_book_file(ctx, rest);
  if (!path) return opds_not_found();
  // One open: the length sent is the length of the file sent, even when the name is replaced meanwhile.
  auto file = ReadableFile::open(*path);
  if (!file) return opds_not_found();
  const std::uint64_t length = file->size();
  HttpResponse r;
  r.headers.push_back(header_or_ignore("Content-Type", book_mime_type(*path)));
  r.headers.push_back(header_or_ignore("Accept-Ranges", "bytes"));
  if (req.method() == "HEAD") {
    r.headers.push_back(header_or_ignore("Content-Length", std::to_string(length)));
    return r;
  }
  if (length > 0)
    if (auto range_header = req.header("Range"))
      if (auto range = parse_range(*range_header, length)) {
        if (!*range) return opds_text(416, "Range error");
        auto [start, end] = **range;
        r.status = 206;
        r.headers.push_back(header_or_ignore("Content-Range", fmt::format("bytes {}-{}/{}", start, end, length)));
        r.body = HttpFileBody{std::move(*file).into_descriptor(), start, end - start + 1};
        return r;
      }
  r.body = HttpFileBody{std::move(*file).into_descriptor(), 0, length};
  return r;
}

HttpResponse serve_series_cover(OpdsContext& ctx, std::string_view rest) {
  auto series = find_series(ctx, decode_path_segment(rest));
  if (!series) return no_cover();
  std::optional<fs::path> first, fallback;
  for (const auto& [book, stamp] : catalogue_books(*series)) {
    const std::string ext = lowercase_extension(book);
    if (!first && (ext == "epub" || ext == "cbz")) first = book;
    if (!fallback && ext == "cbr") fallback = book;
  }
  // Each cover is kept under its own file's key: a cover from the CBR stored under the CBZ's key would
  // show as that CBZ's volume cover.
  if (first)
    if (auto thumb = volume_thumbnail(ctx, *first)) return thumbnail_answer(std::move(thumb));
  if (fallback) return thumbnail_answer(volume_thumbnail(ctx, *fallback));
  return no_cover();
}

HttpResponse serve_volume_cover(OpdsContext& ctx, std::string_view rest) {
  auto path = resolve_book_file(ctx, rest);
  if (!path) return no_cover();
  return thumbnail_answer(volume_thumbnail(ctx, *path));
}

HttpResponse serve_pse_page(OpdsContext& ctx, const HttpRequest& req, std::string_view rest) {
  auto job = pse_job(req, rest);
  if (!job) return opds_not_found();
  return *pse_page(ctx, *job, false);
}

HttpQuickAnswer serve_pse_page_at_once(const std::shared_ptr<OpdsContext>& ctx, const HttpRequest& req,
                                       std::string_view rest) {
  auto job = pse_job(req, rest);
  if (!job) return opds_not_found();
  if (auto answer = pse_page(*ctx, *job, true)) return std::move(*answer);
  return HttpWork(
      [ctx, job = std::make_unique<PseJob>(std::move(*job))](HttpRequest&) { return *pse_page(*ctx, *job, false); });
}

}  // namespace pln
