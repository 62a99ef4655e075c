// The EXIF orientation of a JPEG and the turn or flip that puts its pixels upright.
#include <cstring>

#include "image/image.hpp"

namespace pln {
namespace {

// Callers check the bounds first. Bytes 01 12 give 0x0112 when `le` is false and 0x1201 when it is
// true.
std::uint32_t read16(const unsigned char* p, bool le) { return le ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
std::uint32_t read32(const unsigned char* p, bool le) {
  return le ? read16(p, true) | read16(p + 2, true) << 16 : read16(p, false) << 16 | read16(p + 2, false);
}

// Tag 0x0112 of IFD0 in a TIFF block; 1 when absent or out of range.
int tiff_orientation(std::string_view tiff) {
  const auto* t = reinterpret_cast<const unsigned char*>(tiff.data());
  if (tiff.size() < 8) return 1;
  bool le;
  if (std::memcmp(t, "II*\0", 4) == 0) le = true;
  else if (std::memcmp(t, "MM\0*", 4) == 0) le = false;
  else return 1;
  // The offset counts from the start of the TIFF block. Held in 64 bits, so the additions below
  // cannot wrap past the size checks.
  const std::uint64_t ifd = read32(t + 4, le);
  if (ifd + 2 > tiff.size()) return 1;
  const std::uint32_t count = read16(t + ifd, le);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = ifd + 2 + std::uint64_t(i) * 12;
    if (at + 12 > tiff.size()) return 1;
    // Type 3 is a 16-bit SHORT. It fills the first two bytes of the four-byte value field in
    // either byte order, so the read at +8 needs no adjustment.
    if (read16(t + at, le) != 0x0112 || read16(t + at + 2, le) != 3) continue;
    const std::uint32_t v = read16(t + at + 8, le);
    return v >= 1 && v <= 8 ? int(v) : 1;
  }
  return 1;
}

}  // namespace

int jpeg_orientation(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return 1;
  std::size_t at = 2;
  // Markers before the first scan; the EXIF block is an APP1 segment among them.
  while (at + 4 <= bytes.size()) {
    if (b[at] != 0xFF) return 1;
    const unsigned marker = b[at + 1];
    // Extra 0xFF bytes may pad a marker, so step one byte and let the last 0xFF pair with the
    // code.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;
    // The length is big-endian whatever order the EXIF block uses, and counts its own two bytes
    // but not the marker's.
    const std::size_t length = read16(b + at + 2, false);
    if (length < 2 || at + 2 + length > bytes.size()) return 1;
    if (marker == 0xE1 && length >= 8 && std::memcmp(b + at + 4, "Exif\0\0", 6) == 0)
      return tiff_orientation(bytes.substr(at + 10, length - 8));
    at += 2 + length;
  }
  return 1;
}

// Works backwards, finding the source pixel for each output pixel. With orientation 6 and a 4 × 3
// source, the output is 3 × 4 and its (0, 0) reads source (0, 2): the bottom left corner moves to
// the top left, a clockwise quarter turn.
Image apply_orientation(Image image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const std::uint32_t w = image.width, h = image.height, c = image.channels;
  const bool swap = orientation >= 5;
  Image out{swap ? h : w, swap ? w : h, c, {}};
  out.pixels.resize(image.pixels.size());
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(&out.pixels[(std::size_t(y) * out.width + x) * c], &image.pixels[(std::size_t(sy) * w + sx) * c], c);
    }
  }
  return out;
}

}  // namespace pln
