/*
 * Finds what a folder holds for the optimiser and works out the names and places of its results. A
 * single recursive walk serves the three collectors, which differ in the entries they pick and in
 * whether an unreadable folder is an error. The remaining functions are small path rules: keys for
 * units, a component-wise order, and output folders placed beside or inside the source. Reading a
 * loose page checks its size before any memory is taken for it.
 */
#include "optimize/sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "archive/image_name.hpp"
#include "core/ascii.hpp"
#include "core/path_within.hpp"
#include "core/utf8.hpp"
#include "library/names.hpp"
#include "platform/file_facts.hpp"
#include "platform/os_error.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Called with every non-folder entry; a folder that cannot be listed ends the walk with the system's
// text unless `lenient`, where it contributes nothing.
using EntryVisitor = std::function<void(const fs::directory_entry&)>;

// State of one walk, shared by the whole recursion. The visitor is held by reference, so a Walk
// must not outlive the call that made it.
struct Walk {
  const EntryVisitor& visit;
  bool lenient;
  // Folders entered, by device and inode: a link back up the tree is entered once.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;

  Status folder(const fs::path& dir) {
    // The root is recorded too, so a link back to it is skipped. A folder whose facts cannot be
    // read is still tried, and its listing then decides.
    if (auto facts = file_facts(dir, true); facts && !seen.emplace(facts->device, facts->inode).second) return {};
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return lenient ? Status{} : fail(os_error_text(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return lenient ? Status{} : fail(os_error_text(ec));
      const fs::directory_entry& entry = *it;
      std::error_code type_ec;
      // Links are followed, so a linked folder is entered. An entry whose type cannot be read is
      // passed over, even in a strict walk.
      if (entry.is_directory(type_ec)) {
        // Tested on subfolders but not on the root, so a walk started at an output folder does
        // list it.
        if (is_tool_output_dir(file_name_bytes(entry.path()))) continue;
        TRY(folder(entry.path()));
      } else if (!type_ec) {
        visit(entry);
      }
    }
    // A failed step can leave the iterator equal to the end, where the check inside the loop is
    // not reached; without this one a partial listing would pass for a full one.
    if (ec) return lenient ? Status{} : fail(os_error_text(ec));
    return {};
  }
};

Status walk(const fs::path& root, bool lenient, const EntryVisitor& visit) {
  Walk w{visit, lenient, {}};
  return w.folder(root);
}

}  // namespace

Result<PathList> collect_image_files(const fs::path& folder) {
  PathList out;
  TRY(walk(folder, false, [&](const fs::directory_entry& e) {
    std::error_code ec;
    if (e.is_regular_file(ec) && is_image_name(file_name_bytes(e.path()))) out.push_back(e.path());
  }));
  return out;
}

Result<PathList> collect_archives(const fs::path& folder) {
  PathList out;
  TRY(walk(folder, false, [&](const fs::directory_entry& e) {
    auto ext = lowercase_extension(e.path());
    // Judged by name alone; the contents are not opened here.
    if (ext == "cbz" || ext == "zip") out.push_back(e.path());
  }));
  return out;
}

std::vector<std::string> collect_other_volume_formats(const fs::path& folder) {
  // The set removes duplicates and sorts. The walk below is lenient and cannot fail, so its status
  // is dropped.
  std::set<std::string> found;
  (void)walk(folder, true, [&](const fs::directory_entry& e) {
    auto ext = lowercase_extension(e.path());
    if (ext != "cbr" && ext != "pdf" && ext != "epub") return;
    for (char& c : ext) c = ascii_upper(c);
    found.insert(ext);
  });
  return {found.begin(), found.end()};
}

fs::path relative_below(const fs::path& root, const fs::path& item) { return path_below(item, root).value_or(item); }

std::string unit_key(const fs::path& root, const fs::path& item, bool whole) {
  const fs::path rel = relative_below(root, item);
  if (whole) {
    std::string text = lossy_utf8(rel.generic_string());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
  // Below root "S", "S/Ch 1/a/p.png" has three parts and belongs to "Ch 1"; "S/p.png" has one and
  // gives ".".
  auto parts = std::distance(rel.begin(), rel.end());
  if (parts < 2) return ".";
  return lossy_utf8(rel.begin()->string());
}

// Keeps a folder's files together: as plain text "Ch 1 extra/p.png" sorts before "Ch 1/p.png",
// since a space is lower than "/", but by component "Ch 1" comes first.
bool path_components_less(const fs::path& a, const fs::path& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

void sort_by_components(PathList& paths) { std::stable_sort(paths.begin(), paths.end(), path_components_less); }

fs::path output_parent(const fs::path& source) {
  // A path ending in a separator has an empty filename, so the name is taken one level up;
  // otherwise "S/volumes cbz/" would not be recognised as a volumes folder.
  fs::path name = source.filename().empty() ? source.parent_path().filename() : source.filename();
  fs::path base = source.filename().empty() ? source.parent_path() : source;
  if (is_volumes_dir_name(name.native()) && base.has_parent_path()) return base.parent_path();
  return base;
}

std::string output_folder_name(bool archives, std::string_view format, bool grayscale) {
  return fmt::format("optimized {} ({}{})", archives ? "cbz" : "images", format, grayscale ? ", grayscale" : "");
}

// optimize_images guards exactly these folders, so a new format or name variant has to be added
// here as well.
PathList candidate_output_folders(const fs::path& source, bool archives) {
  const fs::path parent = output_parent(source);
  PathList out;
  for (bool gray : {false, true})
    for (const char* format : {"webp", "avif"}) out.push_back(parent / output_folder_name(archives, format, gray));
  return out;
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

fs::path with_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  out.replace_extension(extension.empty() ? fs::path() : fs::path("." + std::string(extension)));
  return out;
}

Result<std::string> read_loose_page(const fs::path& path, std::uint64_t cap) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(os_error_text(ec));
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > cap) return fail(fmt::format("{} is too large to be a page", path_text(path)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(last_os_error_text());
  std::string bytes(size, '\0');
  in.read(bytes.data(), std::streamsize(size));
  // Catches a file that shrank after its size was taken. An empty file passes and gives empty
  // bytes.
  if (in.gcount() != std::streamsize(size)) return fail(fmt::format("{} could not be read in full", path_text(path)));
  return bytes;
}

}  // namespace pln
