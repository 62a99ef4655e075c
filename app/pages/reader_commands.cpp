/*
 * Answers the interface's questions about a series folder: which page to show, which chapters
 * there are, and which pages of a chapter are wider than tall. Each command handler parses its
 * arguments, calls a plain function that takes the archive cache, and turns the result into JSON;
 * the first bad argument or error ends the call. The plain functions list the folder's chapters,
 * then a chapter's pages, and address both by position in those lists. A page is handed back as a
 * URL that carries the page-edit epoch, not as bytes.
 */
#include "pages/reader_commands.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "library/folder_list.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "pages/opened_series.hpp"
#include "pages/page_edit_epoch.hpp"
#include "pages/reader_url.hpp"
#include "platform/file_facts.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Enough for the header of nearly every page; a longer metadata block makes the whole file be read.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Returns up to `bytes` bytes. A shorter file sets the stream's eof and fail bits but not its bad
// bit, so it is no error: the string is cut to what was read.
std::optional<std::string> read_head(const fs::path& file, std::size_t bytes) {
  if (!is_file(file)) return std::nullopt;  // a FIFO named like a page would block
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(bytes, '\0');
  in.read(head.data(), std::streamsize(bytes));
  if (in.bad()) return std::nullopt;
  head.resize(std::size_t(in.gcount()));
  return head;
}

// Goes by the file's extension, while pages from archives are sniffed from their bytes.
std::optional<ImageSize> file_dimensions(const fs::path& file) {
  auto format = image_format_for_extension(lowercase_extension(file));
  if (!format) return std::nullopt;
  auto head = read_head(file, kHeadBytes);
  if (!head) return std::nullopt;
  if (auto size = image_size(*head, *format)) return size;
  // A short head was already the whole file, so reading more cannot help: a 10 KB file stops here,
  // while one of 64 KiB or more is read again in full.
  if (head->size() < kHeadBytes) return std::nullopt;
  auto whole = read_regular_file(file, kPixelBudget);
  return whole ? image_size(*whole, *format) : std::nullopt;
}

}  // namespace

// `number` is always present in the JSON, as null when the chapter has none.
void to_json(Json& j, const ChapterInfo& c) {
  j = Json{{"index", c.index}, {"label", c.label}, {"page_count", c.page_count}, {"number", nullptr}};
  if (c.number) j["number"] = *c.number;
}

void to_json(Json& j, const ReaderPageResult& r) {
  j = Json{{"chapter_index", r.chapter_index}, {"chapter_label", r.chapter_label},   {"page_index", r.page_index},
           {"total_pages", r.total_pages},     {"total_chapters", r.total_chapters}, {"src", r.src}};
}

// A folder page usually needs only its head read; an archive page is fetched whole before its size
// is taken.
std::optional<ImageSize> page_dimensions(ArchiveCache& archives, const ChapterSource& chapter, const PageEntry& entry) {
  if (const auto* file = std::get_if<PageFile>(&entry)) return file_dimensions(file->path);
  auto page = read_page(archives, chapter, entry);
  if (!page) return std::nullopt;
  auto format = sniff_image_format(page->bytes);
  return format ? image_size(page->bytes, *format) : std::nullopt;
}

// Indexes past the end are clamped, and the result carries the clamped ones: page 99 of a 20-page
// chapter comes back as page 19, in `page_index` and in the URL alike. Both emptiness checks must
// stay ahead of their clamps, because size() - 1 wraps round on an empty list.
Result<ReaderPageResult> reader_page(ArchiveCache& archives, std::uint64_t epoch, const std::string& path,
                                     std::uint64_t chapter_index, std::uint64_t page_index) {
  if (!names_folder(path)) return fail(not_a_folder(path));
  ChapterList chapters = list_chapters(fs::path(path));
  if (chapters->empty()) return fail("No chapters found in this folder");
  const std::uint64_t ci = std::min<std::uint64_t>(chapter_index, chapters->size() - 1);
  const ChapterSource& chapter = (*chapters)[ci];
  const auto pages = list_page_entries(archives, chapter);
  if (pages.empty()) return fail("No readable pages found in " + chapter.label);
  const std::uint64_t pi = std::min<std::uint64_t>(page_index, pages.size() - 1);
  return ReaderPageResult{ci, chapter.label, pi, pages.size(), chapters->size(), reader_url(epoch, path, ci, pi)};
}

// Lists the pages of every chapter to count them. A chapter without pages stays in the result with
// a count of 0, so `index` remains the position that the other commands take.
Result<std::vector<ChapterInfo>> reader_chapters(ArchiveCache& archives, const std::string& path) {
  if (!names_folder(path)) return fail(not_a_folder(path));
  ChapterList chapters = list_chapters(fs::path(path));
  if (chapters->empty()) return fail("No chapters found in this folder");
  std::vector<ChapterInfo> out;
  for (std::size_t i = 0; i < chapters->size(); ++i)
    out.push_back({i, (*chapters)[i].label, list_page_entries(archives, (*chapters)[i]).size(), (*chapters)[i].number});
  return out;
}

Result<std::vector<bool>> chapter_page_landscape(ArchiveCache& archives, const std::string& path,
                                                 std::uint64_t chapter_index) {
  if (!names_folder(path)) return fail(not_a_folder(path));
  ChapterList chapters = list_chapters(fs::path(path));
  // Not clamped as in reader_page: the answer would describe another chapter. This also catches an
  // empty chapter list.
  if (chapter_index >= chapters->size()) return fail("Chapter out of range");
  const ChapterSource& chapter = (*chapters)[chapter_index];
  std::vector<bool> out;
  for (const auto& entry : list_page_entries(archives, chapter)) {
    auto size = page_dimensions(archives, chapter, entry);
    // An unreadable page counts as not landscape instead of being skipped, so the answer keeps one
    // value per page in page order. A square page is false too.
    out.push_back(size && size->width > size->height);
  }
  return out;
}

void register_reader_commands(Registry& r) {
  r.add("reader_page", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto chapter = TRY(c.args.u64("chapterIndex"));
    auto page = TRY(c.args.u64("pageIndex"));
    return Json(TRY(reader_page(archive_cache(c.app), page_edit_epoch(c.app).value(), path, chapter, page)));
  });
  r.add("reader_chapters", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    // A failed listing returns here, so the series is recorded only after its chapters were
    // listed. The outcome of recording it is ignored and cannot fail the command.
    auto chapters = TRY(reader_chapters(archive_cache(c.app), path));
    // From now on this series may have a remembered page: a later start no longer draws its first page early.
    if (auto* opened = c.app.find_state<OpenedSeries>()) (void)opened->unlocked().add(path);
    return Json(std::move(chapters));
  });
  r.add("chapter_page_landscape", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto chapter = TRY(c.args.u64("chapterIndex"));
    return Json(TRY(chapter_page_landscape(archive_cache(c.app), path, chapter)));
  });
}

}  // namespace pln
