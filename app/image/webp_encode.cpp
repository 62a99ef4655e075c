// Lossy WebP through libwebp: its default configuration with only quality and alpha compression set.
#include <webp/encode.h>

#include <fmt/format.h>

#include "image/image.hpp"

namespace pln {
namespace {

struct Picture {
  WebPPicture p;
  Picture() { WebPPictureInit(&p); }
  ~Picture() { WebPPictureFree(&p); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

struct MemoryWriter {
  WebPMemoryWriter w;
  MemoryWriter() { WebPMemoryWriterInit(&w); }
  ~MemoryWriter() { WebPMemoryWriterClear(&w); }
  MemoryWriter(const MemoryWriter&) = delete;
  MemoryWriter& operator=(const MemoryWriter&) = delete;
};

std::string_view webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the page is larger than WebP can hold (16383 pixels a side)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the encoded page is too large";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would exceed 4 GiB";
    case VP8_ENC_ERROR_BAD_WRITE: return "the output could not be written";
    case VP8_ENC_ERROR_USER_ABORT: return "encoding was stopped";
    default: return "the encoder failed";
  }
}

std::unexpected<std::string> webp_failure(std::string_view why) {
  return fail(fmt::format("Could not encode WebP: {}", why));
}

Result<std::string> encode_with(const Image& image, const WebPConfig& config) {
  if (image.width == 0 || image.height == 0 || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() < image.stride() * image.height)
    return fail("There is no image to encode.");
  if (!WebPValidateConfig(&config)) return webp_failure("invalid settings");

  Picture pic;
  // An opaque lossy page is imported straight into YUV: the encoder would otherwise build an ARGB copy and
  // convert it with the same routine, the same bytes for one more pass over the page. Pages with alpha keep
  // ARGB, where the transparent-area cleanup works on the colours as given.
  pic.p.use_argb = (config.lossless || image.channels == 4) ? 1 : 0;
  pic.p.width = int(image.width);
  pic.p.height = int(image.height);
  // Pictures past WebP's limit are refused by the encoder itself with BAD_DIMENSION; the import would
  // otherwise allocate them first.
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return webp_failure(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  const int stride = int(image.stride());
  const int imported = image.channels == 4 ? WebPPictureImportRGBA(&pic.p, image.pixels.data(), stride)
                                           : WebPPictureImportRGB(&pic.p, image.pixels.data(), stride);
  if (!imported) return webp_failure(webp_error_text(pic.p.error_code));

  MemoryWriter writer;
  pic.p.writer = WebPMemoryWrite;
  pic.p.custom_ptr = &writer.w;
  if (!WebPEncode(&config, &pic.p)) return webp_failure(webp_error_text(pic.p.error_code));
  return std::string(reinterpret_cast<const char*>(writer.w.mem), writer.w.size);
}

}  // namespace

Result<std::string> encode_webp(const Image& image, float quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return webp_failure("the library version does not match");
  config.lossless = 0;
  config.quality = quality;
  config.alpha_compression = 1;
  return encode_with(image, config);
}

Result<std::string> encode_webp_lossless(const Image& image) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return webp_failure("the library version does not match");
  config.lossless = 1;
  config.exact = 1;  // colours under transparent pixels stay as they were
  return encode_with(image, config);
}

}  // namespace pln
