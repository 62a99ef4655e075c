/*
 * Turns files of one folder into a stored ZIP without holding it whole in memory.
 * lay_out_folder_zip reads each file once for its size and CRC-32 and has the ZIP's own bytes
 * computed from them; FolderZipReader later hands out those bytes and reads the files a second
 * time in between, checking that they still match. write_folder_zip drives that reader into a new
 * file. The FolderZip must outlive its reader, which keeps a pointer to it.
 */
#include "archive/folder_zip_stream.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "platform/new_file.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

Result<FolderZip> lay_out_folder_zip(const fs::path& folder, const std::vector<std::string>& names) {
  FolderZip out;
  out.folder = folder;
  std::string piece(kPiece, '\0');
  for (const auto& name : names) {
    auto file = ReadableFile::open(folder / name);
    if (!file) return fail("can't open " + name);
    StoredZipEntry e{name, 0, 0};
    // The size is what was really read, and it doubles as the offset of the next read.
    for (;;) {
      const std::int64_t n = read_some_at(file->descriptor(), piece.data(), piece.size(), e.size);
      if (n < 0) return fail("can't read " + name);
      if (n == 0) break;
      e.crc = libdeflate_crc32(e.crc, piece.data(), std::size_t(n));
      e.size += std::uint64_t(n);
    }
    out.entries.push_back(std::move(e));
  }
  out.layout = TRY(stored_zip_layout(out.entries));
  return out;
}

// A call gives bytes of one part at most, so a short count is normal. An empty `into` also returns
// 0, which would look like the end.
std::optional<std::size_t> FolderZipReader::read(std::span<char> into) {
  const auto& entries = zip_->entries;
  const auto& layout = zip_->layout;
  while (!into.empty()) {
    const std::size_t index = part_ / 2;
    if (part_ % 2 == 1) {
      // 0 means this file's data is done and part_ has moved on, so the loop continues with the
      // next head or the tail.
      if (auto n = read_file_part(index, into); !n || *n > 0) return n;
      continue;
    }
    const std::string& bytes = index < entries.size() ? layout.heads[index] : layout.tail;
    if (at_ < bytes.size()) {
      const std::size_t n = std::min<std::size_t>(into.size(), bytes.size() - at_);
      std::memcpy(into.data(), bytes.data() + at_, n);
      at_ += n;
      return n;
    }
    if (index == entries.size()) return 0;
    ++part_;
    at_ = 0;
  }
  return 0;
}

// Entry `index`'s data from where it stands; 0 once it has ended and matched its layout (the part has
// then moved on).
std::optional<std::size_t> FolderZipReader::read_file_part(std::size_t index, std::span<char> into) {
  const StoredZipEntry& e = zip_->entries[index];
  auto changed = [this]() -> std::optional<std::size_t> {
    changed_ = true;
    file_.reset();
    return std::nullopt;
  };
  if (!file_) {
    auto opened = ReadableFile::open(zip_->folder / e.name);
    if (!opened || opened->size() != e.size) return changed();
    file_ = std::move(*opened).into_descriptor();
    crc_ = 0;
  }
  if (at_ == e.size) {
    // One byte past the laid-out end tells a file that grew since.
    char past;
    const std::int64_t more = read_some_at(file_.get(), &past, 1, at_);
    if (more != 0 || crc_ != e.crc) return changed();
    file_.reset();
    ++part_;
    at_ = 0;
    return 0;
  }
  // Capped at the laid-out size, so a file that grew adds no bytes the layout didn't count.
  const std::size_t want = std::min<std::uint64_t>(into.size(), e.size - at_);
  const std::int64_t n = read_some_at(file_.get(), into.data(), want, at_);
  // A read error leaves changed_ as it is, which lets write_folder_zip tell it from a changed
  // file.
  if (n < 0) {
    file_.reset();
    return std::nullopt;
  }
  if (n == 0) return changed();  // ended early
  crc_ = libdeflate_crc32(crc_, into.data(), std::size_t(n));
  at_ += std::uint64_t(n);
  return std::size_t(n);
}

// crc_ needs no reset, since opening a file starts it from 0.
void FolderZipReader::rewind() {
  part_ = 0;
  at_ = 0;
  file_.reset();
  changed_ = false;
}

Status write_folder_zip(const FolderZip& zip, const fs::path& target) {
  auto out = TRY(NewFile::create(target));
  FolderZipReader reader(zip);
  std::string piece(kPiece, '\0');
  for (;;) {
    auto n = reader.read(piece);
    if (!n) return fail(reader.changed() ? "a page changed while it was packed" : last_os_error_text());
    if (*n == 0) return {};
    TRY(out.write(std::string_view(piece.data(), *n)));
  }
}

}  // namespace pln
