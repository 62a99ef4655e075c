#include "share/receiving.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/unpack.hpp"
#include "core/ascii.hpp"
#include "core/clock.hpp"
#include "core/path_within.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "library/library_guard.hpp"
#include "library/names.hpp"
#include "library/placement.hpp"
#include "platform/held_folder.hpp"
#include "platform/new_file.hpp"
#include "platform/read_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUploadBuffer = 256 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Bidirectional embeddings, overrides and isolates count as controls: "x\u202Ezbc.cbz" would show as
// "xcbz.cbz" and hide what the file is.
bool reserved(char32_t c) {
  return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|' ||
         c <= 0x1f || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::string_view trim_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

std::size_t character_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); ++n) {
    std::size_t length = 1;
    next_code_point(s.substr(at), length);
    at += std::max<std::size_t>(length, 1);
  }
  return n;
}

// The first folder of the roots whose name has the slug, in listing order; none when no root holds one.
std::optional<fs::path> series_folder(const std::vector<std::string>& roots, const std::string& slug) {
  for (const auto& root : roots) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (!it->is_directory(kind)) continue;
      auto name = utf8_file_name(it->path());
      if (name && slugify(*name) == slug) return it->path();
    }
  }
  return std::nullopt;
}

// The archive's kind by its first bytes: a received file's name is a temporary's, and a ".cbz" may be a RAR.
std::optional<ArchiveKind> archive_kind_of(int fd) {
  std::string head;
  if (!read_exact_at(fd, 0, 6, head)) return std::nullopt;
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return ArchiveKind::Zip;
  if (head.starts_with("Rar!\x1a\x07")) return ArchiveKind::Rar;
  if (head == std::string_view("7z\xbc\xaf\x27\x1c", 6)) return ArchiveKind::SevenZip;
  return std::nullopt;
}

// A sender's name with what would mislead where it is shown replaced by "_": control characters (a line
// break in a file name) and the marks that turn text around (U+202E shows "gnp.exe" as "exe.png").
std::string shown_safely(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const auto next = [&](std::size_t k) { return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0; };
    std::size_t width = 0;
    if (c < 0x20 || c == 0x7f)
      width = 1;
    else if (c == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f)
      width = 2;  // C1 controls
    else if (c == 0xe2 && next(1) == 0x80 &&
             (next(2) == 0x8e || next(2) == 0x8f || (next(2) >= 0xaa && next(2) <= 0xae)))
      width = 3;  // U+200E, U+200F, U+202A–U+202E
    else if (c == 0xe2 && next(1) == 0x81 && next(2) >= 0xa6 && next(2) <= 0xa9)
      width = 3;  // U+2066–U+2069
    if (width) {
      out += '_';
      i += width - 1;
    } else {
      out += name[i];
    }
  }
  return out;
}

// The page an entry becomes: its last name component, when that is an image or ComicInfo.xml and no
// dotfile, shown safely; none for every other entry.
std::optional<std::string> page_of_entry(const std::vector<std::string>& components) {
  if (components.empty() || !is_valid_utf8(components.back())) return std::nullopt;
  const std::string& name = components.back();
  if (name.starts_with('.') || (!is_image_name(name) && !ascii_iequals(name, "comicinfo.xml"))) return std::nullopt;
  return shown_safely(name);
}

// Writes the entry's data into the new file, counting it against the unpack's limits.
Status write_page(EntryReader& reader, const NewFile& file, const std::string& page, const UnpackLimits& limits,
                  std::uint64_t& total) {
  std::uint64_t size = 0;
  std::optional<std::string> failed;
  const bool read = reader.read_to([&](std::string_view piece) {
    size += piece.size();
    total += piece.size();
    if (size > limits.max_entry_bytes || total > limits.max_total_bytes) {
      failed = "The chapter unpacks to more than its limit allows.";
      return false;
    }
    if (auto written = file.write(piece); !written) {
      failed = written.error();
      return false;
    }
    return true;
  });
  if (failed) return fail(*failed);
  if (!read) return fail("The page " + page + " of the chapter can't be read.");
  TRY(file.set_mode(fs::perms(0644)));
  return file.sync();
}

