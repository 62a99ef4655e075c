// The bubble text tests of the offline page path, on the examples their rules were written from.
#include <gtest/gtest.h>

#include "engines/offline_mt/bubble_text.hpp"
#include "ocr/text_classes.hpp"

namespace pln {
namespace {

TEST(BubbleText, HasLetter) {
  for (const char* text : {"!!", "123", "\u2026", "\u266a", "", " \t", "\xff\xfe", "\u0663\u00bd"})
    EXPECT_FALSE(has_letter(text)) << text;
  for (const char* text : {"\u30c9\u30f3", "2x", "\u00e9", "...a", "\u00aa"}) EXPECT_TRUE(has_letter(text)) << text;
}

TEST(BubbleText, WholeWordAt) {
  const struct {
    const char* text;
    std::size_t pos;
    const char* word;
    bool want;
  } cases[] = {
      {"Kenji's hat", 0, "kenji", true},                                       // an apostrophe is no letter
      {"Kenjiro", 0, "kenji", false},     {"3kenji", 1, "kenji", false},       // a digit before it
      {"kenji3", 0, "kenji", false},                                           // and after it
      {"KENJI", 0, "kenji", true},                                             // the whole text
      {"\u00e9kenji", 2, "kenji", false}, {"\u4e00kenji", 3, "kenji", false},  // a CJK ideograph is a letter
      {"kenji\u00bd", 0, "kenji", false},                                      // ½ is numeric
      {"(kenji)", 1, "kenji", true},      {"ken", 0, "kenji", false},
      {"kenji", 5, "kenji", false},       {"say kenji", 4, "kenji", true},
  };
  for (const auto& c : cases) {
    const std::string lowered = unicode_lower(c.text);
    ASSERT_EQ(lowered.size(), std::string_view(c.text).size()) << c.text;
    EXPECT_EQ(whole_word_at(c.text, lowered, c.pos, c.word), c.want) << c.text << " @" << c.pos;
  }
}

// U+0130 lower-cases one byte longer and U+1E9E one byte shorter, so the two lengths agree while the
// characters between them sit one byte apart: a match there would end inside a character of the text.
TEST(BubbleText, AMatchEndingInsideACharacterIsNoWord) {
  const std::string text = "\u0130x\u1e9e";
  const std::string lowered = unicode_lower(text);
  ASSERT_EQ(lowered, "i\u0307x\u00df");
  ASSERT_EQ(lowered.size(), text.size());
  EXPECT_FALSE(whole_word_at(text, lowered, 3, "x"));  // byte 3 starts ẞ in the text, x in the lowered
}

TEST(BubbleText, ContinuesSentence) {
  const struct {
    const char *prev, *next;
    bool want;
  } cases[] = {
      {"Wait.", "and then", false},  // a full stop ends it whatever follows
      {"I went to the", "Store!", true},
      {"\"Hello,\"", "Bob", true},  // the closing quote goes, the comma stays
      {"He said\u2014", "No", true},
      {"I think", "you're right", true},
      {"Wait", "Then we go", true},
      {"Wait...", "Then we go", false},  // "then" does not follow an ellipsis
      {"Wait\u2026", "\u2026and go", true},
      {"Wait...", "...and go", true},
      {"I can't", "Go", true},
      {"I can\u2019t", "Go", false},  // "cant" is not listed
      {"", "and so", true},
      {"", "So", true},
      {"", "Go", false},
      {"Hello", "", false},
      {"Really?!", "yes", false},
      {"Wait...", "(\"whom", true},  // opening marks are skipped
      {"Wait...", "Which one", true},
      {"It was", "Done", true},
      {"Tony", "Ran", false},
      {"I'M", "Done", true},  // the last word lower-cased
      {"SO THE", "END", true},
      {"Look:", "Here", true},
      {"one-", "Two", true},
      {"a;", "B", true},
      {"Stop!", "\u00e9", false},
      {"Hi", "\u00e9t\u00e9", true},  // a lower-case letter beyond ASCII
      {"Hi", "\u0130F", false},       // İF lower-cases to "i̇f", which is not "if"
      {"Hi", "IF only", true},
      {"\u039f\u0394\u039f\u03a3", "\u03c3\u03b1\u03c2", true},  // Greek lower case opens it
      {"Hi", "\u03a3\u039f", false},                             // ΣΟ: upper case, no listed word
      {"Hi\u201d)", "Then", true},
      {"x ...", "Than", true},
  };
  for (const auto& c : cases) EXPECT_EQ(continues_sentence(c.prev, c.next), c.want) << c.prev << " | " << c.next;
}

}  // namespace
}  // namespace pln
