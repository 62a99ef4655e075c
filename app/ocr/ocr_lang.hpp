// The recognition language of the calling thread and the engine language tag it reads with.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pln {

// The calling thread's recognition language code; "en" on a new thread.
const std::string& current_ocr_lang();
void set_ocr_lang(std::string_view code);
void reset_ocr_lang();  // back to "en"

bool ocr_lang_is_english();  // exactly "en"
bool ocr_lang_is_cjk();      // begins with "ja" or "zh"

// Sets the thread's language for a scope and puts "en" back at its end, whatever happens in between.
class OcrLangScope {
 public:
  explicit OcrLangScope(std::string_view code) { set_ocr_lang(code); }
  ~OcrLangScope() { reset_ocr_lang(); }
  OcrLangScope(const OcrLangScope&) = delete;
  OcrLangScope& operator=(const OcrLangScope&) = delete;
};

// The engine language tag of a code, compared exactly: "ja" → "ja-JP", "zh" → "zh-Hans", anything
// unknown → "en-US".
std::string_view ocr_language_tag(std::string_view code);

// The tags of the user's languages ($LANGUAGE, $LC_ALL, $LC_MESSAGES, $LANG), then "en-US".
std::vector<std::string> profile_language_tags();

}  // namespace pln
