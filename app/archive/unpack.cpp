/*
 * Unpacks an archive into a folder that it creates itself, and removes that folder again if any
 * step fails. unpack_archive finds the kind of archive, opens a reader and hands both reader and
 * folder to Unpacker, whose run takes the entries one by one in archive order. Each name is split
 * into components and checked before the disk is touched, then the entry becomes a folder, a link
 * or a file. The running byte total and the set of links made so far carry over from entry to
 * entry, so later entries are judged by what earlier ones did.
 */
#include "archive/unpack.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "platform/new_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

fs::path joined(const std::vector<std::string>& parts) {
  fs::path out;
  for (const auto& p : parts) out /= p;
  return out;
}

class Unpacker {
 public:
  Unpacker(EntryReader& reader, const fs::path& dest, const UnpackLimits& limits)
      : reader_(reader), dest_(dest), limits_(limits) {}

  Status run() {
    std::uint64_t entries = 0;
    EntryHeader h;
    for (;;) {
      switch (reader_.next(h)) {
        case WalkStep::End: return {};
        case WalkStep::Error: return fail("The archive is damaged.");
        case WalkStep::Entry: break;
      }
      // Counts folders and links too, not just files.
      if (++entries > limits_.max_entries) return fail("The archive holds too many entries.");
      auto rel = entry_components_inside(h.name);
      // Tested before the kind of entry is looked at, so the rule holds for folders, links and
      // files alike.
      if (!rel || through_link(*rel)) return outside(h.name);
      if (h.folder) {
        std::error_code ec;
        // A name such as "./" has no components left and means the destination itself, which
        // already exists.
        if (!rel->empty()) fs::create_directories(dest_ / joined(*rel), ec);
        if (ec) return fail(fmt::format("Could not create the folder {}.", h.name));
        if (!reader_.skip()) return fail("The archive is damaged.");
        continue;
      }
      // A file or link needs a name of its own; the destination folder cannot be replaced by one.
      if (rel->empty()) return unusable(h.name);
      if (h.link) {
        TRY(make_link(*rel, *h.link, h.name));
        continue;
      }
      // The declared size can be absent, and then the cap is enforced while the data is written.
      // When present, it refuses a big entry before any of its data is read.
      if (!h.regular || (h.size && *h.size > limits_.max_entry_bytes)) return unusable(h.name);
      TRY(write_file(*rel, h));
    }
  }

 private:
  static Status outside(std::string_view name) {
    return fail(fmt::format("The archive holds an entry outside its folder: {}", name));
  }
  static Status unusable(std::string_view name) {
    return fail(fmt::format("The archive holds an entry that cannot be unpacked: {}", name));
  }

