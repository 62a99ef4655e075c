/*
 * Checks the rules that turn recognised lines into the text and measures of a box. The text
 * functions are tested one by one, then box_from_lines, where their effects appear together with
 * sorting, measuring and rejecting, and finally the JSON form of the results. Many rules depend on
 * the language in force, so those tables name a language and open an OcrLangScope before the call.
 * Characters outside ASCII are written as escapes, and a few inputs hold invalid UTF-8 on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ocr/ocr_lang.hpp"
#include "ocr/text_cleanup.hpp"

namespace pln {
namespace {

// The order of the parameters differs from that of OcrLine: y and h come before confidence, x and
// w, so that cases can leave out the horizontal place.
OcrLine line(std::string text, double y = 0, double h = 0.05, float confidence = 1.0f, double x = 0.1, double w = 0.2) {
  return OcrLine{std::move(text), x, y, w, h, confidence};
}

TEST(TextCleanup, JoinLines) {
  struct Case {
    const char* lang;
    // In English a hyphen at a line's end either disappears and the halves close up, or becomes a
    // long dash with a space. Japanese keeps the hyphen and sets lines together without a space,
    // while Korean needs the space between lines but still closes up after a hyphen. Blank lines
    // and a lone "-" add nothing.
    std::vector<std::string> lines;
    const char* joined;
  } cases[] = {
      {"en", {"I WAS GOING TO-", "WAIT!"}, "I WAS GOING TOWAIT!"},
      {"en", {"I was going to-", "Wait!"}, "I was going to\u2014 Wait!"},
      {"en", {"I was going to-", "wait!"}, "I was going towait!"},
      {"en", {"but-", "I know"}, "but\u2014 I know"},
      {"en", {"BUT-", "I know"}, "BUT\u2014 I know"},
      {"en", {"BUT-", "It is"}, "BUTIt is"},
      {"en", {"well--", "what"}, "well-- what"},
      {"en", {"-", "so"}, "so"},
      {"en", {"What", "?!"}, "What?!"},
      {"en", {"What", "\u2026"}, "What\u2026"},
      {"en", {"What", "..."}, "What ..."},
      {"en", {"  a  ", "", " \u3000 ", "b"}, "a b"},
      {"en", {"re-", "\u00a1Hola!"}, "re- \u00a1Hola!"},
      {"en", {}, ""},
      {"es", {"\u00bfQu\u00e9", "pasa?"}, "\u00bfQu\u00e9 pasa?"},
      {"es", {"incre\u00ed-", "ble"}, "incre\u00edble"},
      {"ko", {"\uc548\ub155-", "\ud558\uc138\uc694"}, "\uc548\ub155\ud558\uc138\uc694"},
      {"ko", {"\uc548\ub155", "\ud558\uc138\uc694"}, "\uc548\ub155 \ud558\uc138\uc694"},
      {"ja", {"\u3053\u3093\u306b\u3061\u306f ", " \u4e16\u754c", "!"}, "\u3053\u3093\u306b\u3061\u306f\u4e16\u754c!"},
      {"ja", {"I WAS GOING TO-", "WAIT!"}, "I WAS GOING TO-WAIT!"},
      {"zh-Hant", {"\u4f60\u597d", "\u4e16\u754c"}, "\u4f60\u597d\u4e16\u754c"},
  };
  for (const auto& c : cases) {
    OcrLangScope lang(c.lang);
    EXPECT_EQ(join_lines(c.lines), c.joined) << c.lang << ": " << ::testing::PrintToString(c.lines);
  }
}

TEST(TextCleanup, HyphenBeforeTheNextLineIsADashOnlyWhenTheCaseSaysSo) {
  struct Case {
    const char* previous;
    const char* next;
    bool dash;
  } cases[] = {
      {"BUT-", "I", true},
      {"BUT-", "I'M", true},
      {"BUT-", "It", false},
      {"but-", "It", true},
      {"going to-", "wait", false},
      {"going to-", "Wait", true},
      {"TO-", "Wait", false},
      {"\u00e9t\u00e9-", "\u00dcber", true},
      {"x-", "", false},
      {"X-", "I\u00e9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_dash_break(c.previous, c.next), c.dash) << c.previous << " " << c.next;
}

TEST(TextCleanup, StrayLastLine) {
  struct Case {
    const char* lang;
    // The last line goes when it is a single word of letters alone and the line before ends a
    // sentence, where a closing quote or bracket may follow the mark. A line that is the only one
    // stays, and in Japanese nothing is dropped.
    std::vector<std::string> lines;
    bool dropped;
  } cases[] = {
      {"en", {"I CAN'T BELIEVE IT!", "BOOM"}, true},
      {"en", {"I CAN'T BELIEVE IT!", "BOOM!"}, false},
      {"en", {"I CAN'T BELIEVE IT!", "BO-OM"}, false},
      {"en", {"I CAN'T BELIEVE IT", "BOOM"}, false},
      {"en", {"I CAN'T BELIEVE IT!", "BIG BOOM"}, false},
      {"en", {"I CAN'T BELIEVE IT!\u201d", "BOOM"}, true},
      {"en", {"I CAN'T BELIEVE IT.)", "BOOM"}, true},
      {"en", {"WAIT", "WHAT?", "BOOM"}, true},
      {"en", {"BOOM"}, false},
      {"es", {"\u00a1NO PUEDE SER!", "BUM"}, true},
      {"ko", {"\uc815\ub9d0!", "\ucf85"}, true},
      {"ja", {"I CAN'T BELIEVE IT!", "BOOM"}, false},
      {"ja", {"\u3059\u3054\u3044\uff01", "\u30c9\u30f3"}, false},
  };
  for (const auto& c : cases) {
    OcrLangScope lang(c.lang);
    std::vector<OcrLine> lines;
    // All lines get the same box, so the decision can only come from the text.
    for (const auto& t : c.lines) lines.push_back(line(t));
    drop_stray_last_line(lines);
    EXPECT_EQ(lines.size(), c.lines.size() - (c.dropped ? 1 : 0)) << c.lang << ": " << c.lines.front();
  }
}

TEST(TextCleanup, TidyText) {
  struct Case {
    const char* lang;
    // In English a Z after certain words is read as a question mark: "WHYZ!" becomes "WHY?!" and
    // then "Why?!", while "QUIZ" keeps its letter. Text is re-cased from 70 % capitals on: "Hello
    // THERE" has 6 of 10 and stays, "ABCDEFGhij" has 7 of 10 and changes. The lone "I" keeps its
    // capital in English only. Symbols and invalid bytes are removed, and what is left without
    // enough text becomes empty.
    const char* text;
    const char* tidy;
  } cases[] = {
      {"en", "WHYZ!", "Why?!"},
      {"en", "OKZ.", "Ok?."},
      {"en", "QUIZ", "Quiz"},
      {"en", "WHY'DZ", "Why'd?"},
      {"en", "whyz", "why?"},  // all lower case: repaired, not re-cased
      {"es", "WHYZ!", "Whyz!"},
      {"ko", "WHYZ!", "Whyz!"},
      {"en", "YES, AND I THINK SO", "Yes, and I think so"},
      {"es", "YES, AND I THINK SO", "Yes, and i think so"},
      {"en", "I'M SURE I\u2019LL GO (I THINK)", "I'm sure I\u2019ll go (I think)"},
      {"en", "HI IS IT", "Hi is it"},
      {"en", "!?", ""},
      {"en", "A!", ""},
      {"en", "\u266a la  la \u266a", "la la"},
      {"en", "WOW \U0001F600 NICE", "Wow nice"},
      {"en", "WOW\xff NICE\xc3", "Wow nice"},
      {"en", "WAIT. 3 MORE\nTO GO", "Wait. 3 More to go"},
      {"en", "Hello   there\n\nfriend #1 @home", "Hello there friend 1 home"},
      {"en", "Hello THERE", "Hello THERE"},  // 60 % capitals
      {"en", "ABCDEFGhij", "Abcdefghij"},    // exactly 70 %
      {"es", "\u00a1HOLA! \u00abAMIGO\u00bb", "\u00a1Hola! \u00abAmigo\u00bb"},
      {"es", "\u00bfQU\u00c9 PASA? \u00c9L NO", "\u00bfQu\u00e9 pasa? \u00c9l no"},
      {"ja", "\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c\uff01\u266a",
       "\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c\uff01"},
      {"ja", "\u300c\u3048\u3048\uff1f\u300d \u301c \u30fc\u30fb",
       "\u300c\u3048\u3048\uff1f\u300d \u301c \u30fc\u30fb"},
      {"ja", "WHYZ!", "Whyz!"},
      {"ko", "\uc548\ub155\ud558\uc138\uc694 \u2605 \uce5c\uad6c!", "\uc548\ub155\ud558\uc138\uc694 \uce5c\uad6c!"},
      {"en", "", ""},
  };
  for (const auto& c : cases) {
    OcrLangScope lang(c.lang);
    EXPECT_EQ(tidy_text(c.text), c.tidy) << c.lang << ": " << c.text;
  }
}

TEST(TextCleanup, TrimSentenceEnd) {
  struct Case {
    // Cutting starts at the first full stop or ellipsis of the closing marks and takes whatever
    // follows: "Wait...!" loses its exclamation mark too, while "A?." keeps the question mark in
    // front of the stop.
    const char* text;
    const char* trimmed;
  } cases[] = {{"What!?", "What!?"}, {"Wait...!", "Wait"}, {"So\u2026", "So"}, {"...", ""}, {"A?.", "A?"}};
  for (const auto& c : cases) EXPECT_EQ(trim_sentence_end(c.text), c.trimmed) << c.text;
}

TEST(TextCleanup, Fragments) {
  struct Case {
    const char* lang;
    // Languages with spaces count words, so two without a closing mark are a fragment and three
    // are not. Japanese counts characters and skips the space: two are a fragment, three are not.
    // A closing mark ends the matter in both, and empty text is a fragment.
    const char* text;
    bool fragment;
  } cases[] = {
      {"en", "OK", true},
      {"en", "NO WAY", true},
      {"en", "NO WAY.", false},
      {"en", "I AM HERE", false},
      {"en", "", true},
      {"es", "\u00bfQU\u00c9 PASA", true},
      {"es", "\u00bfQU\u00c9 PASA?", false},
      {"ja", "\u306f\u3044", true},
      {"ja", "\u306f\u3044\u306f", false},
      {"ja", "\u3048\u3048\uff1f", false},
      {"ja", "\u306f \u3044", true},
      {"ko", "\uc548\ub155\ud558\uc138\uc694", true},
      {"ko", "\uc815\ub9d0 \uadf8\ub798 \uc694", false},
  };
  for (const auto& c : cases) {
    OcrLangScope lang(c.lang);
    EXPECT_EQ(is_fragment(c.text), c.fragment) << c.lang << ": " << c.text;
  }
}

TEST(TextCleanup, UpperCasePagesRejectWeakLowerCaseClusters) {
  struct Case {
    const char* text;
    // On a page of capitals, lower case text survives only with punctuation and a confidence of at
    // least 0.75, so 0.74 fails. NaN fails as well, since it is never at least anything.
    float confidence;
    bool upper;
    bool kept;
  } cases[] = {
      {"well, here we go", 0.9f, true, true},   {"well here we go", 0.9f, true, false},
      {"well, here we go", 0.74f, true, false}, {"well, here we go", 0.75f, true, true},
      {"well, here we go", NAN, true, false},   {"WELL HERE WE GO", 0.5f, true, true},  // capitals are never weak
      {"well here we go", 0.9f, false, true},   {"well, here we go", 0.74f, false, true},
  };
  for (const auto& c : cases) {
    auto box = box_from_lines({line(c.text, 0.1, 0.05, c.confidence)}, c.upper);
    EXPECT_EQ(box.has_value(), c.kept) << c.text << " " << c.confidence << " " << c.upper;
  }
  // Every line's confidence counts.
  EXPECT_FALSE(box_from_lines({line("well,", 0.1, 0.05, 0.9f), line("here we go", 0.2, 0.05, 0.5f)}, true));
}

TEST(TextCleanup, BoxFromLinesOrdersJoinsAndMeasures) {
  OcrLangScope lang("en");
  // Given out of order, so the lines must first be sorted by their top: 0.20, 0.30, 0.40. "WAIT!"
  // then ends a sentence right before "BOOM", which makes it stray, and the hyphen closes up
  // before the text is re-cased.
  auto box =
      box_from_lines({line("WAIT!", 0.30, 0.04, 1, 0.25, 0.10), line("I WAS GOING TO-", 0.20, 0.05, 1, 0.10, 0.45),
                      line("BOOM", 0.40, 0.20, 1, 0.05, 0.60)},
                     false);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "I was going towait!");
  EXPECT_FALSE(box->outline);
  // The stray BOOM is gone from the box as well.
  EXPECT_DOUBLE_EQ(box->x, 0.10);
  // The two lines left reach from 0.20 to 0.34 and from 0.10 to 0.55, which gives the height 0.14
  // and the width 0.45.
  EXPECT_DOUBLE_EQ(box->y, 0.20);
  EXPECT_DOUBLE_EQ(box->w, 0.45);
  EXPECT_DOUBLE_EQ(box->h, 0.14);
  EXPECT_DOUBLE_EQ(box->line_h, 0.05);  // index 1 of the two heights
  // Taken from the lines as they were read, because the tidied text is no longer in capitals.
  EXPECT_TRUE(box->caps);
  // Widths per character and line height: 0.45 / 12 / 0.05 and 0.10 / 5 / 0.04.
  EXPECT_DOUBLE_EQ(box->pitch, 0.45 / 12 / 0.05);
}

TEST(TextCleanup, BoxMeasures) {
  struct Case {
    std::vector<OcrLine> lines;
    double line_h;
    // Width per character, spaces not counted, over the line's height; the median of the lines is
    // kept. "Hello there" has 10 characters: 0.2 / 10 / 0.05 = 0.4. Lines of two characters or of
    // height 0 are left out, and 0 means that no line was usable.
    double pitch;
    bool caps;
  } cases[] = {
      {{line("Hello there", 0.1, 0.05)}, 0.05, 0.2 / 10 / 0.05, false},
      {{line("HI", 0.1, 0.05), line("YO", 0.2, 0.07)}, 0.07, 0, true},
      {{line("HI", 0.1, 0.05), line("A B", 0.2, 0.07)}, 0.07, 0, true},
      {{line("abc", 0.1, 0.03), line("abc", 0.2, 0.02), line("abc", 0.3, 0.05)}, 0.03, 0.2 / 3 / 0.03, false},
      {{line("ABC", 0.1, 0), line("Abcd", 0.2, 0.04)}, 0.04, 0.2 / 4 / 0.04, true},
      {{line("\u3053\u3093\u306b\u3061\u306f", 0.1, 0.05)}, 0.05, 0.2 / 5 / 0.05, true},  // no lower case
  };
  for (const auto& c : cases) {
    auto box = box_from_lines(c.lines, false);
    ASSERT_TRUE(box) << c.lines.front().text;
    EXPECT_DOUBLE_EQ(box->line_h, c.line_h) << c.lines.front().text;
    EXPECT_DOUBLE_EQ(box->pitch, c.pitch) << c.lines.front().text;
    EXPECT_EQ(box->caps, c.caps) << c.lines.front().text;
  }
}

TEST(TextCleanup, ClustersThatTidyToNothingGiveNoBox) {
  for (const char* lang : {"en", "es", "ja", "ko"}) {
    OcrLangScope scope(lang);
    EXPECT_FALSE(box_from_lines({line("!?")}, false)) << lang;
    // Each line alone has too little text, and so have the two joined, so no box with an empty
    // text may come out.
    EXPECT_FALSE(box_from_lines({line("A!"), line("?")}, false)) << lang;
    EXPECT_FALSE(box_from_lines({}, false)) << lang;
  }
}

TEST(TextCleanup, BoxJsonCarriesOnlyTheSentFields) {
  OcrBox box;
  box.text = "Hi";
  box.x = 0.5;
  // JSON has no NaN, and the library writes null in its place, so a reader of this field must
  // expect both.
  box.y = NAN;
  // Set to a value other than 0 so that its absence from the output means it is left out on
  // purpose.
  box.line_h = 0.1;
  EXPECT_EQ(Json(box).dump(), R"({"text":"Hi","x":0.5,"y":null,"w":0.0,"h":0.0})");
  // The outline appears only when it is set, as four bare numbers in the order of the initialiser.
  box.outline = OcrRect{0.25, 0.5, 0.125, 1};
  EXPECT_EQ(Json(box).dump(), R"({"text":"Hi","x":0.5,"y":null,"w":0.0,"h":0.0,"outline":[0.25,0.5,0.125,1.0]})");
  // The coordinates are exact in binary, but the confidence is a float that is not. Simply widened
  // to double it would print a long tail of digits, and the expected text has four.
  OcrLine l{"a b", 0.25, 0.5, 0.125, 0.0625, 0.9123f};
  EXPECT_EQ(Json(l).dump(), R"({"text":"a b","x":0.25,"y":0.5,"w":0.125,"h":0.0625,"confidence":0.9123})");
}

}  // namespace
}  // namespace pln
