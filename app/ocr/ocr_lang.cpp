/*
 * Keeps one recognition language per thread and turns codes and locale names into engine tags. The
 * tag lookup works on its argument alone and does not read the thread's language. For the user's
 * languages each locale passes through locale_code and then ocr_language_tag.
 */
#include "ocr/ocr_lang.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace pln {
namespace {

thread_local std::string ocr_lang = "en";

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTags{{
    {"es", "es-ES"},
    {"fr", "fr-FR"},
    {"de", "de-DE"},
    {"it", "it-IT"},
    {"pt", "pt-BR"},
    {"pt-BR", "pt-BR"},
    {"ru", "ru-RU"},
    {"uk", "uk-UA"},
    {"ja", "ja-JP"},
    {"ko", "ko-KR"},
    {"zh", "zh-Hans"},
    {"zh-Hans", "zh-Hans"},
    {"zh-Hant", "zh-Hant"},
}};

// A POSIX locale name ("pt_BR.UTF-8", "zh_TW", "de_DE@euro") as a code of the table above.
std::string locale_code(std::string_view locale) {
  // Without a dot or an at sign the position is npos, and substr keeps the whole name.
  locale = locale.substr(0, locale.find_first_of(".@"));
  auto underscore = locale.find('_');
  std::string_view lang = locale.substr(0, underscore);
  std::string_view region = underscore == std::string_view::npos ? "" : locale.substr(underscore + 1);
  // "zh_TW.UTF-8" becomes zh-Hant, while "zh_CN" falls through to zh, which the table maps to
  // zh-Hans.
  if (lang == "zh" && (region == "TW" || region == "HK" || region == "MO")) return "zh-Hant";
  if (lang == "pt" && region == "BR") return "pt-BR";
  return std::string(lang);
}

}  // namespace

const std::string& current_ocr_lang() { return ocr_lang; }
void set_ocr_lang(std::string_view code) { ocr_lang.assign(code); }
void reset_ocr_lang() { ocr_lang = "en"; }

bool ocr_lang_is_english() { return ocr_lang == "en"; }
bool ocr_lang_is_cjk() { return ocr_lang.size() >= 2 && (ocr_lang.starts_with("ja") || ocr_lang.starts_with("zh")); }

std::string_view ocr_language_tag(std::string_view code) {
  for (auto [known, tag] : kTags)
    if (known == code) return tag;
  return "en-US";
}

std::vector<std::string> profile_language_tags() {
  std::vector<std::string> locales;
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      // A colon at position 0 marks an empty item, as in "de::fr", which gives no locale.
      if (colon != 0) locales.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) locales.emplace_back(value);
  std::vector<std::string> tags;
  for (const auto& locale : locales) {
    std::string tag(ocr_language_tag(locale_code(locale)));
    // The first occurrence keeps its place, so the order of preference holds: "pt_BR:pt" gives
    // pt-BR once.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  // A locale outside the table, such as "C", has already put en-US at its own place, so it is
  // added only when missing.
  if (std::find(tags.begin(), tags.end(), "en-US") == tags.end()) tags.emplace_back("en-US");
  return tags;
}

}  // namespace pln
