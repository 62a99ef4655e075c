// Page translation: one page of a series recognised, translated by the engine the request chose, saved in
// the history and laid out as typeset bubbles. Identical requests run one after another and the second is
// answered from the page cache; a page whose recognised text matches a saved page reuses its translations.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "ocr/ocr_records.hpp"
#include "platform/ocr_engine.hpp"
#include "translate/history/store.hpp"

namespace pln {

struct PageRequest {
  std::string path;
  std::uint64_t chapter = 0;
  std::uint64_t page = 0;
  bool rtl = false;
  std::string source = "en";
  std::string target;
  std::vector<GlossaryTerm> glossary;
  bool force = false;
};

// The engine a request chose: its name as the history files it ("llm", "offline", "apple"), its label in
// the page key, and how it translates (never called for a page without text). Without `translate` a page
// with text is "unavailable".
struct PageTranslator {
  std::string name;
  std::string label;
  std::function<Result<std::vector<std::string>>(const std::vector<std::string>& texts)> translate;
};

// SipHash-1-3 with zero keys over the entry count (u64, little-endian), then each `from`, 0xFF, `to`, 0xFF.
std::uint64_t glossary_hash(std::span<const GlossaryTerm> glossary);

// path|chapter|page|epoch|rtl|source>target|hash in hex|label
std::string page_key(const PageRequest& request, std::uint64_t epoch, std::string_view label);

// The bubbles of a translated page: the page decoded when it can be (else typeset without pixels), each
// block's lettering measured, and one bubble per block and translation while both last.
Json typeset_page(std::optional<std::string_view> page, std::span<const OcrBox> boxes,
                  std::span<const std::string> translations);

// What the pipeline reads besides the request; the defaults are the process's.
struct PageServices {
  OcrEngineSource* ocr = nullptr;         // Tesseract's engines when null
  const HistoryStore* history = nullptr;  // the process's history when null
};

// The page's typeset bubbles as JSON, in reading order.
Result<Json> translate_page(App& app, const PageRequest& request, const PageTranslator& translator,
                            const PageServices& services = {});

}  // namespace pln
