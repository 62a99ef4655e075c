/*
 * Turns the bytes of one page into a smaller WebP or AVIF file, or hands back the input when that
 * does not pay. The bytes are decoded, turned upright, fitted into the limits and, if asked,
 * flattened to gray before the encoder passed in by the caller sees them. The size of the result
 * then decides which version is returned, with a colour test as the exception for gray output. A
 * strict entry point reports errors, and a lenient one wraps it and passes the input through
 * instead.
 */
#include "optimize/page_encode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/resample.hpp"

namespace pln {

namespace {

// Rec. 709 luminance, rounded down; channels stay three (or four with alpha), all equal.
void flatten_to_gray(Image& image) {
  const std::size_t n = std::size_t(image.width) * image.height;
  const std::uint32_t c = image.channels;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = &image.pixels[i * c];
    // The weights add up to 10000, so white stays 255 and pure red becomes 542130 / 10000 = 54.
    // The largest sum, 2550000, fits 32 bits.
    const auto y = std::uint8_t((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    p[0] = p[1] = p[2] = y;
  }
}

// An empty source extension is replaced by the requested format's name, though the bytes stay as
// they came.
EncodedPage kept_input(std::string_view bytes, std::string_view source_extension, std::string_view format) {
  return {std::string(bytes), std::string(source_extension.empty() ? format : source_extension), false};
}

}  // namespace

// Three joined curves, rounded first to 0-255 and then to 0-63. Quality 80 gives 0.875 - 0.4 =
// 0.475, then 121, then 30; quality 90 gives 0.26, then 66, then 16. Quality 100 gives 0, and
// values above it are treated as 100.
int avif_quantizer(std::uint8_t quality) {
  const double x = std::min<int>(quality, 100) / 100.0;
  const double v = x >= 0.82 ? (1 - x) * 2.6 : x > 0.25 ? 0.875 - 0.5 * x : 1 - x;
  const long q255 = std::clamp(std::lround(255 * v), 0L, 255L);
  // libavif takes AV1's 0-63 quantizer scale.
  return int(std::lround(double(q255) * 63 / 255));
}

Result<std::string> encode_pixels(const Image& pixels, const PageSettings& settings, bool gray) {
  if (settings.format == "webp") return encode_webp(pixels, float(settings.quality));
  // Whatever is not "webp" becomes AVIF here, so the format must be checked beforehand, as
  // encode_page_image does.
  return encode_avif(pixels, AvifOptions{.speed = 8, .quantizer = avif_quantizer(settings.quality), .monochrome = gray});
}

ImageSize fitted_size(ImageSize size, std::uint32_t max_width, std::uint32_t max_height) {
  const bool over = (max_width > 0 && size.width > max_width) || (max_height > 0 && size.height > max_height);
  if (!over) return size;
  // A missing limit becomes the largest 32-bit number, so its ratio is at least 1 and the exceeded
  // limit decides. A 3000x2000 page with a width limit of 1200 gets r = 0.4 and becomes 1200x800.
  const double mw = max_width ? max_width : std::numeric_limits<std::uint32_t>::max();
  const double mh = max_height ? max_height : std::numeric_limits<std::uint32_t>::max();
  const double r = std::min(mw / size.width, mh / size.height);
  auto side = [r](std::uint32_t s) { return std::uint32_t(std::max(1.0, std::round(s * r))); };
  return {side(size.width), side(size.height)};
}

bool is_colour_page(const Image& image) {
  const ImageSize fit = fitted_size({image.width, image.height}, 256, 256);
  // An empty image stands for "already small enough", which spares a copy of the pixels.
  const Image small = fit == ImageSize{image.width, image.height} ? Image{} : resize(image, fit.width, fit.height, Filter::Box);
  const Image& seen = small.width ? small : image;
  std::uint64_t coloured = 0;
  const std::size_t n = std::size_t(seen.width) * seen.height;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &seen.pixels[i * seen.channels];
    const auto [lo, hi] = std::minmax({p[0], p[1], p[2]});
    if (hi - lo > 28) ++coloured;
  }
  // Whole-number form of 0.5 %: of 65536 pixels, 328 must be coloured. An image without pixels
  // compares 0 with 5 and is not a colour page.
  return coloured * 1000 >= std::max<std::uint64_t>(n, 1) * 5;
}

Result<EncodedPage> encode_page_image(std::string_view bytes, std::string_view source_extension,
                                      const PageSettings& settings, const PageEncoder& encoder) {
  auto decoded = decode_image(bytes, DecodeOptions{.keep_alpha = true});
  if (!decoded) return fail(fmt::format("Could not decode image: {}", decoded.error()));
  Image image = std::move(*decoded);
  // A phone photo stored sideways says so in EXIF; the new file carries no EXIF, so turn the pixels.
  if (sniff_image_format(bytes) == ImageFormat::Jpeg) image = apply_orientation(std::move(image), jpeg_orientation(bytes));

  // Measured after the turn, so the width and height limits apply to the page as it is seen.
  const ImageSize fit = fitted_size({image.width, image.height}, settings.max_width, settings.max_height);
  if (fit != ImageSize{image.width, image.height}) image = resize(image, fit.width, fit.height, Filter::Lanczos3);
  if (settings.grayscale) flatten_to_gray(image);

  if (settings.format != "webp" && settings.format != "avif") return fail("Choose WebP or AVIF output");
  std::string encoded = TRY(encoder(image, settings, settings.grayscale));
  // Frees the pixels before the input may be decoded a second time below.
  image = {};

  // An equal size counts as no gain. The kept input is also neither resized nor turned, so a page
  // can stay larger than the limits.
  bool use = encoded.size() < bytes.size();
  if (!use && settings.grayscale) {
    // A colour page flattened to gray keeps its gray version even when larger; so does one the colour
    // test cannot read again.
    auto original = decode_image(bytes, DecodeOptions{.keep_alpha = false, .at_least = {256, 256}});
    use = !original || is_colour_page(*original);
  }
  if (!use) return kept_input(bytes, source_extension, settings.format);
  return EncodedPage{std::move(encoded), settings.format, true};
}

OptimizedPage optimize_page(std::string_view bytes, std::string_view source_extension, const PageSettings& settings,
                            const PageEncoder& encoder) {
  // The error's text is dropped here; callers who need it must use encode_page_image. An
  // unsupported format also ends up as a kept page marked failed.
  auto page = encode_page_image(bytes, source_extension, settings, encoder);
  if (!page) {
    auto kept = kept_input(bytes, source_extension, settings.format);
    return {std::move(kept.bytes), std::move(kept.extension), false, true};
  }
  return {std::move(page->bytes), std::move(page->extension), page->reencoded, false};
}

}  // namespace pln
