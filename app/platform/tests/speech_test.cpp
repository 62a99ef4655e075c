// The system voices on espeak-ng: language tags both ways, the voice list and WAV answers.
#include <gtest/gtest.h>

#include <set>

#include "core/bytes.hpp"
#include "core/testing/result_error.hpp"
#include "platform/speech.hpp"

namespace pln {
namespace {

TEST(SpeechTags, EspeakNamesAsBcp47AndBack) {
  // A bare "cmn" gains the region CN, and "cmn-latn-pinyin" shows the order of the parts:
  // language, script, region, variant.
  const std::pair<const char*, const char*> to_bcp47[] = {
      {"en-us", "en-US"},
      {"cmn", "zh-CN"},
      {"yue", "zh-HK"},
      {"en-gb-x-rp", "en-GB-x-rp"},
      {"cmn-latn-pinyin", "zh-Latn-CN-pinyin"},
      {"fr", "fr"},
      {"pt-br", "pt-BR"},
      {"es-419", "es-419"},
  };
  for (auto [espeak, tag] : to_bcp47) EXPECT_EQ(bcp47_from_espeak(espeak), tag) << espeak;
  // The way back loses detail: zh-CN and zh-TW both become "cmn". An underscore is accepted as the
  // separator, as in pt_BR.
  const std::pair<const char*, const char*> to_espeak[] = {
      {"en-US", "en-us"}, {"zh-CN", "cmn"}, {"zh-TW", "cmn"}, {"zh-HK", "yue"}, {"pt_BR", "pt-br"},
  };
  for (auto [tag, espeak] : to_espeak) EXPECT_EQ(espeak_from_bcp47(tag), espeak) << tag;
}

// Reads the data size at offset 40 of a 44-byte WAV header and halves it for 16-bit samples, so
// 44100 bytes give 22050. Anything shorter than a header counts as no samples.
std::size_t samples_of(const std::string& wav) { return wav.size() < 44 ? 0 : read_le32(wav, 40) / 2; }

TEST(SystemSpeech, VoicesAreListedOnceWithOneDefault) {
  auto voices = system_voices();
  ASSERT_TRUE(voices) << voices.error();
  ASSERT_FALSE(voices->empty());
  std::set<std::string> names;
  int defaults = 0;
  bool american = false;
  for (const auto& v : *voices) {
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    defaults += v.is_default;
    american |= v.lang == "en-US";
    EXPECT_FALSE(v.lang.empty()) << v.name;
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_TRUE(american);
}

TEST(SystemSpeech, TextBecomesWavThatShortensAsTheRateGrows) {
  auto slow = speak_to_wav({"Reading the page aloud, one bubble at a time.", "", "en-US", 0.6});
  auto fast = speak_to_wav({"Reading the page aloud, one bubble at a time.", "", "en-US", 1.8});
  ASSERT_TRUE(slow) << slow.error();
  ASSERT_TRUE(fast) << fast.error();
  EXPECT_EQ(slow->substr(0, 4), "RIFF");
  EXPECT_EQ(read_le32(*slow, 24), 22050u);
  // The rates differ threefold, but only a factor above 1.5 is required, as pauses need not scale
  // evenly. With 10000 fast samples, the slow reading must exceed 15000.
  EXPECT_LT(samples_of(*fast) * 3 / 2, samples_of(*slow));

  auto voices = system_voices();
  ASSERT_TRUE(voices);
  // Here the voice is chosen by its listed name, with the language left empty.
  auto by_name = speak_to_wav({"Bonjour", voices->front().name, "", 1.0});
  EXPECT_TRUE(by_name) << by_name.error();
}

TEST(SystemSpeech, AReadingPastItsLimitIsLeftBehindAndHoldsNoLaterOne) {
  // Minutes of audio: far past a limit of a millisecond. The caller gets the sentence at its limit; the
  // reading left behind stops, so the next one, with the usual limit, is read.
  std::string pages;
  // The sentence is 66 bytes long, so this builds 264000 bytes of text.
  for (int i = 0; i < 4000; ++i) pages += "The tide came in over the long grey sand, and the boats went out. ";
  SpeechRequest long_one{pages, "", "en-US", 1.0};
  long_one.limit = std::chrono::milliseconds(1);
  EXPECT_EQ(error_of(speak_to_wav(long_one)), "The system voice took too long to read the text.");
  // Were the abandoned reading still holding the engine, this request would run into its own
  // limit.
  auto next = speak_to_wav({"Hello again.", "", "en-US", 1.0});
  ASSERT_TRUE(next) << next.error();
  EXPECT_GT(samples_of(*next), 0u);
  EXPECT_TRUE(system_voices());
}

TEST(SystemSpeech, HostileInputIsRefusedOrReadSafely) {
  // Empty text still succeeds, with a bare header. An error would become an empty string of size 0
  // and fail the comparison.
  EXPECT_EQ(speak_to_wav({"", "", "", 1.0}).value_or("").size(), 44u);
  EXPECT_TRUE(speak_to_wav({"\xff\xfe bad \xc3", "", "en", 1.0}));
  // A rate that is not a number must not make the request fail.
  EXPECT_TRUE(speak_to_wav({"😀😀", "", "en", std::numeric_limits<double>::quiet_NaN()}));
  // Names shaped like paths get the same answer as an unknown name, so the error doesn't reveal
  // whether such a file exists.
  for (const char* voice : {"../../../../etc/passwd", "gmw/af", "nobody"})
    EXPECT_EQ(error_of(speak_to_wav({"Hi", voice, "", 1.0})), "There is no system voice by that name.") << voice;
  // The language is checked separately and has its own message.
  EXPECT_EQ(error_of(speak_to_wav({"Hi", "", "en/../../x", 1.0})), "That isn't a language tag.");
}

}  // namespace
}  // namespace pln
