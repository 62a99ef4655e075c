/*
 * Picks an engine for a language tag, shrinks the image when a side exceeds the engine's limit,
 * and regroups the words the engine returns into lines. The entry points differ in where the
 * engines, the language and the pixels come from, and they all end in recognize_on. Line boxes are
 * divided by the size of the bitmap the engine was given, so they are fractions that fit the
 * unscaled image as well.
 */
#include "ocr/recognize.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/utf8.hpp"
#include "image/image.hpp"
#include "image/resample.hpp"
#include "ocr/ocr_lang.hpp"

namespace pln {
namespace {

OcrEngine* engine_for_language(OcrEngineSource& source, std::string_view tag) {
  // The requested tag wins; after it the profile's languages are tried in their order, and null
  // means that none of them has an engine.
  if (OcrEngine* engine = source.engine_for(tag)) return engine;
  for (const auto& profile_tag : profile_language_tags())
    if (OcrEngine* engine = source.engine_for(profile_tag)) return engine;
  return nullptr;
}

// The image scaled down to fit within max × max; only called when it does not.
Image fit_inside(const Image& image, std::uint32_t max) {
  // The smaller ratio makes both sides fit: 4000 × 1000 with a limit of 2600 gets 0.65 and becomes
  // 2600 × 650.
  double factor = std::min(double(max) / image.width, double(max) / image.height);
  auto scaled = [&](std::uint32_t side) {
    // A side of a very thin image could round to zero, so it keeps at least one pixel.
    return std::max<std::uint32_t>(1, std::uint32_t(std::lround(side * factor)));
  };
  return resize(image, scaled(image.width), scaled(image.height), Filter::Triangle);
}

// One engine line as one or more lines: words further apart than 1.5 median word heights are apart.
void push_engine_line(EngineLine words, double width, double height, std::vector<OcrLine>& lines) {
  if (words.empty()) return;
  std::stable_sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) { return total_less(a.x, b.x); });
  std::vector<double> heights;
  for (const auto& word : words) heights.push_back(word.h);
  std::stable_sort(heights.begin(), heights.end(), total_less);
  // An even count takes the upper of the two middle heights. Heights of 20, 20 and 30 give 20 and
  // so a limit of 30 pixels; the floor of 1 keeps the limit at 1.5 when the heights are zero.
  double limit = max_number(heights[heights.size() / 2], 1) * 1.5;
  std::vector<WordBox> run;
  for (auto& word : words) {
    if (!run.empty() && word.x - (run.back().x + run.back().w) > limit) push_word_run(run, width, height, lines);
    run.push_back(std::move(word));
  }
  push_word_run(run, width, height, lines);
}

}  // namespace

void push_word_run(std::vector<WordBox>& run, double width, double height, std::vector<OcrLine>& lines) {
  if (run.empty()) return;
  // Starting from NaN relies on min_number and max_number giving back the operand that is a
  // number, so that the first word sets the bounds.
  double left = NAN, top = NAN, right = NAN, bottom = NAN, confidence = 0;
  std::string text;
  for (const auto& word : run) {
    left = min_number(left, word.x);
    top = min_number(top, word.y);
    right = max_number(right, word.x + word.w);
    bottom = max_number(bottom, word.y + word.h);
    confidence += word.confidence;
    if (!text.empty()) text += ' ';
    text += word.text;
  }
  lines.push_back(OcrLine{lossy_utf8(text), left / width, top / height, (right - left) / width, (bottom - top) / height,
                          float(confidence / double(run.size()))});
  run.clear();
}

namespace {

Result<std::vector<OcrLine>> recognize_on(OcrEngine& engine, const Image& given) {
  const std::uint32_t max =
      std::max<std::uint32_t>(engine.max_image_dimension().value_or(kDefaultMaxImageDimension), 1);
  std::optional<Image> scaled;
  if (given.width > max || given.height > max) scaled = fit_inside(given, max);
  const Image& image = scaled ? *scaled : given;
  OcrBitmap bitmap{image.width, image.height, image.channels, image.pixels.data()};
  auto engine_lines = engine.recognize(bitmap);
  if (!engine_lines) return fail("Tesseract OCR: " + engine_lines.error());
  std::vector<OcrLine> lines;
  for (auto& words : *engine_lines) push_engine_line(std::move(words), image.width, image.height, lines);
  return lines;
}

}  // namespace

Result<std::vector<OcrLine>> recognize_with(OcrEngineSource& source, std::string_view bytes, std::string_view tag) {
  // The engine comes first: without one, no image is worth decoding.
  OcrEngine* engine = engine_for_language(source, tag);
  if (!engine) return fail(std::string(kNoOcrLanguage));
  auto decoded = decode_image(bytes);
  if (!decoded) return fail("decode: " + decoded.error());
  return recognize_on(*engine, *decoded);
}

Result<std::vector<OcrLine>> recognize_pixels_with(OcrEngineSource& source, const Image& image, std::string_view tag) {
  OcrEngine* engine = engine_for_language(source, tag);
  if (!engine) return fail(std::string(kNoOcrLanguage));
  return recognize_on(*engine, image);
}

// The reader holds `source` by reference, so the source must outlive it.
PixelReader engine_reader(OcrEngineSource& source) {
  return [&source](const Image& image) {
    return recognize_pixels_with(source, image, ocr_language_tag(current_ocr_lang()));
  };
}

Result<std::vector<OcrLine>> tesseract_recognize(std::string_view bytes, std::string_view tag) {
  return recognize_with(tesseract_engines(), bytes, tag);
}

Result<std::vector<OcrLine>> recognize_image(std::string_view bytes) {
  return tesseract_recognize(bytes, ocr_language_tag(current_ocr_lang()));
}

}  // namespace pln
