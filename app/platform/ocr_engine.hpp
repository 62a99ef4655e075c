// Text recognition engines: the words an engine finds in a bitmap, line by line, and the Tesseract
// engines behind them, kept between uses and passed between threads because loading one costs far more
// than a page.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

// 8-bit samples, rows packed without padding: grey (1 channel) or RGB (3).
struct OcrBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 1;
  const std::uint8_t* pixels = nullptr;
};

// One word in pixels of the bitmap, with the engine's confidence from 0 to 1.
struct EngineWord {
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
  float confidence = 1.0f;
};

using EngineLine = std::vector<EngineWord>;

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The largest width or height the engine takes; none when the engine names no limit.
  virtual std::optional<std::uint32_t> max_image_dimension() = 0;
  // The engine's lines in its own order; the error is the engine's message.
  virtual Result<std::vector<EngineLine>> recognize(const OcrBitmap& bitmap) = 0;
};

class OcrEngineSource {
 public:
  virtual ~OcrEngineSource() = default;
  // The engine for a language tag ("en-US", "ja-JP", "zh-Hant"), or nullptr when that language is not
  // installed. The engine stays valid on the calling thread until its next call here.
  virtual OcrEngine* engine_for(std::string_view tag) = 0;
};

// The calling thread's Tesseract engines: the thread holds the one it was last given, and the others wait,
// a few at most, for whichever thread asks for their language next. A language is installed when
// {tessdata}/{code}.traineddata loads, tessdata being $TESSDATA_PREFIX or Debian's folder.
OcrEngineSource& tesseract_engines();

// The traineddata name a language tag reads with ("en-US" → "eng"); none for a tag without one.
std::optional<std::string_view> tesseract_language(std::string_view tag);

// How many Tesseract engines this process has loaded so far.
std::uint64_t tesseract_engine_loads();

// Frees the engines no thread holds that have waited at least `unused_for`, and gives the heap they leave back
// to the system: each language's engine is tens of MiB, and after a recognition job none may be asked for again
// for hours.
void drop_idle_ocr_engines(std::chrono::steady_clock::duration unused_for);

}  // namespace pln
