#include "pages/page_access.hpp"

#include <memory>

#include "archive/archive.hpp"
#include "archive/archive_cache.hpp"
#include "core/path_within.hpp"
#include "core/stamped_cache.hpp"
#include "core/utf8.hpp"
#include "library/archive_layout.hpp"
#include "platform/file_facts.hpp"
#include "platform/file_stamp.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The first three pages of a non-ZIP archive are streamed; from the fourth on they come from the
// extraction cache.
constexpr std::size_t kFirstExtractedPosition = 3;

bool name_less(const std::string& a, const std::string& b) { return a < b; }

// A chapter's pages and, for the ZIP pages, where their bytes lie in the archive file of `stamp`: a page
// turn then reads them from the file, without the central directory.
struct ListedPages {
  std::vector<PageEntry> pages;
  std::vector<std::optional<ZipEntrySpan>> spans;  // by page, for ZIP pages; else empty
  std::optional<FileStamp> stamp;                  // of the file the spans were read from
};

ListedPages list_archive_pages(ArchiveCache& archives, const ChapterSource& source) {
  std::vector<ZipPageEntry> kept;
  for (auto& e : zip_page_entries(source.path))
    if (is_image_name(e.name) && entry_in_chapter(e.name, source.prefix, source.takes_loose, source.flat_prefix))
      kept.push_back(std::move(e));
  ListedPages out;
  if (!kept.empty()) {
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return name_less(a.name, b.name); });
    for (auto& e : kept) {
      out.pages.emplace_back(PageZipEntry{e.index, std::move(e.name)});
      out.spans.push_back(e.span);
    }
    return out;
  }
  // Not a ZIP archive, or nothing on the ZIP road: the streaming road, for whole archives only.
  if (source.prefix || !archive_kind(source.path)) return out;
  ArchiveListing listing = archives.listing(source.path);
  for (const auto& image : *listing) out.pages.emplace_back(PageArchiveEntry{image.name});
  return out;
}

// The folder a folder chapter's pages must stay in: the series folder, which holds the chapter folder,
// or the chapter folder itself when the series is one chapter of loose pages.
fs::path confinement_of(const ChapterSource& source) {
  std::error_code ec;
  fs::path folder = fs::absolute(source.path, ec).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // written with a trailing separator
  return source.kind == ChapterKind::Loose ? folder : folder.parent_path();
}

// A link is followed only when its target stays inside the confinement folder.
bool link_stays_inside(const fs::path& link, const std::optional<fs::path>& confinement) {
  if (!confinement) return false;
  auto target = canonical_or_none(link);
  return target && path_strictly_below(*target, *confinement);
}

std::vector<PageEntry> list_folder_pages(const ChapterSource& source) {
  std::vector<std::pair<std::string, fs::path>> kept;
  std::error_code ec;
  fs::directory_iterator it(source.path, ec);
  if (ec) return {};
  std::optional<std::optional<fs::path>> confinement;  // resolved at the first link
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !is_image_name(name)) continue;
    if (it->is_symlink(e2)) {
      if (!confinement) confinement = canonical_or_none(confinement_of(source));
      if (!link_stays_inside(it->path(), *confinement)) continue;
    }
    kept.emplace_back(std::move(name), it->path());
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return name_less(a.first, b.first); });
  std::vector<PageEntry> out;
  for (auto& [name, path] : kept) out.emplace_back(PageFile{std::move(path)});
  return out;
}

// The bytes of a folder page, when the file opened (links followed) lies inside the confinement folder:
// checked on the open file, so a link swapped in after the listing is caught too.
std::optional<std::string> read_folder_page(const ChapterSource& source, const fs::path& file) {
  auto opened = ReadableFile::open(file);
  if (!opened) return std::nullopt;
  auto real = opened->real_path();
  auto confinement = canonical_or_none(confinement_of(source));
  if (!real || !confinement || !path_strictly_below(*real, *confinement)) return std::nullopt;
  return opened->read_rest(kMaxEntryBytes);
}

std::optional<PageBytes> read_folder_entry(const ChapterSource& source, const PageFile& file) {
  auto bytes = read_folder_page(source, file.path);
  if (!bytes) return std::nullopt;
  std::string whole = file.path.string();
  return PageBytes{is_valid_utf8(whole) ? page_name(whole) : "page", std::move(*bytes)};
}

// ---- Page lists of archives, kept while the archive stays the same file ----

std::optional<FileStamp> archive_stamp(const fs::path& archive) {
  auto f = file_facts(archive, true);
  if (!f || f->type != FileType::Regular) return std::nullopt;
  return file_stamp(*f);
}

using PageList = std::shared_ptr<const ListedPages>;

StampedCache<FileStamp, PageList>& page_list_cache() {
  static StampedCache<FileStamp, PageList> cache("Archive page lists", 256, system_clock());
  return cache;
}

// One cache entry per chapter of an archive. An archive is a file, so nothing real lies under its path.
fs::path page_list_key(const ChapterSource& source) {
  if (!source.prefix) return source.path;
  std::string flags = std::string("\x01") + (source.takes_loose ? "l" : "-") + (source.flat_prefix ? "f" : "-");
  return fs::path(source.path.native() + "/" + flags + "/" + *source.prefix);
}

