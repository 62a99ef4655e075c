#include "platform/ocr_engine.hpp"
#include "platform/heap_hold.hpp"
#include "platform/loaded_library.hpp"

#include <tesseract/capi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pln {
namespace {

// Debian's libtesseract runs OpenMP teams inside one recognition. Our callers already spread pages over
// threads, and with several teams at once a busy machine spent thirty times longer. libgomp reads its
// limit once, while it loads; Tesseract (and with it libgomp) is opened only when a first engine is
// asked for, so setting the limit here, while the program starts on one thread, is enough. A limit the
// user set is kept. Opening it late also keeps its libraries out of every start that reads no text.
[[gnu::constructor]] void limit_openmp_threads() { setenv("OMP_THREAD_LIMIT", "1", 0); }

// The few entry points of Tesseract's C interface that the engines use, from the library opened at
// first use.
struct Tesseract {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIInit4) init = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPISetSourceResolution) set_source_resolution = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPIGetIterator) iterator = nullptr;
  decltype(&TessResultIteratorDelete) iterator_delete = nullptr;
  decltype(&TessResultIteratorGetPageIteratorConst) page_iterator = nullptr;
  decltype(&TessPageIteratorIsAtBeginningOf) at_beginning_of = nullptr;
  decltype(&TessPageIteratorBoundingBox) bounding_box = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  decltype(&TessResultIteratorConfidence) confidence = nullptr;
  decltype(&TessResultIteratorNext) next = nullptr;
};

// None when the library or one of its entry points is missing; the program then has no languages.
const Tesseract* tesseract() {
  return bound_table<Tesseract>(PAGELIN_TESSERACT_LIBRARY, [](LoadedLibrary& lib, Tesseract& t) {
    lib.bind(t.create, "TessBaseAPICreate");
    lib.bind(t.destroy, "TessBaseAPIDelete");
    lib.bind(t.init, "TessBaseAPIInit4");
    lib.bind(t.set_variable, "TessBaseAPISetVariable");
    lib.bind(t.set_page_seg_mode, "TessBaseAPISetPageSegMode");
    lib.bind(t.set_image, "TessBaseAPISetImage");
    lib.bind(t.set_source_resolution, "TessBaseAPISetSourceResolution");
    lib.bind(t.recognize, "TessBaseAPIRecognize");
    lib.bind(t.clear, "TessBaseAPIClear");
    lib.bind(t.iterator, "TessBaseAPIGetIterator");
    lib.bind(t.iterator_delete, "TessResultIteratorDelete");
    lib.bind(t.page_iterator, "TessResultIteratorGetPageIteratorConst");
    lib.bind(t.at_beginning_of, "TessPageIteratorIsAtBeginningOf");
    lib.bind(t.bounding_box, "TessPageIteratorBoundingBox");
    lib.bind(t.text, "TessResultIteratorGetUTF8Text");
    lib.bind(t.delete_text, "TessDeleteText");
    lib.bind(t.confidence, "TessResultIteratorConfidence");
    lib.bind(t.next, "TessResultIteratorNext");
  });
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

// Engines kept idle for any thread to take; each thread holds one more, the one it was last given.
constexpr std::size_t kIdleEngines = 6;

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

// The first channel of an RGB bitmap whose pixels all have equal channels; false (and `grey` unspecified)
// at the first pixel that does not.
bool grey_of_equal_channels(const OcrBitmap& bitmap, std::vector<std::uint8_t>& grey) {
  const std::size_t n = std::size_t(bitmap.width) * bitmap.height;
  grey.resize(n);
  const std::uint8_t* p = bitmap.pixels;
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    if (p[0] != p[1] || p[0] != p[2]) return false;
    grey[i] = p[0];
  }
  return true;
}

class TesseractEngine final : public OcrEngine {
 public:
  explicit TesseractEngine(const Tesseract& t) : t_(t), api_(t.create()) {}
  ~TesseractEngine() override {
    if (api_) t_.destroy(api_);
  }
  TesseractEngine(const TesseractEngine&) = delete;
  TesseractEngine& operator=(const TesseractEngine&) = delete;

  bool load(const std::string& tessdata, const std::string& code) {
    if (!api_) return false;
    // Tesseract's own diagnostics would otherwise go to the program's standard error.
    char name[] = "debug_file", value[] = "/dev/null";
    char* names[] = {name};
    char* values[] = {value};
    if (t_.init(api_, tessdata.c_str(), code.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values, 1, 0) != 0)
      return false;
    // At the default of 45 a closed bubble outline stays one blob with the letters as its children, and
    // a short text inside it is never read.
    t_.set_variable(api_, "edges_children_count_limit", "5");
    // Sparse text: bubbles stand anywhere on a page; no orientation detection runs.
    t_.set_page_seg_mode(api_, tesseract::PSM_SPARSE_TEXT);
    return true;
  }

  std::optional<std::uint32_t> max_image_dimension() override { return std::nullopt; }

