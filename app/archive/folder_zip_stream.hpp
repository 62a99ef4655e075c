// Some files of a folder as a stored ZIP that is never written out: laid out once (each file read for
// its CRC-32), then read off in order while it is sent, or copied into a file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/zip_writer.hpp"
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

struct FolderZip {
  std::filesystem::path folder;
  std::vector<StoredZipEntry> entries;  // one per file, named as the file is
  StoredZipLayout layout;
};

// The archive of `names` (files directly in `folder`), in that order. Fails naming the file that can't
// be read.
Result<FolderZip> lay_out_folder_zip(const std::filesystem::path& folder, const std::vector<std::string>& names);

// The archive's bytes, each file read as its turn comes. A file that no longer reads as it was laid out
// (its size or its CRC-32) stops the archive before its last byte, so a receiver never gets a damaged
// copy that looks whole.
class FolderZipReader {
 public:
  explicit FolderZipReader(const FolderZip& zip) : zip_(&zip) {}
  // The next bytes into `into`: how many, 0 at the end, none on a failure.
  std::optional<std::size_t> read(std::span<char> into);
  // From the first byte again.
  void rewind();
  // The failure was a file that changed since the layout (or went away).
  bool changed() const { return changed_; }

 private:
  std::optional<std::size_t> read_file_part(std::size_t index, std::span<char> into);

  const FolderZip* zip_;
  std::size_t part_ = 0;  // 2i: entry i's head; 2i + 1: its data; 2n: the tail
  std::uint64_t at_ = 0;  // within the part
  UniqueFd file_;
  std::uint32_t crc_ = 0;
  bool changed_ = false;
};

// The archive into a new file at `target` (mode 0600; an existing one is refused), not synced: for copies
// that live no longer than a session.
Status write_folder_zip(const FolderZip& zip, const std::filesystem::path& target);

}  // namespace pln
