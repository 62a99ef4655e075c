// AVIF through libavif and its aom encoder: 8-bit, YUV 4:2:0 (4:0:0 for gray pages), one thread per
// encode (the callers run many encodes at once).
#include <avif/avif.h>

#include <fmt/format.h>

#include <memory>

#include "core/freeing_ptr.hpp"
#include "image/image.hpp"

namespace pln {
namespace {

struct RwData {
  avifRWData d = AVIF_DATA_EMPTY;
  RwData() = default;
  ~RwData() { avifRWDataFree(&d); }
  RwData(const RwData&) = delete;
  RwData& operator=(const RwData&) = delete;
};

std::unexpected<std::string> avif_failure(avifResult r, const avifEncoder* encoder = nullptr) {
  std::string text = avifResultToString(r);
  if (encoder && encoder->diag.error[0]) text = fmt::format("{} ({})", text, encoder->diag.error);
  return fail(fmt::format("Could not encode AVIF: {}", text));
}

}  // namespace

Result<std::string> encode_avif(const Image& image, const AvifOptions& options) {
  if (image.width == 0 || image.height == 0 || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() < image.stride() * image.height)
    return fail("There is no image to encode.");
  const avifPixelFormat yuv = options.monochrome ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV420;
  FreeingPtr<avifImage, avifImageDestroy> avif(avifImageCreate(image.width, image.height, 8, yuv));
  if (!avif) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);

  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, avif.get());
  rgb.format = image.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());  // only read by the conversion
  rgb.rowBytes = std::uint32_t(image.stride());
  if (avifResult r = avifImageRGBToYUV(avif.get(), &rgb); r != AVIF_RESULT_OK) return avif_failure(r);

  FreeingPtr<avifEncoder, avifEncoderDestroy> encoder(avifEncoderCreate());
  if (!encoder) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->maxThreads = 1;
  encoder->speed = options.speed;
  encoder->minQuantizer = encoder->maxQuantizer = options.quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = options.quantizer;
  RwData out;
  if (avifResult r = avifEncoderWrite(encoder.get(), avif.get(), &out.d); r != AVIF_RESULT_OK)
    return avif_failure(r, encoder.get());
  return std::string(reinterpret_cast<const char*>(out.d.data), out.d.size);
}

}  // namespace pln
