#include "pages/page_access.hpp"

#include "archive/archive.hpp"
#include "archive/archive_cache.hpp"
#include "core/utf8.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The first three pages of a non-ZIP archive are streamed; from the fourth on they come from the
// extraction cache.
constexpr std::size_t kFirstExtractedPosition = 3;

bool name_less(const std::string& a, const std::string& b) { return a < b; }

std::vector<PageEntry> list_archive_pages(const ChapterSource& source) {
  std::vector<PageZipEntry> kept;
  for (auto& e : zip_page_entries(source.path))
    if (is_image_name(e.name) && entry_in_chapter(e.name, source.prefix, source.takes_loose, source.flat_prefix))
      kept.push_back({e.index, std::move(e.name)});
  std::vector<PageEntry> out;
  if (!kept.empty()) {
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return name_less(a.name, b.name); });
    for (auto& e : kept) out.emplace_back(std::move(e));
    return out;
  }
  // Not a ZIP archive, or nothing on the ZIP road: the streaming road, for whole archives only.
  if (source.prefix || !archive_kind(source.path)) return out;
  ArchiveListing listing = cached_archive_listing(source.path);
  for (const auto& name : *listing) out.emplace_back(PageArchiveEntry{name});
  return out;
}

std::vector<PageEntry> list_folder_pages(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> kept;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !is_image_name(name)) continue;
    kept.emplace_back(std::move(name), it->path());
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return name_less(a.first, b.first); });
  std::vector<PageEntry> out;
  for (auto& [name, path] : kept) out.emplace_back(PageFile{std::move(path)});
  return out;
}

std::optional<PageBytes> read_archive_entry(const fs::path& archive, const std::string& name) {
  ArchiveListing listing = cached_archive_listing(archive);
  auto it = std::find(listing->begin(), listing->end(), name);
  auto position = static_cast<std::size_t>(it - listing->begin());
  if (it != listing->end() && position >= kFirstExtractedPosition) {
    if (auto bytes = read_extracted_page(archive, position, name)) return PageBytes{page_name(name), std::move(*bytes)};
    if (auto folder = ensure_extracted(archive, *listing))
      if (auto bytes = read_regular_file(*folder / image_cache_key(position, name), kMaxEntryBytes))
        return PageBytes{page_name(name), std::move(*bytes)};
  }
  auto bytes = stream_archive_entry(archive, name);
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
    if (is_valid_utf8(file) && file.size() >= 11 && file.starts_with("!0000_cover")) return takes_loose;
    if (name.find('/') != std::string_view::npos) return takes_loose;
    return name.starts_with(*prefix);
  }
  if (name.size() > prefix->size() && name.starts_with(*prefix) && name[prefix->size()] == '/') return true;
  return takes_loose && name.find('/') == std::string_view::npos;
}

std::vector<PageEntry> list_page_entries(const ChapterSource& source) {
  if (source.kind == ChapterKind::Archive) return list_archive_pages(source);
  return list_folder_pages(source.path);
}

std::optional<PageBytes> read_page(const ChapterSource& source, const PageEntry& entry) {
  if (const auto* file = std::get_if<PageFile>(&entry)) {
    auto bytes = read_regular_file(file->path, kMaxEntryBytes);
    if (!bytes) return std::nullopt;
    std::string whole = file->path.string();
    return PageBytes{is_valid_utf8(whole) ? page_name(whole) : "page", std::move(*bytes)};
  }
  if (const auto* zip = std::get_if<PageZipEntry>(&entry)) {
    auto bytes = read_zip_page(source.path, zip->index, zip->name);
    if (!bytes) return std::nullopt;
    return PageBytes{page_name(zip->name), std::move(*bytes)};
  }
  return read_archive_entry(source.path, std::get<PageArchiveEntry>(entry).name);
}

std::optional<ChapterPage> chapter_page(const ChapterSource& source, std::uint64_t page_index) {
  auto pages = list_page_entries(source);
  if (pages.empty()) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(page_index, pages.size() - 1));
  auto page = read_page(source, pages[at]);
  if (!page) return std::nullopt;
  return ChapterPage{std::move(*page), pages.size()};
}

}  // namespace pln