  Result<std::vector<EngineLine>> recognize(const OcrBitmap& bitmap) override {
    struct ClearAfter {
      const Tesseract& t;
      TessBaseAPI* api;
      ~ClearAfter() { t.clear(api); }
    } clear_after{t_, api_};
    // Tesseract thresholds each colour channel on its own, makes its grey copy and scales every line in
    // colour; with equal channels each step gives the grey image's answer, so such a page (every scan of
    // a black-and-white page decoded as RGB) is handed over as grey, a third of the bytes to work through.
    const std::uint8_t* pixels = bitmap.pixels;
    std::uint32_t channels = bitmap.channels;
    if (channels == 3 && grey_of_equal_channels(bitmap, grey_)) pixels = grey_.data(), channels = 1;
    t_.set_image(api_, pixels, static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
                 static_cast<int>(channels), static_cast<int>(bitmap.width * channels));
    t_.set_source_resolution(api_, 300);
    if (t_.recognize(api_, nullptr) != 0) return fail("recognition failed.");
    std::vector<EngineLine> lines;
    std::unique_ptr<TessResultIterator, decltype(t_.iterator_delete)> it(t_.iterator(api_), t_.iterator_delete);
    if (!it) return lines;
    const TessPageIterator* page = t_.page_iterator(it.get());
    do {
      if (lines.empty() || t_.at_beginning_of(page, tesseract::RIL_TEXTLINE)) lines.emplace_back();
      std::unique_ptr<char, decltype(t_.delete_text)> text(t_.text(it.get(), tesseract::RIL_WORD), t_.delete_text);
      if (!text || is_blank_word(text.get())) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!t_.bounding_box(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      lines.back().push_back(EngineWord{text.get(), double(left), double(top), double(right - left),
                                        double(bottom - top), t_.confidence(it.get(), tesseract::RIL_WORD) / 100.0f});
    } while (t_.next(it.get(), tesseract::RIL_WORD));
    return lines;
  }

 private:
  const Tesseract& t_;
  TessBaseAPI* api_;
  std::vector<std::uint8_t> grey_;  // kept between pages
};

struct Slot {
  std::string tessdata;
  std::string code;
  std::unique_ptr<TesseractEngine> engine;
  std::chrono::steady_clock::time_point put_back{};
};

// Engines between uses, shared by every thread: a thread that turns to a page in another language puts
// its engine back and takes one another thread put back, rather than each thread loading every language.
class IdleEngines {
 public:
  std::optional<Slot> take(const std::string& tessdata, std::string_view code) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it)
      if (it->tessdata == tessdata && it->code == code) {
        Slot slot = std::move(*it);
        idle_.erase(std::next(it).base());
        return slot;
      }
    return std::nullopt;
  }
  void put(Slot slot) {
    Slot dropped;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    if (idle_.size() == kIdleEngines) {
      dropped = std::move(idle_.front());
      idle_.erase(idle_.begin());
    }
    slot.put_back = std::chrono::steady_clock::now();
    idle_.push_back(std::move(slot));
  }
  std::vector<Slot> take_unused_for(std::chrono::steady_clock::duration age) {
    std::vector<Slot> dropped;
    std::lock_guard lock(mutex_);
    const auto before = std::chrono::steady_clock::now() - age;
    // The most recently put back last: the old ones are a prefix.
    auto end = std::find_if(idle_.begin(), idle_.end(), [&](const Slot& s) { return s.put_back > before; });
    std::move(idle_.begin(), end, std::back_inserter(dropped));
    idle_.erase(idle_.begin(), end);
    return dropped;
  }

 private:
  std::mutex mutex_;
  std::vector<Slot> idle_;  // the most recently put back last
};

// Made at the first engine put back, so after Tesseract's own statics (its dictionary cache among them),
// and so destroyed, with the engines it holds, before them at exit.
std::atomic<bool> any_put_back{false};
IdleEngines& idle_engines() {
  static IdleEngines engines;
  return engines;
}
void put_back(Slot slot) {
  idle_engines().put(std::move(slot));
  any_put_back.store(true, std::memory_order_release);
}
std::optional<Slot> take_idle(const std::string& tessdata, std::string_view code) {
  if (!any_put_back.load(std::memory_order_acquire)) return std::nullopt;
  return idle_engines().take(tessdata, code);
}

class TesseractSource final : public OcrEngineSource {
 public:
  TesseractSource() = default;
  TesseractSource(const TesseractSource&) = delete;
  TesseractSource& operator=(const TesseractSource&) = delete;
  ~TesseractSource() override {
    if (held_) put_back(std::move(*held_));
  }

  OcrEngine* engine_for(std::string_view tag) override {
    auto code = tesseract_language(tag);
    if (!code) return nullptr;
    std::string dir = tessdata_dir();
    if (held_ && held_->tessdata == dir && held_->code == *code) return held_->engine.get();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / (std::string(*code) + ".traineddata"), ec))
      return nullptr;
    if (held_) put_back(std::move(*std::exchange(held_, std::nullopt)));
    if ((held_ = take_idle(dir, *code))) return held_->engine.get();
    const Tesseract* t = tesseract();
    if (!t) return nullptr;
    auto engine = std::make_unique<TesseractEngine>(*t);
    if (!engine->load(dir, std::string(*code))) return nullptr;
    engine_loads.fetch_add(1, std::memory_order_relaxed);
    held_ = Slot{std::move(dir), std::string(*code), std::move(engine)};
    return held_->engine.get();
  }

 private:
  std::optional<Slot> held_;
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

void drop_idle_ocr_engines(std::chrono::steady_clock::duration unused_for) {
  if (!any_put_back.load(std::memory_order_acquire)) return;
  // Freed outside the pool's lock, the heap they leave with them.
  if (std::vector<Slot> due = idle_engines().take_unused_for(unused_for); !due.empty())
    give_back_freed_heap([&] { due.clear(); });
}

}  // namespace pln