// The entry `destination` names, its folder held open from here to the last write: the deepest folder on
// its way that exists now, checked to lie in the library (a root itself included), and below it the folders
// still missing, made without following links. A folder swapped for a link after this takes nothing.
Result<HeldEntry> hold_destination(const std::vector<std::string>& roots, const fs::path& destination) {
  const std::string refusal = "Refusing to write outside your library: " + path_text(destination);
  fs::path folder = destination.parent_path();
  std::error_code ec;
  while (folder.has_relative_path() && !fs::exists(fs::symlink_status(folder, ec))) folder = folder.parent_path();
  const auto real = canonical_or_none(folder);
  const auto library = canonical_roots(roots);
  if (!real || std::none_of(library.begin(), library.end(),
                            [&](const fs::path& root) { return path_below(*real, root).has_value(); }))
    return fail(refusal);
  const HeldFolder held = TRY(HeldFolder::open(*real, folder));
  return held.entry(destination, true);
}

}  // namespace

std::optional<std::string> sanitize_share_name(std::string_view text) {
  std::string out;
  std::string valid = lossy_utf8(text);
  for (std::size_t at = 0; at < valid.size();) {
    std::size_t length = 1;
    const char32_t c = next_code_point(std::string_view(valid).substr(at), length);
    length = std::max<std::size_t>(length, 1);
    if (reserved(c))
      out += '_';
    else
      out.append(valid, at, length);
    at += length;
  }
  std::string_view s = trim_unicode_space(trim_dots(trim_unicode_space(out)));
  if (s.empty()) return std::nullopt;
  if (character_count(s) <= kShareNameCharacters && s.size() <= kShareNameBytes) return std::string(s);
  // Cut the stem, keep a short extension: "….cbz" must stay a CBZ.
  std::string_view stem = s, ext;
  if (auto dot = s.rfind('.'); dot != std::string_view::npos && dot > 0 && s.size() - dot <= 10) {
    stem = s.substr(0, dot);
    ext = s.substr(dot);
  }
  const std::size_t ext_chars = character_count(ext);
  std::string_view cut = first_characters(stem, kShareNameCharacters - ext_chars);
  cut = first_bytes_whole(cut, kShareNameBytes - ext.size());
  std::string name = std::string(trim_unicode_space(cut)) + std::string(ext);
  if (trim_dots(name).empty()) return std::nullopt;
  return name;
}

std::optional<fs::path> received_item_path(const std::vector<std::string>& roots, const OfferItem& item) {
  auto series = sanitize_share_name(item.series);
  auto name = sanitize_share_name(item.name);
  if (!series || !name) return std::nullopt;
  const std::string ext = lowercase_extension(*name);
  const bool volume = item.kind == "volume";
  if ((!volume && item.kind != "chapter") || roots.empty() ||
      !(volume ? is_volume_file_extension(ext) : is_chapter_file_extension(ext)))
    return std::nullopt;
  fs::path folder = series_folder(roots, slugify(*series)).value_or(fs::path(roots.front()) / *series);
  const fs::path destination = volume ? arriving_volume_folder(folder, ext, item.layout == VolumeLayout::Root) / *name
                                      : arriving_chapter_place(folder, *name).path;
  // A series folder or volumes folder that is a link leading out of the library takes nothing.
  if (!resolves_inside_library(canonical_roots(roots), destination)) return std::nullopt;
  return destination;
}

