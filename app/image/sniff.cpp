// Formats by signature and sizes from headers alone.
#include <webp/decode.h>

#include "core/bytes.hpp"
#include "image/decoders.hpp"

namespace pln {
namespace {

// The header readers below return their sizes through here, so a zero side comes out as no size at
// all.
std::optional<ImageSize> sized(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  return ImageSize{w, h};
}

// 0xC4 holds Huffman tables, 0xC8 is reserved and 0xCC sets up arithmetic coding; they lie within
// the frame range but carry no picture size.
bool is_jpeg_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

std::optional<ImageSize> jpeg_size(std::string_view b) {
  auto frame = codec::jpeg_frame(b);
  if (!frame) return std::nullopt;
  return sized(frame->width, frame->height);
}

std::optional<ImageSize> png_size(std::string_view b) {
  // 24 bytes reach the end of the height: signature 8, chunk length 4, type 4, width 4, height 4.
  // The offsets below hold only if IHDR is the first chunk.
  if (b.size() < 24 || sniff_image_format(b) != ImageFormat::Png || b.substr(12, 4) != "IHDR") return std::nullopt;
  std::uint32_t w = read_be32(b, 16), h = read_be32(b, 20);
  if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return std::nullopt;
  return sized(w, h);
}

std::optional<ImageSize> gif_size(std::string_view b) {
  if (b.size() < 10 || sniff_image_format(b) != ImageFormat::Gif) return std::nullopt;
  return sized(read_le16(b, 6), read_le16(b, 8));
}

std::optional<ImageSize> webp_size(std::string_view b) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), &w, &h)) return std::nullopt;
  return sized(std::uint32_t(w), std::uint32_t(h));
}

std::optional<ImageSize> bmp_size(std::string_view b) {
  if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
  std::uint32_t header = read_le32(b, 14);
  if (header == 12) return sized(read_le16(b, 18), read_le16(b, 20));
  if (header < 16) return std::nullopt;
  auto w = std::int32_t(read_le32(b, 18)), h = std::int32_t(read_le32(b, 22));
  // A negative height marks rows stored top-down, so -7 gives 7. INT32_MIN has no positive
  // counterpart, and negating it would overflow.
  if (w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
  return sized(std::uint32_t(w), std::uint32_t(h < 0 ? -h : h));
}

// An ISO-BMFF "ftyp" box whose major or compatible brands name AVIF.
bool is_avif(std::string_view b) {
  if (b.size() < 16 || b.substr(4, 4) != "ftyp") return false;
  // The brand scan stops at the end of the box or of the data, whichever is first; a box of 24
  // bytes has its brands read at 8, 16 and 20.
  std::size_t box = std::min<std::size_t>(read_be32(b, 0), b.size());
  for (std::size_t at = 8; at + 4 <= box; at += 4) {
    if (at == 12) continue;  // minor version
    auto brand = b.substr(at, 4);
    if (brand == "avif" || brand == "avis") return true;
  }
  return false;
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return ImageFormat::Jpeg;
  if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1A\n") return ImageFormat::Png;
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return ImageFormat::Gif;
  // RIFF holds other kinds of file too, so the second tag decides. The size test comes first
  // because substr throws when its start lies past the end.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  if (b.size() >= 2 && b.substr(0, 2) == "BM") return ImageFormat::Bmp;
  if (is_avif(b)) return ImageFormat::Avif;
  return std::nullopt;
}

// Matching is exact: the extension must come in lower case and without its dot.
std::optional<ImageFormat> image_format_for_extension(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "png") return ImageFormat::Png;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "avif") return ImageFormat::Avif;
  return std::nullopt;
}

namespace codec {

// Walks the marker segments to the start-of-frame, and on to the first scan's header when it is there.
std::optional<JpegFrame> jpeg_frame(std::string_view b) {
  if (b.size() < 4 || std::uint8_t(b[0]) != 0xFF || std::uint8_t(b[1]) != 0xD8) return std::nullopt;
  std::optional<JpegFrame> frame;
  std::size_t at = 2;
  while (true) {
    // A segment must start with 0xFF. Where the walk ends early it returns what it has, which is
    // nullopt until a frame header has been read.
    if (at >= b.size() || std::uint8_t(b[at]) != 0xFF) return frame;
    while (at < b.size() && std::uint8_t(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return frame;
    std::uint8_t marker = std::uint8_t(b[at++]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    if (marker == 0xD9 || at + 2 > b.size()) return frame;
    // The length counts its own two bytes but not the marker, and `at` stays on it, so the
    // segment's data starts at at + 2.
    std::uint32_t length = read_be16(b, at);
    if (length < 2) return frame;
    if (marker == 0xDA) {
      if (frame && at + 3 <= b.size()) frame->components_in_first_scan = std::uint8_t(b[at + 2]);
      return frame;
    }
    if (is_jpeg_frame_marker(marker)) {
      // The fixed part takes seven bytes: length 2, precision 1, height 2, width 2. A second frame
      // header ends the walk and the first is kept.
      if (frame || length < 7 || at + 7 > b.size()) return frame;
      JpegFrame f;
      f.height = read_be16(b, at + 3);
      f.width = read_be16(b, at + 5);
      // Progressive frames: SOF2, SOF6, SOF10 and SOF14.
      f.progressive = (marker & 0x03) == 0x02;
      const std::size_t count = length >= 8 && at + 8 <= b.size() ? std::uint8_t(b[at + 7]) : 0;
      // Entries of three bytes must fit both the data and the segment: three components fill a
      // length of 17 exactly. A factors byte of 0x21 gives {2, 1}.
      for (std::size_t i = 0; i < count && at + 8 + i * 3 + 3 <= b.size() && 8 + i * 3 + 3 <= length; ++i) {
        const auto factors = std::uint8_t(b[at + 8 + i * 3 + 1]);
        f.sampling.push_back({std::uint8_t(factors >> 4), std::uint8_t(factors & 0x0F)});
      }
      if (f.width == 0 || f.height == 0) return std::nullopt;
      frame = std::move(f);
    }
    at += length;
  }
}

}  // namespace codec

// The format picks the reader, but the reader still checks the bytes, so PNG data passed as Jpeg
// gives nullopt.
std::optional<ImageSize> image_size(std::string_view bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return jpeg_size(bytes);
    case ImageFormat::Png: return png_size(bytes);
    case ImageFormat::Gif: return gif_size(bytes);
    case ImageFormat::WebP: return webp_size(bytes);
    case ImageFormat::Bmp: return bmp_size(bytes);
    case ImageFormat::Avif: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pln
