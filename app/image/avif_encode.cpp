// AVIF through libavif and its aom encoder: 8-bit, YUV 4:2:0 (4:0:0 for gray pages), one thread per
// encode (the callers run many encodes at once).
#include <avif/avif.h>

#include <fmt/format.h>

#include <memory>

#include <optional>

#include "image/image.hpp"
#include "platform/loaded_library.hpp"

namespace pln {
namespace {

// The entry points used, from the library opened at the first encode.
struct Avif {
  // decltype takes only the type of each function and doesn't evaluate the operand, so these lines
  // create no link-time need for the library.
  decltype(&avifImageCreate) image_create = nullptr;
  decltype(&avifImageDestroy) image_destroy = nullptr;
  decltype(&avifRGBImageSetDefaults) rgb_set_defaults = nullptr;
  decltype(&avifImageRGBToYUV) rgb_to_yuv = nullptr;
  decltype(&avifEncoderCreate) encoder_create = nullptr;
  decltype(&avifEncoderDestroy) encoder_destroy = nullptr;
  decltype(&avifEncoderWrite) encoder_write = nullptr;
  decltype(&avifRWDataFree) rw_data_free = nullptr;
  decltype(&avifResultToString) result_to_string = nullptr;
};

// None when the library or one of its entry points is missing.
const Avif* avif_library() {
  // The string picks the symbol and the field gives its type, so both must name the same function.
  return bound_table<Avif>(PAGELIN_AVIF_LIBRARY, [](LoadedLibrary& lib, Avif& a) {
    lib.bind(a.image_create, "avifImageCreate");
    lib.bind(a.image_destroy, "avifImageDestroy");
    lib.bind(a.rgb_set_defaults, "avifRGBImageSetDefaults");
    lib.bind(a.rgb_to_yuv, "avifImageRGBToYUV");
    lib.bind(a.encoder_create, "avifEncoderCreate");
    lib.bind(a.encoder_destroy, "avifEncoderDestroy");
    lib.bind(a.encoder_write, "avifEncoderWrite");
    lib.bind(a.rw_data_free, "avifRWDataFree");
    lib.bind(a.result_to_string, "avifResultToString");
  });
}

// Only made once the library is loaded.
const Avif& api() { return *avif_library(); }

// The deleters and `RwData` reach the library through `api()`, which dereferences the table
// unchecked. Such objects may therefore exist only after `encode_avif` has found the library.
struct ImageFree {
  void operator()(avifImage* i) const { api().image_destroy(i); }
};
struct EncoderFree {
  void operator()(avifEncoder* e) const { api().encoder_destroy(e); }
};
// Owns the encoder's output on every way out of the function. Copying is deleted because two
// owners would free the same buffer.
struct RwData {
  avifRWData d = AVIF_DATA_EMPTY;
  RwData() = default;
  ~RwData() { api().rw_data_free(&d); }
  RwData(const RwData&) = delete;
  RwData& operator=(const RwData&) = delete;
};

// Adds the encoder's own detail in brackets when it has left one. The text is copied here, while
// the caller's encoder is still alive.
std::unexpected<std::string> avif_failure(avifResult r, const avifEncoder* encoder = nullptr) {
  std::string text = api().result_to_string(r);
  if (encoder && encoder->diag.error[0]) text = fmt::format("{} ({})", text, encoder->diag.error);
  return fail(fmt::format("Could not encode AVIF: {}", text));
}

}  // namespace

Result<std::string> encode_avif(const Image& image, const AvifOptions& options) {
  // A 10 by 10 RGB image needs at least 300 bytes; surplus bytes are ignored. One-channel images
  // are refused, even with `monochrome`, which changes only the stored format.
  if (image.width == 0 || image.height == 0 || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() < image.stride() * image.height)
    return fail("There is no image to encode.");
  // Must come before the first use of `api()`.
  if (!avif_library()) return fail("Could not encode AVIF: the AVIF library (libavif) is not installed.");
  const avifPixelFormat yuv = options.monochrome ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV420;
  std::unique_ptr<avifImage, ImageFree> avif(api().image_create(image.width, image.height, 8, yuv));
  if (!avif) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);

  avifRGBImage rgb;
  // The defaults take the size from `avif` and reset the other fields, so format, depth, pixels
  // and row length have to be set afterwards.
  api().rgb_set_defaults(&rgb, avif.get());
  rgb.format = image.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());  // only read by the conversion
  rgb.rowBytes = std::uint32_t(image.stride());
  // The conversion allocates the YUV planes inside `avif`, which frees them; `rgb` only borrows
  // the caller's pixels and needs no release.
  if (avifResult r = api().rgb_to_yuv(avif.get(), &rgb); r != AVIF_RESULT_OK) return avif_failure(r);

  std::unique_ptr<avifEncoder, EncoderFree> encoder(api().encoder_create());
  if (!encoder) return avif_failure(AVIF_RESULT_OUT_OF_MEMORY);
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->maxThreads = 1;
  encoder->speed = options.speed;
  // Equal lower and upper bounds pin the quantizer to the requested value instead of leaving the
  // encoder a range.
  encoder->minQuantizer = encoder->maxQuantizer = options.quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = options.quantizer;
  RwData out;
  if (avifResult r = api().encoder_write(encoder.get(), avif.get(), &out.d); r != AVIF_RESULT_OK)
    return avif_failure(r, encoder.get());
  // Copies the bytes, since `out` frees its buffer on return.
  return std::string(reinterpret_cast<const char*>(out.d.data), out.d.size);
}

}  // namespace pln
