/*
 * Reduces encoded pages to the two small forms the duplicate scan needs. Both paths ask the
 * decoder for no less than the size they need, bring the pixels to three channels and shrink them
 * with the triangle filter; one then compares neighbouring pixels, the other encodes WebP. Bytes
 * that fail at any step give no value.
 */
#include "optimize/dedup_image.hpp"

#include <algorithm>
#include <cmath>

#include "image/resample.hpp"

namespace pln {

namespace {

// Nine columns give eight neighbour pairs per row, and eight rows of them fill the 64 bits.
constexpr std::uint32_t kHashWidth = 9, kHashHeight = 8;

// Rec. 709 luma of an 8-bit RGB or RGBA image, in all three channels (the resampler takes RGB).
Image to_gray(const Image& rgb) {
  Image gray{rgb.width, rgb.height, 3, {}};
  gray.pixels.resize(std::size_t(rgb.width) * rgb.height * 3);
  // The source pointer advances by its own channel count while the output advances by three, so
  // alpha is skipped. The weights add up to 1, so white stays 255, and pure green becomes 182.
  const std::uint8_t* p = rgb.pixels.data();
  for (std::size_t i = 0; i < gray.pixels.size(); i += 3, p += rgb.channels)
    gray.pixels[i] = gray.pixels[i + 1] = gray.pixels[i + 2] =
        std::uint8_t(std::lround(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]));
  return gray;
}

Image to_rgb(Image image) {
  if (image.channels == 3) return image;
  Image rgb{image.width, image.height, 3, {}};
  rgb.pixels.reserve(std::size_t(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); i += image.channels)
    rgb.pixels.insert(rgb.pixels.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
  return rgb;
}

}  // namespace

std::optional<std::uint64_t> difference_hash(std::string_view bytes) {
  // A JPEG may come out of its decoder already reduced, but never below twice the hash size: the one
  // method used for every page of every scan, so hashes of one process compare.
  DecodeOptions options;
  options.at_least = {2 * kHashWidth, 2 * kHashHeight};
  auto decoded = decode_image(bytes, options);
  if (!decoded) return std::nullopt;
  Image small = resize(to_gray(*decoded), kHashWidth, kHashHeight, Filter::Triangle);
  std::uint64_t hash = 0;
  for (std::uint32_t r = 0; r < kHashHeight; ++r)
    for (std::uint32_t x = 0; x + 1 < kHashWidth; ++x) {
      const std::uint8_t* row = small.pixels.data() + std::size_t(r) * small.stride();
      // Pair x = 3 in row 2 sets bit 19. Equal neighbours leave the bit clear, so a page of one
      // flat colour hashes to 0 whatever the colour.
      if (row[3 * x] < row[3 * (x + 1)]) hash |= std::uint64_t(1) << (8 * r + x);
    }
  return hash;
}

ImageSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {1, 1};
  // The tighter side decides: 1800 x 2700 gives 160 / 2700, so the thumbnail is 107 x 160.
  const double factor = std::min(double(kThumbBox) / width, double(kThumbBox) / height);
  // A very narrow page would round to nothing: 10 x 5000 gives a width of 0.32, which is raised to
  // 1.
  auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, std::uint32_t(std::lround(v * factor))); };
  return {side(width), side(height)};
}

std::optional<std::string> webp_thumbnail(std::string_view bytes) {
  auto format = sniff_image_format(bytes);
  if (!format) return std::nullopt;
  auto header = image_size(bytes, *format);
  if (!header) return std::nullopt;
  // The target comes from the header alone, so it is known before decoding and can serve as the
  // decoder's lower limit.
  const ImageSize target = thumbnail_size(header->width, header->height);
  DecodeOptions options;
  options.at_least = target;
  auto decoded = decode_image(bytes, options);
  if (!decoded) return std::nullopt;
  Image rgb = to_rgb(std::move(*decoded));
  const bool exact_box = header->width == kThumbBox && header->height == kThumbBox;
  if (!exact_box && (rgb.width != target.width || rgb.height != target.height))
    rgb = resize(rgb, target.width, target.height, Filter::Triangle);
  auto webp = encode_webp(rgb, 70.f);
  if (!webp) return std::nullopt;
  return std::move(*webp);
}

}  // namespace pln
