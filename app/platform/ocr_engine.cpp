#include "platform/ocr_engine.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace pln {
namespace {

// Debian's libtesseract runs OpenMP teams inside one recognition. Our callers already spread pages over
// threads, and with several teams at once a busy machine spent thirty times longer. libgomp reads its
// limit once, while it loads, and libc installs the environment only after the earliest hook a program
// has, so a process that lacks the limit starts itself again with it (a limit the user set is kept).
// Every program that links the engines gets this at start-up.
[[gnu::constructor]] void limit_openmp_threads() {
  if (std::getenv("OMP_THREAD_LIMIT")) return;
  if (setenv("OMP_THREAD_LIMIT", "1", 0) != 0) return;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<char*> args;
  for (std::size_t start = 0; start < all.size();) {
    args.push_back(all.data() + start);
    start = all.find('\0', start);
    if (start == std::string::npos) break;
    ++start;
  }
  if (args.empty()) return;
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());  // only returns on failure: go on without the limit
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTrainedData{{
    {"en-US", "eng"},
    {"es-ES", "spa"},
    {"fr-FR", "fra"},
    {"de-DE", "deu"},
    {"it-IT", "ita"},
    {"pt-BR", "por"},
    {"ru-RU", "rus"},
    {"uk-UA", "ukr"},
    {"ja-JP", "jpn"},
    {"ko-KR", "kor"},
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
}};

// Engines a thread keeps; a page is read in one language, so more would only hold memory.
constexpr std::size_t kEnginesPerThread = 3;

std::atomic<std::uint64_t> engine_loads{0};

std::string tessdata_dir() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  if (prefix && *prefix) return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

bool is_blank_word(std::string_view text) {
  for (std::string_view blank : {" ", "\t", "\n", "\r", "\v", "\f", "\u00a0", "\u3000"}) {
    while (text.starts_with(blank)) text.remove_prefix(blank.size());
  }
  return text.empty();
}

class TesseractEngine final : public OcrEngine {
 public:
  bool load(const std::string& tessdata, const std::string& code) {
    // Tesseract's own diagnostics would otherwise go to the program's standard error.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    if (api_.Init(tessdata.c_str(), code.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
      return false;
    // At the default of 45 a closed bubble outline stays one blob with the letters as its children, and
    // a short text inside it is never read.
    api_.SetVariable("edges_children_count_limit", "5");
    // Sparse text: bubbles stand anywhere on a page; no orientation detection runs.
    api_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    return true;
  }

  std::optional<std::uint32_t> max_image_dimension() override { return std::nullopt; }

  Result<std::vector<EngineLine>> recognize(const OcrBitmap& bitmap) override {
    struct ClearAfter {
      tesseract::TessBaseAPI& api;
      ~ClearAfter() { api.Clear(); }
    } clear_after{api_};
    api_.SetImage(bitmap.pixels, static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
                  static_cast<int>(bitmap.channels), static_cast<int>(bitmap.width * bitmap.channels));
    api_.SetSourceResolution(300);
    if (api_.Recognize(nullptr) != 0) return fail("recognition failed.");
    std::vector<EngineLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return lines;
    do {
      if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!text || is_blank_word(text.get())) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      lines.back().push_back(EngineWord{text.get(), double(left), double(top), double(right - left),
                                        double(bottom - top), it->Confidence(tesseract::RIL_WORD) / 100.0f});
    } while (it->Next(tesseract::RIL_WORD));
    return lines;
  }

 private:
  tesseract::TessBaseAPI api_;
};

class TesseractSource final : public OcrEngineSource {
 public:
  OcrEngine* engine_for(std::string_view tag) override {
    auto code = tesseract_language(tag);
    if (!code) return nullptr;
    std::string dir = tessdata_dir();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->tessdata == dir && it->code == *code) {
        std::rotate(it, it + 1, slots_.end());
        return slots_.back().engine.get();
      }
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / (std::string(*code) + ".traineddata"), ec))
      return nullptr;
    auto engine = std::make_unique<TesseractEngine>();
    if (!engine->load(dir, std::string(*code))) return nullptr;
    engine_loads.fetch_add(1, std::memory_order_relaxed);
    if (slots_.size() == kEnginesPerThread) slots_.erase(slots_.begin());
    slots_.push_back(Slot{std::move(dir), std::string(*code), std::move(engine)});
    return slots_.back().engine.get();
  }

 private:
  struct Slot {
    std::string tessdata;
    std::string code;
    std::unique_ptr<TesseractEngine> engine;
  };
  std::vector<Slot> slots_;  // the most recently used last
};

}  // namespace

OcrEngineSource& tesseract_engines() {
  thread_local TesseractSource source;
  return source;
}

std::optional<std::string_view> tesseract_language(std::string_view tag) {
  for (auto [known, code] : kTrainedData)
    if (known == tag) return code;
  return std::nullopt;
}

std::uint64_t tesseract_engine_loads() { return engine_loads.load(std::memory_order_relaxed); }

}  // namespace pln
