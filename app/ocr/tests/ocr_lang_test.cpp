/*
 * Tests the chain from a language code to an engine tag and on to a Tesseract data name, the
 * current language kept per thread, and the tags derived from locale variables. The current
 * language is state that outlives a test unless a scope or reset_ocr_lang puts it back to \"en\".
 */
#include <gtest/gtest.h>

#include <thread>

#include "ocr/ocr_lang.hpp"
#include "platform/ocr_engine.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

// Matching is by exact spelling and case. Whatever is not listed, even \"ja-JP\" or \"ZH\", falls
// back to en-US.
TEST(OcrLang, CodesMapToEngineTagsExactly) {
  struct Case {
    const char* code;
    const char* tag;
  } cases[] = {
      {"en", "en-US"},   {"EN", "en-US"},        {"pt-PT", "en-US"},     {"", "en-US"},      {"es", "es-ES"},
      {"fr", "fr-FR"},   {"de", "de-DE"},        {"it", "it-IT"},        {"pt", "pt-BR"},    {"pt-BR", "pt-BR"},
      {"ru", "ru-RU"},   {"uk", "uk-UA"},        {"ja", "ja-JP"},        {"ja-JP", "en-US"}, {"ko", "ko-KR"},
      {"zh", "zh-Hans"}, {"zh-Hans", "zh-Hans"}, {"zh-Hant", "zh-Hant"}, {"ZH", "en-US"},
  };
  for (const auto& c : cases) EXPECT_EQ(ocr_language_tag(c.code), c.tag) << c.code;
}

TEST(OcrLang, EveryTagNamesInstalledTrainedData) {
  struct Case {
    const char* tag;
    const char* data;
  } cases[] = {{"en-US", "eng"}, {"es-ES", "spa"}, {"fr-FR", "fra"},       {"de-DE", "deu"},
               {"it-IT", "ita"}, {"pt-BR", "por"}, {"ru-RU", "rus"},       {"uk-UA", "ukr"},
               {"ja-JP", "jpn"}, {"ko-KR", "kor"}, {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}};
  for (const auto& c : cases) EXPECT_EQ(tesseract_language(c.tag), c.data) << c.tag;
  // Unlike the code lookup there is no fallback here: a bare code or a longer tag gives no data
  // name.
  EXPECT_EQ(tesseract_language("en"), std::nullopt);
  EXPECT_EQ(tesseract_language("ja-JP-vert"), std::nullopt);
}

// English means exactly \"en\", while the CJK check also accepts longer codes beginning with ja or
// zh. Korean counts as neither.
TEST(OcrLang, EnglishAndCjkModesReadTheThreadsCode) {
  struct Case {
    const char* code;
    bool english;
    bool cjk;
  } cases[] = {
      {"en", true, false},    {"en-US", false, false},  {"EN", false, false}, {"ja", false, true},
      {"ja-JP", false, true}, {"zh-Hant", false, true}, {"zh", false, true},  {"ko", false, false},
      {"j", false, false},    {"", false, false},       {"es", false, false},
  };
  for (const auto& c : cases) {
    OcrLangScope scope(c.code);
    EXPECT_EQ(ocr_lang_is_english(), c.english) << c.code;
    EXPECT_EQ(ocr_lang_is_cjk(), c.cjk) << c.code;
  }
  EXPECT_EQ(current_ocr_lang(), "en");
}

TEST(OcrLang, EachThreadHasItsOwnLanguageStartingAsEnglish) {
  set_ocr_lang("ja");
  std::string seen;
  std::thread([&] { seen = current_ocr_lang(); }).join();
  EXPECT_EQ(seen, "en");
  EXPECT_EQ(current_ocr_lang(), "ja");
  // No scope guards this test, so without the reset \"ja\" would carry over to later tests on the
  // same thread.
  reset_ocr_lang();
  EXPECT_EQ(current_ocr_lang(), "en");
}

TEST(OcrLang, ScopeRestoresEnglishWhenLeftByAnException) {
  try {
    // Unwinding destroys the scope before the handler is entered, so the language is already back
    // afterwards.
    OcrLangScope scope("ko");
    throw std::runtime_error("page failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current_ocr_lang(), "en");
}

TEST(OcrLang, ProfileLanguagesComeFromTheLocaleVariablesThenEnglish) {
  using V = std::optional<std::string>;
  struct Case {
    V language, lc_all, lc_messages, lang;
    std::vector<std::string> tags;
  } cases[] = {
      {{}, {}, {}, {}, {"en-US"}},
      {{}, {}, {}, V("C.UTF-8"), {"en-US"}},
      {{}, {}, {}, V("de_DE.UTF-8"), {"de-DE", "en-US"}},
      {V("fr:ja_JP"), V(""), {}, V("de_DE@euro"), {"fr-FR", "ja-JP", "de-DE", "en-US"}},
      {{}, V("pt_BR.UTF-8"), V("pt_PT"), {}, {"pt-BR", "en-US"}},
      {{}, {}, V("zh_TW.UTF-8"), V("zh_CN.UTF-8"), {"zh-Hant", "zh-Hans", "en-US"}},
      {V("::en_GB"), {}, {}, V("ko_KR"), {"en-US", "ko-KR"}},
  };
  // Tags follow the order LANGUAGE, split at colons, then LC_ALL, LC_MESSAGES and LANG. Encoding
  // and modifier suffixes are ignored, \"C\" adds nothing, and en-US is appended only if not yet
  // listed: \"::en_GB\" puts it ahead of ko-KR, once.
  for (const auto& c : cases) {
    testing::ScopedEnv language("LANGUAGE", c.language), lc_all("LC_ALL", c.lc_all),
        lc_messages("LC_MESSAGES", c.lc_messages), lang("LANG", c.lang);
    EXPECT_EQ(profile_language_tags(), c.tags) << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace pln
