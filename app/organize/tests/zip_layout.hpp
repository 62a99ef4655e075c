// Reads back the central directory of a ZIP archive written here, field by field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pln::testing {

struct ZipRecord {
  std::string name;
  std::uint16_t flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressed = 0, size = 0, attributes = 0;
  std::uint16_t central_extra = 0, local_extra = 0;
  std::uint32_t offset = 0;
};

// Builds the number from the highest byte down, since ZIP fields are little-endian: bytes 34 12
// give 0x12, then 0x1234. at() throws std::out_of_range on a cut-off archive rather than reading
// past its end.
inline std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + std::size_t(i)));
  return v;
}

inline std::vector<ZipRecord> zip_records(const std::string& b) {
  // The last signature is taken because the end record closes the archive; without one the result
  // is empty.
  std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
  std::vector<ZipRecord> out;
  if (end == std::string::npos) return out;
  std::size_t at = le(b, end + 16, 4);
  const std::uint32_t count = le(b, end + 10, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    ZipRecord r;
    r.flags = std::uint16_t(le(b, at + 8, 2));
    r.method = std::uint16_t(le(b, at + 10, 2));
    r.time = std::uint16_t(le(b, at + 12, 2));
    r.date = std::uint16_t(le(b, at + 14, 2));
    r.crc = le(b, at + 16, 4);
    r.compressed = le(b, at + 20, 4);
    r.size = le(b, at + 24, 4);
    const std::uint32_t name_len = le(b, at + 28, 2);
    r.central_extra = std::uint16_t(le(b, at + 30, 2));
    const std::uint32_t comment = le(b, at + 32, 2);
    r.attributes = le(b, at + 38, 4);
    r.offset = le(b, at + 42, 4);
    r.name = b.substr(at + 46, name_len);
    // The local header keeps an extra length of its own, so it is read through the entry's offset.
    r.local_extra = std::uint16_t(le(b, r.offset + 28, 2));
    out.push_back(r);
    // A 5-byte name with no extra field or comment moves on 51 bytes.
    at += 46 + name_len + r.central_extra + comment;
  }
  return out;
}

}  // namespace pln::testing
