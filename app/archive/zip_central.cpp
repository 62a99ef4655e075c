/*
 * Finds a ZIP file's central directory by searching backwards from the end of the file, then walks
 * its records into a vector. ZIP64 values replace the 32-bit ones where those are saturated, first
 * for the directory's own place and size, then for each entry's sizes and offset.
 */
#include "archive/zip_central.hpp"

#include <algorithm>
#include <cerrno>

#include "core/bytes.hpp"

namespace pln {

std::optional<std::vector<ZipCentralRecord>> read_central_directory(int fd, std::uint64_t size) {
  std::string tail;
  // Room for the longest archive comment, the 22-byte end record and the 20-byte ZIP64 locator
  // before it, so at most 65577 bytes are read.
  const std::uint64_t tail_len = std::min<std::uint64_t>(size, 65535 + 22 + 20);
  if (tail_len < 22 || !read_exact_at(fd, size - tail_len, tail_len, tail)) return std::nullopt;
  std::size_t eocd = tail.size() - 22 + 1;
  while (eocd-- > 0)
    if (read_le(tail, eocd, 4) == 0x06054b50) break;
  // The loop's last test still decrements, so a search without a hit leaves eocd wrapped round to
  // the maximum.
  if (eocd == static_cast<std::size_t>(-1)) return std::nullopt;
  std::uint64_t cd_size = read_le(tail, eocd + 12, 4), cd_offset = read_le(tail, eocd + 16, 4);
  if ((cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) && eocd >= 20 && read_le(tail, eocd - 20, 4) == 0x07064b50) {
    std::string z64;
    if (!read_exact_at(fd, read_le(tail, eocd - 20 + 8, 8), 56, z64) || read_le(z64, 0, 4) != 0x06064b50)
      return std::nullopt;
    cd_size = read_le(z64, 40, 8);
    cd_offset = read_le(z64, 48, 8);
  }
  std::string cd;
  // Testing the offset first keeps size - cd_offset from wrapping below zero.
  if (cd_offset > size || cd_size > size - cd_offset || !read_exact_at(fd, cd_offset, cd_size, cd)) return std::nullopt;
  std::vector<ZipCentralRecord> out;
  for (std::size_t at = 0; at + 46 <= cd.size() && read_le(cd, at, 4) == 0x02014b50;) {
    const std::size_t name_len = read_le(cd, at + 28, 2), extra_len = read_le(cd, at + 30, 2),
                      comment_len = read_le(cd, at + 32, 2);
    // The comment is left out of this test, so a last record whose comment is cut short is still
    // kept.
    if (at + 46 + name_len + extra_len > cd.size()) break;
    ZipCentralRecord r;
    r.at = cd_offset + at;
    r.flags = static_cast<std::uint16_t>(read_le(cd, at + 8, 2));
    r.method = static_cast<std::uint16_t>(read_le(cd, at + 10, 2));
    r.crc = static_cast<std::uint32_t>(read_le(cd, at + 16, 4));
    r.comp_size = read_le(cd, at + 20, 4);
    r.size = read_le(cd, at + 24, 4);
    r.local_offset = read_le(cd, at + 42, 4);
    r.name.assign(cd, at + 46, name_len);
    r.extra.assign(cd, at + 46 + name_len, extra_len);
    // The ZIP64 field holds, in this order, each of the three that is 0xFFFFFFFF here.
    for (std::size_t e = at + 46 + name_len, end = e + extra_len; e + 4 <= end;) {
      const std::size_t id = read_le(cd, e, 2), len = read_le(cd, e + 2, 2);
      if (id == 0x0001) {
        std::size_t field = e + 4, stop = std::min(end, field + len);
        // If only local_offset is saturated, the first two are skipped and it takes the 8 bytes at
        // e + 4.
        for (std::uint64_t* v : {&r.size, &r.comp_size, &r.local_offset}) {
          if (*v != 0xFFFFFFFF) continue;
          if (field + 8 > stop) break;
          *v = read_le(cd, field, 8);
          field += 8;
        }
        break;
      }
      e += 4 + len;
    }
    out.push_back(std::move(r));
    at += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

}  // namespace pln
