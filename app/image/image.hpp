// Still images in memory and the one codec module of the program: the format told by a file's first
// bytes, the size read from its header alone, decoding (JPEG, PNG, GIF's first frame, WebP, BMP), EXIF
// orientation, and JPEG, WebP and AVIF encoding. Every decoder checks the pixel budget against the header
// before it allocates anything.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

enum class ImageFormat { Jpeg, Png, Gif, WebP, Bmp, Avif };

// 8-bit samples, interleaved, rows packed without padding: RGB (3 channels) or RGBA (4); the PNG
// encoder also takes grey (1) and grey with alpha (2).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;
  std::vector<std::uint8_t> pixels;

  std::size_t stride() const { return std::size_t(width) * channels; }
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The most bytes an image's decoded pixels may take: in its own pixel format, or in the format it is
// decoded into when that is larger.
inline constexpr std::uint64_t kPixelBudget = 512ull << 20;

// The format announced by the data's signature; AVIF is recognised but never decoded.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);
// The format a lower-case file extension (without its dot) names.
std::optional<ImageFormat> image_format_for_extension(std::string_view ext);

// Width and height from the header of data of the given format, without decoding pixels. None when the
// header is bad, is not of that format, or lies beyond the bytes given.
std::optional<ImageSize> image_size(std::string_view bytes, ImageFormat format);

struct DecodeOptions {
  bool keep_alpha = false;  // RGBA when the image has transparency; otherwise the alpha is dropped
  bool keep_grey = false;   // a greyscale JPEG decodes to one channel
  // The caller will scale the result down to no less than this; a JPEG may then be decoded at a reduced
  // DCT scale whose size stays at least this large. Zero means full size.
  ImageSize at_least{};
  std::uint64_t budget = kPixelBudget;
};

// Decodes by signature. A GIF gives its first frame on its logical screen. Fails on AVIF, unknown or
// damaged data and images whose pixels would exceed the budget. A JPEG's pixels take over `storage` (a
// buffer kept from an earlier image), so decoding one of no larger size allocates and clears nothing;
// the other formats drop it.
Result<Image> decode_image(std::string_view bytes, const DecodeOptions& options = {},
                           std::vector<std::uint8_t> storage = {});

// Baseline JPEG of a grey, RGB or RGBA image (alpha dropped); quality 1-100. Grey stays greyscale.
Result<std::string> encode_jpeg(const Image& image, int quality);

// The JPEG turned clockwise by 90, 180 or 270 degrees in its coefficients, so no pixel changes and its
// markers stay. Fails when its sides aren't whole MCUs (the edge blocks could not move), when its
// coefficients would exceed the budget, or on damaged data.
Result<std::string> turn_jpeg_losslessly(std::string_view bytes, std::uint32_t rotation,
                                         std::uint64_t budget = kPixelBudget);

// How hard the PNG encoder works: Best tries every row filter at zlib's default level; Quick tries them
// at level 3, about a quarter of the time for a few per cent more on pictures, for small images made
// one after another such as file-manager thumbnails; Flat, for images of a few flat areas such as masks,
// filters nothing and codes only runs of one pixel value, many times quicker than zlib's fastest level and
// about the same size on such images (barely smaller than the pixels on detailed ones).
enum class PngEffort { Best, Quick, Flat };

// An 8-bit PNG of the image's own channels: grey (1), grey and alpha (2), RGB (3) or RGBA (4).
Result<std::string> encode_png(const Image& image, PngEffort effort = PngEffort::Best);

// Lossy WebP of an RGB or RGBA image (alpha kept, compressed) at quality 1-100; libwebp's defaults
// otherwise. Fails with "Could not encode WebP: …", for one on a side past 16383 pixels.
Result<std::string> encode_webp(const Image& image, float quality);

// Lossless WebP (VP8L) of an RGB or RGBA image, alpha and the colours under it kept exactly.
Result<std::string> encode_webp_lossless(const Image& image);

struct AvifOptions {
  int speed = 8;            // 0 (slowest) to 10
  int quantizer = 0;        // 0 (best) to 63, colour and alpha alike
  bool monochrome = false;  // 4:0:0, for pages whose channels are equal
};
// 8-bit AVIF of an RGB or RGBA image through aom; fails with "Could not encode AVIF: …".
Result<std::string> encode_avif(const Image& image, const AvifOptions& options);

// The EXIF orientation (1 to 8) a JPEG declares; 1 when it declares none or is no JPEG.
int jpeg_orientation(std::string_view bytes);
// The pixels turned or flipped as that orientation says, so the page stands upright.
Image apply_orientation(Image image, int orientation);

}  // namespace pln