PageList archive_page_list(ArchiveCache& archives, const ChapterSource& source) {
  auto stamp = archive_stamp(source.path);
  if (!stamp) return std::make_shared<const ListedPages>(list_archive_pages(archives, source));
  const fs::path key = page_list_key(source);
  if (auto hit = page_list_cache().find(key, *stamp)) return *hit;
  ListedPages listed = list_archive_pages(archives, source);
  // Kept, and its spans trusted, only when the archive did not change while it was read.
  if (archive_stamp(source.path) != stamp) return std::make_shared<const ListedPages>(std::move(listed));
  listed.stamp = stamp;
  auto list = std::make_shared<const ListedPages>(std::move(listed));
  page_list_cache().store(key, *stamp, list);
  return list;
}

PageList page_list(ArchiveCache& archives, const ChapterSource& source) {
  if (source.kind == ChapterKind::Archive) return archive_page_list(archives, source);
  return std::make_shared<const ListedPages>(ListedPages{list_folder_pages(source)});
}

// Page `at` of the list read from its kept span, when it has one and the archive is still the file the
// list was read from.
std::optional<std::string> read_kept_page(const ChapterSource& source, const ListedPages& list, std::size_t at) {
  if (!list.stamp || at >= list.spans.size() || !list.spans[at]) return std::nullopt;
  auto file = ReadableFile::open(source.path);
  if (!file || file_stamp(file->descriptor()) != list.stamp) return std::nullopt;
  return read_span_entry(file->descriptor(), *list.spans[at]);
}

std::optional<PageBytes> read_archive_entry(ArchiveCache& archives, const fs::path& archive, const std::string& name) {
  ArchiveListing listing = archives.listing(archive);
  auto it = std::find_if(listing->begin(), listing->end(), [&](const ArchiveImage& i) { return i.name == name; });
  // Only a listed entry is read: the listing is what the read budget reaches.
  if (it == listing->end()) return std::nullopt;
  auto position = static_cast<std::size_t>(it - listing->begin());
  if (position >= kFirstExtractedPosition) {
    if (auto bytes = archives.read_extracted_page(archive, position, name))
      return PageBytes{page_name(name), std::move(*bytes)};
    if (auto folder = archives.ensure_extracted(archive, *listing))
      if (auto bytes = read_regular_file(*folder / image_cache_key(position, name), kMaxEntryBytes))
        return PageBytes{page_name(name), std::move(*bytes)};
  }
  auto bytes = archives.stream_image(archive, *it);
  if (!bytes) return std::nullopt;
  return PageBytes{page_name(name), std::move(*bytes)};
}

}  // namespace

bool entry_in_chapter(std::string_view name, const std::optional<std::string>& prefix, bool takes_loose,
                      bool flat_prefix) {
  if (!prefix) return true;
  if (flat_prefix) {
    std::string_view file = name;
    if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file = file.substr(slash + 1);
    if (is_cover_entry_name(file)) return takes_loose;
    if (name.find('/') != std::string_view::npos) return takes_loose;
    return name.starts_with(*prefix);
  }
  if (name.size() > prefix->size() && name.starts_with(*prefix) && name[prefix->size()] == '/') return true;
  return takes_loose && name.find('/') == std::string_view::npos;
}

std::vector<PageEntry> list_page_entries(ArchiveCache& archives, const ChapterSource& source) {
  return page_list(archives, source)->pages;
}

std::uint64_t chapter_page_count(ArchiveCache& archives, const ChapterSource& source) {
  return page_list(archives, source)->pages.size();
}

std::vector<PageBytes> folder_chapter_pages(const ChapterSource& source) {
  std::vector<PageBytes> out;
  if (source.kind == ChapterKind::Archive) return out;
  for (const auto& entry : list_folder_pages(source))
    if (auto page = read_folder_entry(source, std::get<PageFile>(entry))) out.push_back(std::move(*page));
  return out;
}

std::optional<PageBytes> read_page(ArchiveCache& archives, const ChapterSource& source, const PageEntry& entry) {
  if (const auto* file = std::get_if<PageFile>(&entry)) return read_folder_entry(source, *file);
  if (const auto* zip = std::get_if<PageZipEntry>(&entry)) {
    // From its kept span when the chapter's list holds it, without the central directory.
    PageList list = page_list(archives, source);
    for (std::size_t at = 0; at < list->pages.size(); ++at)
      if (const auto* kept = std::get_if<PageZipEntry>(&list->pages[at]); kept && *kept == *zip) {
        if (auto bytes = read_kept_page(source, *list, at)) return PageBytes{page_name(zip->name), std::move(*bytes)};
        break;
      }
    auto bytes = read_zip_page(source.path, zip->index, zip->name);
    if (!bytes) return std::nullopt;
    return PageBytes{page_name(zip->name), std::move(*bytes)};
  }
  return read_archive_entry(archives, source.path, std::get<PageArchiveEntry>(entry).name);
}

std::optional<ChapterPage> chapter_page(ArchiveCache& archives, const ChapterSource& source, std::uint64_t page_index) {
  PageList list = page_list(archives, source);
  const auto& pages = list->pages;
  if (pages.empty()) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(page_index, pages.size() - 1));
  if (auto bytes = read_kept_page(source, *list, at))
    return ChapterPage{PageBytes{page_name(std::get<PageZipEntry>(pages[at]).name), std::move(*bytes)}, pages.size()};
  auto page = read_page(archives, source, pages[at]);
  if (!page) return std::nullopt;
  return ChapterPage{std::move(*page), pages.size()};
}

}  // namespace pln
