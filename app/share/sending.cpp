/*
 * Lists what a series has to send and turns a pick from that list into single files. The listing
 * takes the volume files first, then the chapters not already among them. The preparation looks at
 * the disk again for each picked item, and for a chapter folder it lays out a CBZ from the
 * folder's sorted pages, which is either kept as a layout to stream or written into one staging
 * folder shared by the whole send. The first item that fails ends the preparation and takes that
 * staging folder with it.
 */
#include "share/sending.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "archive/image_name.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "library/chapters.hpp"
#include "library/folder_list.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "platform/durable_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/text_case.hpp"
#include "share/context.hpp"
#include "share/offers.hpp"
#include "share/receiving.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::uint64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Cuts the last extension alone: "Vol. 1.cbz" gives "Vol. 1". A name whose last dot comes first,
// such as ".cbz", stays whole, since cutting it would leave an empty label.
std::string label_of(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The direct entries' sizes, every entry counted; a sub-folder's contents are not.
std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t sum = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A code of its own: an entry whose type can't be read is passed over, while an error in ec
    // would end the loop and drop the entries after it.
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) sum += file_size_or_zero(it->path());
  }
  return sum;
}

// Pages and ComicInfo.xml of a folder, no dotfiles, in lower-cased byte order (stable).
Result<std::vector<std::string>> pages_of(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> kept;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    auto name = utf8_file_name(it->path());
    if (!name || name->starts_with('.')) continue;
    if (!is_image_name(*name) && !ascii_iequals(*name, "comicinfo.xml")) continue;
    kept.emplace_back(unicode_lowercase(*name), *name);
  }
  // Bytes are compared, not numbers, so "10.jpg" comes before "2.jpg". "A.jpg" and "a.jpg" have
  // equal keys and keep the order in which the folder gave them.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (auto& [key, name] : kept) names.push_back(std::move(name));
  return names;
}

}  // namespace

std::vector<SendItem> share_series_items(const fs::path& series, const std::string& title) {
  std::vector<SendItem> out;
  std::vector<fs::path> volumes;
  if (auto folder = find_volumes_dir(series)) {
    for (const auto& file : list_dir_sorted(*folder)) {
      volumes.push_back(file);
      const std::string name = utf8_file_name(file).value_or("");
      out.push_back(
          SendItem{lossy_utf8(file.string()), title, "volume", name, label_of(name), file_size_or_zero(file)});
    }
  }
  for (const auto& chapter : analyze_series(series, false)) {
    if (chapter.prefix || chapter.kind == ChapterKind::Loose) continue;
    // A file already listed as a volume would otherwise be offered a second time as a chapter.
    if (std::find(volumes.begin(), volumes.end(), chapter.path) != volumes.end()) continue;
    const std::string base = utf8_file_name(chapter.path).value_or("");
    const bool folder = chapter.kind == ChapterKind::Folder;
    // A folder "Ch 5" is offered as "Ch 5.cbz", the file it will become. The sum of its files is
    // an estimate, which prepare_send_items replaces with the archive's size.
    out.push_back(SendItem{lossy_utf8(chapter.path.string()), title, "chapter", folder ? base + ".cbz" : base,
                           chapter.label, folder ? folder_size(chapter.path) : file_size_or_zero(chapter.path)});
  }
  return out;
}

Result<PreparedSend> prepare_send_items(const std::string& transfer_id, const std::vector<SendItem>& items,
                                        ChapterFolders folders) {
  PreparedSend prepared;
  // Errors inside the loop return through here, so archives packed for earlier items don't outlive
  // a failed send. Without a staging folder there is nothing to remove.
  auto failed = [&](std::string sentence) -> Result<PreparedSend> {
    if (prepared.staging) (void)remove_tree(*prepared.staging);
    return fail(std::move(sentence));
  };
  for (const auto& picked : items) {
    SendItem item = picked;
    std::error_code ec;
    const fs::path path = fs::u8path(item.path);
    std::optional<FolderZip> streamed;
    if (fs::is_directory(path, ec)) {
      const auto base = utf8_file_name(path);
      const std::string name = (base ? sanitize_share_name(*base) : std::nullopt).value_or("chapter");
      auto unreadable = [&](const std::string& why) {
        logger("app_lib::share")->warn("Pagelin Share: packing {} failed: {}", path.string(), why);
        return failed("Couldn't read the pages of \u201c" + name + "\u201d. Re-scan the series, then send it again.");
      };
      auto pages = pages_of(path);
      if (!pages) return unreadable(pages.error());
      auto zip = lay_out_folder_zip(path, *pages);
      if (!zip) return unreadable(zip.error());
      item.name = name + ".cbz";
      if (folders == ChapterFolders::Streamed) {
        item.size = zip->layout.size;
        streamed = std::move(*zip);
      } else {
        if (!prepared.staging) {
          auto staging = make_private_folder("pagelin-share", transfer_id);
          if (!staging) return failed(staging.error());
          prepared.staging = *staging;
        }
        // The number of items done so far keeps equal names apart: two folders called "Ch 1",
        // picked first and third, become "0-Ch 1.cbz" and "2-Ch 1.cbz".
        const fs::path target = *prepared.staging / (std::to_string(prepared.items.size()) + "-" + item.name);
        if (auto packed = write_folder_zip(*zip, target); !packed) return unreadable(packed.error());
        item.path = target.string();
      }
    } else if (!fs::is_regular_file(path, ec)) {
      const std::string shown = path.has_filename() ? lossy_utf8(path.filename().string()) : item.name;
      return failed("\u201c" + shown + "\u201d is no longer on disk. Re-scan the series, then pick it again.");
    }
    auto name = sanitize_share_name(item.name);
    if (!name) return failed("Bad file name: " + item.name);
    item.name = *name;
    // A streamed item keeps the size from its layout, because its path is still the folder's. A
    // staged one is measured at its new path, the packed archive.
    if (!streamed) item.size = file_size_or_zero(fs::u8path(item.path));
    prepared.items.push_back(std::move(item));
    // Pushed for plain files too, as an empty entry, so that folders[i] belongs to items[i].
    prepared.folders.push_back(std::move(streamed));
  }
  return prepared;
}

}  // namespace pln
