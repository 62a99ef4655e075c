#include "archive/unpack.hpp"

#include <fmt/format.h>
#include <fstream>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The entry's place below the folder, or none when its name could reach outside it: an absolute name,
// a ".." component, a backslash (a separator elsewhere) or a NUL.
std::optional<fs::path> safe_relative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    start = end + 1;
  }
  return out;
}

Status write_entry(const fs::path& target, const std::string& bytes, bool executable) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(fmt::format("Could not create the folder for {}.", target.filename().string()));
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return fail(fmt::format("Could not write {}.", target.filename().string()));
  }
  using P = fs::perms;
  P mode = P::owner_read | P::owner_write | P::group_read | P::others_read;
  if (executable) mode |= P::owner_exec | P::group_exec | P::others_exec;
  fs::permissions(target, mode, ec);
  if (ec) return fail(fmt::format("Could not write {}.", target.filename().string()));
  return {};
}

Status unpack_into(EntryReader& reader, const fs::path& dest, const UnpackLimits& limits) {
  std::uint64_t entries = 0, total = 0;
  EntryHeader h;
  for (;;) {
    switch (reader.next(h)) {
      case WalkStep::End: return {};
      case WalkStep::Error: return fail("The archive is damaged.");
      case WalkStep::Entry: break;
    }
    if (++entries > limits.max_entries) return fail("The archive holds too many entries.");
    auto rel = safe_relative(h.name);
    if (!rel) return fail(fmt::format("The archive holds an entry outside its folder: {}", h.name));
    if (h.folder) {
      std::error_code ec;
      if (!rel->empty()) fs::create_directories(dest / *rel, ec);
      if (ec) return fail(fmt::format("Could not create the folder {}.", h.name));
      if (!reader.skip()) return fail("The archive is damaged.");
      continue;
    }
    if (!h.readable || rel->empty())
      return fail(fmt::format("The archive holds an entry that cannot be unpacked: {}", h.name));
    auto bytes = reader.read();
    if (!bytes) return fail("The archive is damaged.");
    total += bytes->size();
    if (total > limits.max_total_bytes) return fail("The archive unpacks to more than its limit allows.");
    TRY(write_entry(dest / *rel, *bytes, h.executable));
  }
}

}  // namespace

Status unpack_archive(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits) {
  auto kind = archive_kind(archive);
  if (!kind) return fail("The file is not an archive this program reads.");
  auto reader = open_entry_reader(archive, *kind);
  if (!reader) return fail("The archive cannot be opened.");
  std::error_code ec;
  if (!fs::create_directory(dest, ec)) return fail("The folder to unpack into already exists or cannot be made.");
  Status done = unpack_into(*reader, dest, limits);
  if (!done) fs::remove_all(dest, ec);
  return done;
}

}  // namespace pln