Result<Received> receive_upload(HttpRequest& req, const TempLedger& temps, const std::vector<std::string>& roots,
                                const fs::path& destination, std::uint64_t offered,
                                const std::function<std::optional<std::string>(std::uint64_t)>& progress) {
  const HeldEntry target = TRY(hold_destination(roots, destination));
  TempFile part = TRY(TempFile::beside(temps, target));
  const NewFile& file = part.file();
  std::vector<char> buffer(kUploadBuffer);
  std::uint64_t total = 0;
  auto last_report = system_clock().steady();
  for (;;) {
    auto n = TRY(req.read_body_part(buffer));
    if (n == 0) break;
    total += n;
    if (total > offered) return fail("more data than offered");
    TRY(file.write(std::string_view(buffer.data(), n)));
    if (const auto now = system_clock().steady(); now - last_report >= kProgressEvery) {
      last_report = now;
      if (auto stop = progress(total)) return fail(*stop);
    }
  }
  if (total != offered) return fail("got " + std::to_string(total) + " of " + std::to_string(offered) + " bytes");
  if (!is_chapter_file_extension(lowercase_extension(destination))) {
    // A chapter folder's place: the pages are unpacked from the archive, which goes once they are placed.
    TRY(part.finish(WriteMode::Cache));
    return unpack_received_chapter(temps, open_file_path(file.descriptor()), target);
  }
  TRY(part.finish(WriteMode::Durable, fs::perms(0644)));
  if (auto placed = part.place(WriteMode::Durable, Placement::NoReplace); !placed) {
    // Something appeared at the destination meanwhile: it stays as it is.
    if (target.facts()) return Received::Skipped;
    return fail(placed.error());
  }
  return Received::Placed;
}

Result<Received> unpack_received_chapter(const TempLedger& temps, const fs::path& archive,
                                         const fs::path& destination) {
  const HeldFolder folder = TRY(HeldFolder::open_resolved(destination.parent_path()));
  return unpack_received_chapter(temps, archive, TRY(folder.entry(destination)));
}

Result<Received> unpack_received_chapter(const TempLedger& temps, const fs::path& archive,
                                         const HeldEntry& destination) {
  auto file = ReadableFile::open(archive);
  const auto kind = file ? archive_kind_of(file->descriptor()) : std::nullopt;
  auto reader = kind ? open_entry_reader(open_file_path(file->descriptor()), *kind) : nullptr;
  if (!reader) return fail("The chapter isn't an archive of pages this program reads.");
  TempFolder folder = TRY(TempFolder::beside(temps, destination));
  const UnpackLimits limits;
  std::set<std::string> pages;
  std::uint64_t entries = 0, total = 0, images = 0;
  EntryHeader h;
  for (;;) {
    const WalkStep step = reader->next(h);
    if (step == WalkStep::End) break;
    if (step == WalkStep::Error) return fail("The chapter's archive is damaged.");
    if (++entries > limits.max_entries) return fail("The chapter's archive holds too many entries.");
    const auto components = entry_components_inside(h.name);
    if (!components) return fail("The chapter's archive holds an entry outside its folder: " + lossy_utf8(h.name));
    const auto page = h.folder || h.link ? std::nullopt : page_of_entry(*components);
    if (!page) {
      if (!reader->skip()) return fail("The chapter's archive is damaged.");
      continue;
    }
    if (!h.regular || (h.size && *h.size > limits.max_entry_bytes))
      return fail("The page " + *page + " of the chapter can't be read.");
    // Pages of sub-folders come out side by side: two of one name can't both be kept as they were.
    if (!pages.insert(*page).second) return fail("The chapter holds two pages named " + *page + ".");
    auto made = NewFile::create_in(folder.descriptor(), folder.path() / *page);
    if (!made) return fail(made.error());
    TRY(write_page(*reader, *made, *page, limits, total));
    if (is_image_name(*page)) ++images;
  }
  // ComicInfo.xml alone is no chapter.
  if (images == 0) return fail("The chapter holds no pages.");
  if (auto placed = folder.place(); !placed) {
    // Something appeared at the destination meanwhile: it stays as it is.
    if (destination.facts()) return Received::Skipped;
    return fail(placed.error());
  }
  return Received::Placed;
}

}  // namespace pln