  // Whether a folder on the way to the entry is a link this unpack made: nothing goes in through a link.
  bool through_link(const std::vector<std::string>& rel) const {
    std::vector<std::string> prefix;
    // Stops before the last component, which is the entry itself. Writing i + 1 < size also copes
    // with an empty list, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < rel.size(); ++i) {
      prefix.push_back(rel[i]);
      if (links_.count(joined(prefix))) return true;
    }
    return false;
  }

  Status make_link(const std::vector<std::string>& rel, std::string_view target, std::string_view name) {
    // A link nobody asked for gets the same message as one that leads out. The length 2 keeps the
    // NUL in the set of refused characters.
    if (!limits_.inner_links || target.empty() || target.front() == '/' ||
        target.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
      return outside(name);
    // Resolved from the link's folder, component by component: it must stay inside and pass no other link.
    std::vector<std::string> at(rel.begin(), rel.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
      std::size_t end = target.find('/', start);
      if (end == std::string_view::npos) end = target.size();
      std::string_view part = target.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      // Checked before each step: once the path so far is a link, ".." would be taken from where
      // that link points, and dropping the last component would no longer describe it.
      if (links_.count(joined(at))) return outside(name);
      if (part == "..") {
        if (at.empty()) return outside(name);
        at.pop_back();
      } else {
        at.emplace_back(part);
      }
    }
    const fs::path link = dest_ / joined(rel);
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    // Uses symlink_status, which looks at the link itself and not at its target, so an earlier
    // link of this name is replaced too.
    if (fs::is_symlink(fs::symlink_status(link, ec)) || fs::is_regular_file(fs::symlink_status(link, ec)))
      fs::remove(link, ec);
    fs::create_symlink(std::string(target), link, ec);
    if (ec) return fail(fmt::format("Could not make the link {}.", name));
    // Stored relative to the destination and built by joined, the same form that the lookups use.
    links_.insert(joined(rel));
    return {};
  }

  Status write_file(const std::vector<std::string>& rel, const EntryHeader& h) {
    const fs::path target = dest_ / joined(rel);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(fmt::format("Could not create the folder for {}.", target.filename().string()));
    // A later entry of the same name replaces the earlier one, never through a link left in its place.
    const auto st = fs::symlink_status(target, ec);
    if (fs::is_regular_file(st) || fs::is_symlink(st)) {
      fs::remove(target, ec);
      // The name is about to become a plain file, so it must no longer count as a link.
      links_.erase(joined(rel));
    }
    auto file = NewFile::create(target);
    if (!file) return fail(fmt::format("Could not write {}.", target.filename().string()));
    std::uint64_t size = 0;
    bool too_big = false, write_failed = false;
    const bool read = reader_.read_to([&](std::string_view piece) {
      // Counts the bytes that really come out, whatever the header declared, and tests before
      // writing, so the piece that crosses a limit is not written. Landing exactly on a limit is
      // allowed.
      size += piece.size();
      total_ += piece.size();
      if (size > limits_.max_entry_bytes || total_ > limits_.max_total_bytes) {
        too_big = true;
        return false;
      }
      if (!file->write(piece)) {
        write_failed = true;
        return false;
      }
      return true;
    });
    // The callback also ends the read by returning false, so its two flags must be looked at
    // before a failed read is called damage.
    if (too_big) return fail("The archive unpacks to more than its limit allows.");
    if (write_failed) return fail(fmt::format("Could not write {}.", target.filename().string()));
    if (!read) return fail("The archive is damaged.");
    using P = fs::perms;
    // Gives 0644, or 0755 for an executable; other permission bits of the archive are not carried
    // over.
    P mode = P::owner_read | P::owner_write | P::group_read | P::others_read;
    if (h.executable) mode |= P::owner_exec | P::group_exec | P::others_exec;
    if (!file->set_mode(mode)) return fail(fmt::format("Could not write {}.", target.filename().string()));
    return {};
  }

  EntryReader& reader_;
  fs::path dest_;
  // A reference, so the limits must outlive the Unpacker; unpack_archive uses it as a temporary
  // within one call.
  const UnpackLimits& limits_;
  // Adds up over all files, and bytes of a file that a later entry replaces stay counted.
  std::uint64_t total_ = 0;
  std::set<fs::path> links_;
};

}  // namespace

// Splits a name at "/" and drops empty and "." parts, so "./top.txt" gives one component and
// "app/" gives "app". Any ".." refuses the whole name, even where the path would stay inside, as
// in "a/../b". An empty list is a valid answer and means the folder itself; nullopt means refused.
std::optional<std::vector<std::string>> entry_components_inside(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  // When the last part is reached, end is the length of the name and start moves one past it,
  // which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

Status unpack_archive(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits) {
  auto kind = file_archive_kind(archive);
  if (!kind) return fail("The file is not an archive this program reads.");
  auto reader = open_entry_reader(archive, *kind);
  if (!reader) return fail("The archive cannot be opened.");
  std::error_code ec;
  // Makes one level only, so the parent must exist. It returns false without an error for a folder
  // that is already there, and returning here keeps the removal below away from folders this call
  // did not make.
  if (!fs::create_directory(dest, ec)) return fail("The folder to unpack into already exists or cannot be made.");
  Status done = Unpacker(*reader, dest, limits).run();
  // An error while removing is dropped; the caller gets the reason why unpacking failed.
  if (!done) fs::remove_all(dest, ec);
  return done;
}

}  // namespace pln
