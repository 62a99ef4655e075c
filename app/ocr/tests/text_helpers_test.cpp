/*
 * Table-driven GoogleTest cases for the character classes and for the word and line filters built
 * on them. The inputs sit on the borders of the rules: the first code points of a class, malformed
 * bytes, a NaN height, an overlap of exactly half. The line filters are compared through the texts
 * that survive, so those checks cover order as well as selection.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ocr/text_classes.hpp"
#include "ocr/text_helpers.hpp"

namespace pln {
namespace {

OcrLine line(std::string text, double x, double y, double w, double h) {
  return OcrLine{std::move(text), x, y, w, h, 1.0f};
}

std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(TextClasses, CharacterClassesFollowTheirUnicodeProperties) {
  struct Case {
    char32_t c;
    bool letter, alnum, lower, upper, space;
  } cases[] = {
      {U'a', 1, 1, 1, 0, 0},      {U'Z', 1, 1, 0, 1, 0},      {U'7', 0, 1, 0, 0, 0},
      {U'\u00aa', 1, 1, 1, 0, 0},  // feminine ordinal: a letter from U+00AA on
      {U'\u00b2', 0, 1, 0, 0, 0},  // superscript two: numeric from U+00B2 on
      {U'\u00bd', 0, 1, 0, 0, 0}, {U'\u00c9', 1, 1, 0, 1, 0}, {U'\u00df', 1, 1, 1, 0, 0},
      {U'\u3042', 1, 1, 0, 0, 0}, {U'\u4e00', 1, 1, 0, 0, 0}, {U'\uac00', 1, 1, 0, 0, 0},
      {U'\u0663', 0, 1, 0, 0, 0}, {U'\u3000', 0, 0, 0, 0, 1}, {U'\u00a0', 0, 0, 0, 0, 1},
      {U'\n', 0, 0, 0, 0, 1},     {U'!', 0, 0, 0, 0, 0},      {U'\U0001F600', 0, 0, 0, 0, 0},
      {U'\uFFFD', 0, 0, 0, 0, 0}, {U'\u266a', 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Puts the code point in hex into a failure message; the cast makes it print as a number, not
    // as a character.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uint32_t(c.c));
    EXPECT_EQ(is_letter(c.c), c.letter);
    EXPECT_EQ(is_alphanumeric(c.c), c.alnum);
    EXPECT_EQ(is_lower_letter(c.c), c.lower);
    EXPECT_EQ(is_upper_letter(c.c), c.upper);
    EXPECT_EQ(is_white_space(c.c), c.space);
  }
}

// 0xFF cannot start a sequence and 0xC3 needs a trail byte, which "(" is not, so each reads as one
// U+FFFD and "(" survives. split_words slices the input itself, so the malformed bytes come back
// unchanged.
TEST(TextClasses, InvalidUtf8ReadsAsReplacementCharacters) {
  std::string bad = "a\xff\xc3(b";
  auto chars = to_u32(bad);
  EXPECT_EQ(chars, std::u32string(U"a\uFFFD\uFFFD(b"));
  EXPECT_EQ(count_letters(bad), 2u);
  EXPECT_EQ(split_words("\xff  x\xe2\x82"), (std::vector<std::string_view>{"\xff", "x\xe2\x82"}));
}

// Lower-casing U+0130 gives two code points, i and a combining dot, and sharp s upper-cases to two
// letters. A mapping from one character to one character would fail here.
TEST(TextClasses, CaseMappingsAreTheFullUnicodeOnes) {
  EXPECT_EQ(unicode_lower("\u00c9T\u00c9 \u0130"), "\u00e9t\u00e9 i\u0307");
  EXPECT_EQ(unicode_upper(U'\u00df'), "SS");
  EXPECT_EQ(unicode_upper(U'\u00e9'), "\u00c9");
}

// U+01C6 must give the full capital U+01C4, not the title-case form U+01C5. The leading ">" shows
// that the function appends and does not overwrite.
TEST(TextHelpers, CapitalizeFirstUpperCasesOneCharacterInFull) {
  const struct {
    char32_t first;
    const char *rest, *want;
  } cases[] = {
      {U'\u00df', "e", "SSe"}, {U'k', "enji", "Kenji"}, {U'\u3042', "b", "\u3042b"}, {U'\u01c6', "", "\u01c4"}};
  for (const auto& c : cases) {
    std::string out = ">";
    capitalize_first(out, c.first, c.rest);
    EXPECT_EQ(out, std::string(">") + c.want) << c.want;
  }
}

// The two columns differ only where an apostrophe stands at an end, as in 'tis; one inside a word
// survives both trims.
TEST(TextHelpers, TrimToWordKeepsOnlyAlphanumericEnds) {
  struct Case {
    const char* text;
    const char* word;
    const char* word_alt;
  } cases[] = {
      {"\"Hello!\"", "Hello", "Hello"},
      {"'tis", "tis", "'tis"},
      {"rock\u2019n\u2019", "rock\u2019n", "rock\u2019n\u2019"},
      {"...!?", "", ""},
      {"", "", ""},
      {"\u00bfQu\u00e9?", "Qu\u00e9", "Qu\u00e9"},
      {"(\u00b2)", "\u00b2", "\u00b2"},
      {"\u300c\u3053\u3093\u306b\u3061\u306f\u300d", "\u3053\u3093\u306b\u3061\u306f",
       "\u3053\u3093\u306b\u3061\u306f"},
      {"\U0001F600hi\U0001F600", "hi", "hi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_to_word(c.text), c.word) << c.text;
    EXPECT_EQ(trim_to_word_alt(c.text), c.word_alt) << c.text;
  }
}

TEST(TextHelpers, MixedTokensAreDigitsWithLettersExceptOrdinals) {
  // The last case splits its literal because a hex escape takes all hex digits that follow, so
  // "\xff5a" would not be the byte 0xFF and then "5a".
  struct Case {
    const char* text;
    bool mixed;
  } cases[] = {
      {"the 21st century", false},
      {"2nd", false},
      {"3rd", false},
      {"4TH", false},
      {"(11th)", false},
      {"a B52 bomber", true},
      {"1x", true},
      {"12abc", true},
      {"1960 was a year", false},
      {"hello", false},
      {"?!...", false},
      {"", false},
      {"21sts", true},      // three letters: not an ordinal
      {"s1st", true},       // the digits do not lead
      {"\u0661st", false},  // Arabic-Indic one is no ASCII digit: letters only
      {"\xff"
       "5a",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_mixed_token(c.text), c.mixed) << c.text;
}

TEST(TextHelpers, DropSmallLinesRemovesOnlyShortLinesWithLetters) {
  std::vector<OcrLine> lines{
      line("big", 0, 0, 1, 0.25),           line("small", 0, 0, 1, 0.1),
      line("0.6 exactly", 0, 0, 1, 0.15),   line("!!", 0, 0, 1, 0.01),
      line("123", 0, 0, 1, 0.01),           line("nan", 0, 0, 1, NAN),
      line("\u00e9t\u00e9", 0, 0, 1, 0.05),
  };
  // The limit is 0.6 × 0.25 = 0.15, so a height of exactly 0.15 stays. NaN fails the comparison
  // and its line goes, while "!!" and "123" hold no letter and stay at any height.
  drop_small_lines(lines, 0.25);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"big", "0.6 exactly", "!!", "123"}));
}

TEST(TextHelpers, CollectLineBoxesDropsLinesMostlyCoveredByARectangle) {
  std::vector<OcrLine> lines{
      line("inside", 0.125, 0.125, 0.125, 0.0625),
      line("half", 0.25, 0.125, 0.25, 0.125),  // exactly half covered: stays
      line("most", 0.5, 0.5, 0.25, 0.125),
      line("touching", 0.375, 0, 0.125, 0.125),  // shares an edge only
      line("elsewhere", 0.875, 0.875, 0.0625, 0.0625),
  };
  // "half" overlaps the first rectangle by 0.125 × 0.125, exactly half of its 0.25 × 0.125, and
  // the test is strict. "most" is covered for 0.1875 of its 0.25 width, which is 75%. These are
  // binary fractions, so rounding cannot tip the border case.
  std::vector<OcrRect> rects{{0, 0, 0.375, 0.25}, {0.5625, 0.5, 0.25, 0.25}};
  EXPECT_EQ(texts(collect_line_boxes(lines, rects)), (std::vector<std::string>{"half", "touching", "elsewhere"}));
  EXPECT_EQ(collect_line_boxes(lines, {}).size(), lines.size());
}

}  // namespace
}  // namespace pln
