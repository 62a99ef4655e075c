/*
 * Turns one page request into typeset bubbles as JSON. The request is reduced to a key, and a
 * cached answer under that key ends the work early. Otherwise the page's text blocks are
 * recognised, their translations come from the history or from the engine, and the page image is
 * decoded to measure the lettering. Texts, translations, styles and rectangles are parallel lists
 * tied to the blocks by index, so none may be reordered or filtered alone.
 */
#include "translate/translate_page.hpp"

#include <fmt/format.h>
#include <bit>
#include <nlohmann/json.hpp>
#include <utility>

#include "archive/archive_cache.hpp"
#include "core/clock.hpp"
#include "image/image.hpp"
#include "library/listing_cache.hpp"
#include "ocr/page_recognition.hpp"
#include "pages/page_access.hpp"
#include "pages/page_edit_epoch.hpp"
#include "translate/page_cache.hpp"
#include "translate/typeset_bubble.hpp"

namespace pln {
namespace {

// SipHash with one compression and three finalisation rounds, keys zero.
class SipHash13 {
 public:
  // Bytes gather in `tail_`, lowest byte first, and every eighth one completes a word to mix in.
  // `length_` runs on between calls, so how the input is split over calls does not change the
  // hash.
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      tail_ |= std::uint64_t(c) << (8 * (length_ % 8));
      if (++length_ % 8 == 0) compress(std::exchange(tail_, 0));
    }
  }
  // At most seven bytes are pending here, which leaves the top byte free for the length modulo
  // 256. The state is consumed, so this is called once, after the last add.
  std::uint64_t finish() {
    compress(tail_ | (length_ << 56));
    v2_ ^= 0xff;
    round(), round(), round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_, v1_ = std::rotl(v1_, 13), v1_ ^= v0_, v0_ = std::rotl(v0_, 32);
    v2_ += v3_, v3_ = std::rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = std::rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = std::rotl(v1_, 17), v1_ ^= v2_, v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_ = 0x736f6d6570736575, v1_ = 0x646f72616e646f6d, v2_ = 0x6c7967656e657261, v3_ = 0x7465646279746573;
  std::uint64_t tail_ = 0, length_ = 0;
};

// A clock that fails yields 0 rather than an error; 1999 ms gives 1.
std::uint64_t unix_seconds() { return system_clock().unix_ms().value_or(0) / 1000; }

// The page's pixels, or none when it cannot be decoded (within the pixel budget).
std::optional<PagePixels> page_pixels(std::string_view bytes) {
  auto rgb = decode_image(bytes);
  if (!rgb) return std::nullopt;
  PagePixels pixels{std::move(*rgb), {}};
  // Read from `pixels.rgb`, because the decoded image has already been moved there.
  pixels.grey = grey_from_rgb(pixels.rgb);
  return pixels;
}

}  // namespace

// The 0xFF separators cannot occur in UTF-8 text, so "ab" to "c" and "a" to "bc" hash differently.
// The order of the terms counts too.
std::uint64_t glossary_hash(std::span<const GlossaryTerm> glossary) {
  SipHash13 h;
  std::uint64_t count = glossary.size();
  char le[8];
  // Shifting fixes the byte order on every platform: a count of 258 starts 02 01 and continues
  // with zeros.
  for (int i = 0; i < 8; ++i) le[i] = char(count >> (8 * i));
  h.add({le, 8});
  for (const auto& term : glossary) {
    h.add(term.from), h.add("\xff");
    h.add(term.to), h.add("\xff");
  }
  return h.finish();
}

Json typeset_page(std::optional<std::string_view> page, std::span<const OcrBox> boxes,
                  std::span<const std::string> translations) {
  const auto pixels = page ? page_pixels(*page) : std::nullopt;
  std::vector<BubbleStyle> styles;
  for (const auto& box : boxes) styles.push_back(measure_bubble_style(pixels ? &*pixels : nullptr, box));
  // The median needs the styles of all blocks, hence a complete measuring pass before the first
  // bubble is assembled.
  const float median = page_stroke_median(styles);
  const auto rects = rects_of(boxes);
  const GreyImage* grey = pixels ? &pixels->grey : nullptr;
  Json out = Json::array();
  for (std::size_t i = 0; i < boxes.size() && i < translations.size(); ++i)
    out.push_back(assemble_bubble(boxes[i], translations[i], styles[i], grey, rects, median));
  return out;
}

// `force` is not part of the key, so a forced run stores its bubbles where an ordinary request
// will look for them.
std::string page_key(const PageRequest& r, std::uint64_t epoch, std::string_view label) {
  return fmt::format("{}|{}|{}|{}|{}|{}>{}|{:x}|{}", r.path, r.chapter, r.page, epoch, r.rtl, r.source, r.target,
                     glossary_hash(r.glossary), label);
}

Result<Json> translate_page(App& app, const PageRequest& r, const PageTranslator& translator,
                            const PageServices& services) {
  const std::uint64_t epoch = page_edit_epoch(app).value();
  const std::string key = page_key(r, epoch, translator.label);
  // Held until the function returns and taken before the cache lookup, so that a waiting request
  // looks only after the earlier one has stored its bubbles.
  const auto claim = claim_page_key(app, key);
  if (!r.force)
    if (auto hit = cached_page_translation(app, key)) return std::move(*hit);

  ArchiveCache& archives = archive_cache(app);
  auto boxes = TRY(recognize_page(archives, epoch, r.path, r.chapter, r.page, r.rtl, r.source,
                                  services.ocr ? *services.ocr : tesseract_engines()));
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text);

  const ChapterList chapters = list_chapters(std::filesystem::path(r.path));
  // Null for an index past the chapter list; then the history is neither read nor written and the
  // bubbles are typeset without pixels.
  const ChapterSource* chapter = r.chapter < chapters->size() ? &(*chapters)[r.chapter] : nullptr;
  std::optional<std::string> chapter_key;
  if (chapter) chapter_key = history_chapter_key(r.path, chapter->path, chapter->prefix);
  const auto terms = page_glossary_terms(texts, r.glossary);
  const HistoryStore& history = services.history ? *services.history : history_store(app);
  const PageId id{r.page, r.source, r.target, translator.name};

  std::optional<std::vector<std::string>> translations;
  if (!r.force && chapter_key) translations = find_saved_translation(history, r.path, *chapter_key, id, texts, terms);
  // Reused translations skip the save as well as the engine. An engine failure returns from here,
  // leaving both the history and the page cache without an entry from this run.
  if (!translations) {
    if (texts.empty())
      translations.emplace();  // every engine, "apple" too
    else if (!translator.translate)
      return fail("unavailable");
    else
      translations = TRY(translator.translate(texts));
    if (chapter_key)
      save_translated_page(
          history, r.path, *chapter_key,
          SavedPage{id.page, id.source, id.target, id.engine, terms, texts, *translations, {}, {}, unix_seconds()});
  }

  // `page` owns the bytes that the view passed to typeset_page points into, so it has to outlive
  // that call.
  const auto page = chapter ? chapter_page(archives, *chapter, r.page) : std::nullopt;
  Json bubbles =
      typeset_page(page ? std::optional<std::string_view>(page->page.bytes) : std::nullopt, boxes, *translations);
  cache_page_translation(app, key, bubbles);
  return bubbles;
}

}  // namespace pln
