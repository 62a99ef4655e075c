// Text recognition of one encoded image: the engine for the thread's language (or the user's languages),
// the image decoded and fitted to the engine's size, and the engine's words turned into lines.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "image/image.hpp"
#include "ocr/ocr_records.hpp"
#include "platform/ocr_engine.hpp"

namespace pln {

inline constexpr std::string_view kNoOcrLanguage =
    "No OCR language is installed (install tesseract-ocr-eng or your language's tesseract-ocr package).";

// The size limit when the engine names none.
inline constexpr std::uint32_t kDefaultMaxImageDimension = 2600;

// One word as the engine read it, in pixels of the bitmap it was given.
using WordBox = EngineWord;

// The lines of an image under the calling thread's recognition language, in engine order.
Result<std::vector<OcrLine>> recognize_image(std::string_view bytes);

// The same with a language tag and Tesseract's engines.
Result<std::vector<OcrLine>> tesseract_recognize(std::string_view bytes, std::string_view tag);

// The same with the engines of `source`.
Result<std::vector<OcrLine>> recognize_with(OcrEngineSource& source, std::string_view bytes, std::string_view tag);

// The lines of an image already decoded (RGB or RGBA); the same as recognising its lossless encoding.
Result<std::vector<OcrLine>> recognize_pixels_with(OcrEngineSource& source, const Image& image, std::string_view tag);

// Recognition of decoded pixels, as the page pipeline's stages call it.
using PixelReader = std::function<Result<std::vector<OcrLine>>(const Image&)>;

// A reader on the engines of `source` in the calling thread's recognition language at the time of each call.
PixelReader engine_reader(OcrEngineSource& source);

// Appends one line made of a run of words on a width × height bitmap, and empties the run; nothing
// for an empty run.
void push_word_run(std::vector<WordBox>& run, double width, double height, std::vector<OcrLine>& lines);

}  // namespace pln
