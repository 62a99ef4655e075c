// The voice package's synthesis: the text rules on fixed strings, and whole syntheses with Debian's espeak-ng
// linked into a package made here and a scripted engine in place of the neural one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "core/bytes.hpp"
#include "core/testing/result_error.hpp"
#include "media/kokoro.hpp"
#include "media/kokoro_text.hpp"
#include "media/testing/voice_package.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::write_file;

// A segment's text leaves out the mark that ends it and keeps the space before it. Opening marks
// such as ¿ vanish, and variants are unified: "..." becomes "…", "–" becomes "—" and « becomes “.
// Text without a mark is one segment with an empty ending.
TEST(KokoroText, SegmentsEndAtTheirPunctuation) {
  using Segs = std::vector<TextSegment>;
  const std::pair<const char*, Segs> cases[] = {
      {"Hello, world!", {{"Hello", ","}, {" world", "!"}}},
      {"¿Qué?", {{"Qué", "?"}}},
      {"Sí. ¿Y tú?", {{"Sí", "."}, {" Y tú", "?"}}},
      {"Wait... – «Oui»", {{"Wait", "…"}, {" ", "—"}, {" ", "“"}, {"Oui", "”"}}},
      {"  ", {{"  ", ""}}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(segment_text(text), want) << text;
  EXPECT_FALSE(has_letter_or_digit(" 😀 ,"));
  // An Arabic-Indic digit: the check must go beyond ASCII.
  EXPECT_TRUE(has_letter_or_digit("٣"));
}

// The voice name's first letters choose the language, and the same sounds come out differently for
// each: ɜː turns into ɜɹ for the American voice and stays for the British one, and a plain e
// becomes A for the American voice but stays e in Spanish.
TEST(KokoroText, PhonemesRewrittenByLanguage) {
  const auto us = *kokoro_language("af_heart"), gb = *kokoro_language("bf_emma"), es = *kokoro_language("ef_dora");
  struct Case {
    const char* ipa;
    KokoroLanguage lang;
    const char* want;
  };
  const Case cases[] = {
      {"həlˈo^ʊ\n wˈɜːld", us, "həlˈO wˈɜɹld"},
      {"həlˈə^ʊ wˈɜːld", gb, "həlˈQ wˈɜːld"},
      {"bˈʌʔn̩", us, "bˈʌtn"},             // the long rule takes the syllabic n before ʔ → t
      {"lˈɪtl̩ ɾˈe^ɪ", us, "lˈɪtᵊl TˈA"},  // a schwa before the syllabic l; e^ɪ → A before e → A
      {"t^ʃˈe-^a^ɪ", es, "ʧˈeI"},
      {"kˈe tˈal", es, "kˈe tˈal"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_phonemes(c.ipa, c.lang), c.want) << c.ipa;
  // The rule for "ab" goes first because it is longer. Had "a" gone first, the text would be "bb"
  // and the longer rule would find nothing.
  EXPECT_EQ(apply_replacements("ab", {{"a", "b"}, {"ab", "X"}}, ReplaceOrder::LongestFirstStable), "X");
  // Sorted by key, "a" runs before "b": "ab" becomes "bb", then "cc". In the order listed the
  // result would be "bc".
  EXPECT_EQ(apply_replacements("ab", {{"b", "c"}, {"a", "b"}}, ReplaceOrder::ByteOrder), "cc");
}

TEST(KokoroText, VocabularyTokensAndChunks) {
  // Symbols outside the vocabulary, here é, the emoji and the hyphen, are dropped without a gap;
  // the tab and the spaces come down to one space, and the one at the end goes.
  EXPECT_EQ(keep_vocabulary_symbols("hé😀llo\t  wor-ld "), "hllo world");
  // The ids of the four symbols stand between two zeros, which is why later checks take the symbol
  // count as the number of ids less 2.
  EXPECT_EQ(phoneme_token_ids("ab ə"), (std::vector<std::int64_t>{0, 43, 44, 16, 83, 0}));

  // 600 symbols: the first chunk ends at the last sentence mark of the first 400, not the later space.
  std::string text(600, 'a');
  // The mark at index 350 closes a chunk of 351 symbols and leaves 249, although the space at 380
  // would have made the first chunk longer.
  text[350] = '.';
  text[380] = ' ';
  auto chunks = chunk_symbols(text);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 351u);
  EXPECT_EQ(chunks[1].size(), 249u);
  // With no sentence mark the space at index 399 ends the chunk.
  EXPECT_EQ(chunk_symbols(std::string(399, 'a') + " " + std::string(200, 'a'))[0].size(), 399u);  // trimmed
  // With nowhere to break, the cut falls at the limit: 400, 400 and 100.
  EXPECT_EQ(chunk_symbols(std::string(900, 'a')).size(), 3u);
  EXPECT_TRUE(chunk_symbols("   ").empty());
  // Characters, not bytes: 401 two-byte symbols make two chunks.
  std::string wide;
  // 401 symbols are 802 bytes here, so a count of bytes would give three chunks.
  for (int i = 0; i < 401; ++i) wide += "ə";
  EXPECT_EQ(chunk_symbols(wide).size(), 2u);

  EXPECT_EQ(style_row(30, 510), 30u);
  EXPECT_EQ(style_row(400, 510), 400u);
  // The file has rows 0 to 509, so a longer text uses the last one.
  EXPECT_EQ(style_row(600, 510), 509u);
}

// Samples are held to -1 to 1, scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so
// 16383, and -1.5 gives -32767, not -32768. NaN becomes silence.
TEST(KokoroText, WavSamplesClampedAndTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::string wav = encode_wav(std::vector<float>{1.5f, -1.5f, 0.5f, nan, -0.5f});
  ASSERT_EQ(wav.size(), 44u + 10);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size is the whole file less its first 8 bytes: 54 - 8 = 46. The byte rate below is
  // 24000 samples of 2 bytes each, for one channel.
  EXPECT_EQ(read_le32(wav, 4), 10u + 36);
  EXPECT_EQ(read_le32(wav, 24), 24000u);
  EXPECT_EQ(read_le32(wav, 28), 48000u);
  EXPECT_EQ(read_le32(wav, 40), 10u);
  const std::int16_t want[] = {32767, -32767, 16383, 0, -16383};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<std::int16_t>(read_le16(wav, 44 + 2 * i)), want[i]) << i;
}

// Debian's espeak-ng in a package folder with an empty model and style files whose row k holds k.
fs::path lay_espeak_package(const fs::path& dir) {
  testing::lay_voice_package(dir, {"af_heart", "ef_dora"});
  // The scripted engine only asks whether the file exists; the real one has to refuse it for
  // having no graph.
  write_file(dir / "model.onnx", "");
  // One row is 256 floats, 1024 bytes, so 1000 bytes don't make even one.
  write_file(dir / "voices" / "af_short.bin", std::string(1000, '\0'));
  return dir;
}

// Answers one sample per chunk: the chunk's style value; records every call.
struct Recorded {
  std::mutex m;
  std::vector<std::vector<std::int64_t>> ids;
  std::vector<float> speeds;
  int prepared = 0;
};

// Keeps only a reference to the record, so a test declares its Recorded before the KokoroState
// that comes to own the engine, and the record is destroyed last.
class ScriptedModel final : public PreparedModel {
 public:
  explicit ScriptedModel(Recorded& r) : r_(r) {}
  Result<std::vector<float>> run(std::span<const std::int64_t> ids, std::span<const float> style,
                                 float speed) const override {
    std::lock_guard l(r_.m);
    r_.ids.emplace_back(ids.begin(), ids.end());
    r_.speeds.push_back(speed);
    // Row k of the style file holds k, so the sample tells which row was used: row 12 gives 0.012.
    // The largest, 0.509, stays clear of the clamping.
    return std::vector<float>{style[0] / 1000.0f};
  }

 private:
  Recorded& r_;
};

class ScriptedEngine final : public InferenceEngine {
 public:
  explicit ScriptedEngine(Recorded& r) : r_(r) {}
  Result<std::shared_ptr<const PreparedModel>> prepare(const fs::path& file) override {
    std::lock_guard l(r_.m);
    // Counted before the file is looked for, so a failed preparation counts too.
    ++r_.prepared;
    if (!fs::exists(file)) return fail("no model file");
    return std::make_shared<ScriptedModel>(r_);
  }

 private:
  Recorded& r_;
};

class KokoroSynthesis : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test's body from running, so no test meets a package that
  // wasn't laid.
  void SetUp() override {
    if (!fs::exists("/usr/bin/espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    lay_espeak_package(dir_.path() / "k");
  }
  fs::path pkg() const { return dir_.path() / "k"; }
  TempDir dir_;
};

// Text without a letter or digit gives a WAV of just the 44-byte header, even with this unusable
// model, so the model isn't opened for it. Only "Hello" with a known voice gets as far as the
// engine's error.
TEST_F(KokoroSynthesis, AnEmptyModelFileIsOneSentenceAndTextsWithoutSoundNeedNone) {
  KokoroState state;  // this build's engine
  EXPECT_EQ(kokoro_synthesize(state, pkg(), "  😀 ", "af_heart", 1.0f).value_or("").size(), 44u);
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "af_heart", 1.0f)),
            "Kokoro: the model file isn't an ONNX model (no graph)");
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "zf_x", 1.0f)), "This voice's language isn't available");
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "", 1.0f)), "This voice's language isn't available");
  EXPECT_EQ(error_of(kokoro_synthesize(state, dir_.path() / "none", "Hello", "af_heart", 1.0f)), "kokoroNotInstalled");
}

// Two texts go through one state: a short one that makes a single chunk, then a long one. Their
// calls add up in the same record, so rec.ids[0] is the first text's chunk and the second text's
// begin at index 1.
TEST_F(KokoroSynthesis, ChunksRunInOrderWithTheirStyleRowAndTheClampedSpeed) {
  Recorded rec;
  KokoroState state(std::make_unique<ScriptedEngine>(rec));
  EXPECT_EQ(kokoro_synthesize(state, pkg(), " ", "af_heart", 1.0f).value_or("").size(), 44u);
  EXPECT_EQ(rec.prepared, 0);  // nothing to say: the model is never loaded

  auto wav = kokoro_synthesize(state, pkg(), "Hello, world!", "af_heart", 3.0f);
  ASSERT_TRUE(wav) << wav.error();
  ASSERT_EQ(rec.ids.size(), 1u);
  const auto& ids = rec.ids[0];
  EXPECT_EQ(ids.front(), 0);
  EXPECT_EQ(ids.back(), 0);
  EXPECT_EQ(ids[ids.size() - 2], 5);                           // "!" closes it
  EXPECT_NE(std::find(ids.begin(), ids.end(), 3), ids.end());  // the comma follows "Hello"
  // The speed asked for was 3.0; 0.1 further down comes out as 0.5, the other end of the range.
  EXPECT_EQ(rec.speeds[0], 2.0f);
  // One sample: the style row of n symbols holds n.
  EXPECT_EQ(static_cast<std::int16_t>(read_le16(*wav, 44)),
            static_cast<std::int16_t>(std::trunc(static_cast<float>(ids.size() - 2) / 1000.0f * 32767.0f)));

  // A long text: several chunks, joined in order (rows grow with the chunk's length, which differs).
  std::string spanish;
  // Long enough to be split more than once; the test checks that each chunk's sample sits in the
  // WAV at that chunk's place.
  for (int i = 0; i < 40; ++i) spanish += "¿Qué tal, amigo mío? ";
  auto long_wav = kokoro_synthesize(state, pkg(), spanish, "ef_dora", 0.1f);
  ASSERT_TRUE(long_wav) << long_wav.error();
  ASSERT_GT(rec.ids.size(), 2u);
  EXPECT_EQ(rec.speeds.back(), 0.5f);
  for (std::size_t c = 1; c < rec.ids.size(); ++c) {
    // The row is the chunk's symbol count, held to the last row, 509. Sample c - 1 belongs to call
    // c because call 0 was the short text's.
    float row = static_cast<float>(std::min<std::size_t>(rec.ids[c].size() - 2, 509));
    EXPECT_EQ(static_cast<std::int16_t>(read_le16(*long_wav, 44 + 2 * (c - 1))),
              static_cast<std::int16_t>(std::trunc(row / 1000.0f * 32767.0f)))
        << c;
  }
  EXPECT_EQ(rec.prepared, 1);  // prepared once, kept
}

// A name with characters that don't belong, such as a hyphen or a path's dots and slashes, is
// refused as a name; a well-formed name without a style file gets a sentence of its own. None of
// these calls may reach the model.
TEST_F(KokoroSynthesis, VoiceNamesAndStyleFilesAreChecked) {
  Recorded rec;
  KokoroState state(std::make_unique<ScriptedEngine>(rec));
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "af-x", 1.0f)), "bad voice name");
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "a/../../x", 1.0f)), "bad voice name");
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "af_none", 1.0f)), "No Kokoro voice \"af_none\"");
  EXPECT_FALSE(kokoro_synthesize(state, pkg(), "Hello", "af_short", 1.0f));  // shorter than one row
  EXPECT_TRUE(rec.ids.empty());
}

// Holds every run until released; counts how many run at once.
class GateModel final : public PreparedModel {
 public:
  // The wait releases the mutex, so other runs can enter and be counted while this one is held.
  // The notification before it wakes a test that is waiting for `now` to reach its number.
  Result<std::vector<float>> run(std::span<const std::int64_t>, std::span<const float>, float) const override {
    std::unique_lock l(m);
    ++now;
    most = std::max(most, now);
    changed.notify_all();
    changed.wait(l, [&] { return open; });
    --now;
    return std::vector<float>{0.0f};
  }
  // Mutable because run() is const in the interface yet has to count and wait.
  mutable std::mutex m;
  mutable std::condition_variable changed;
  mutable int now = 0, most = 0;
  // Changed under `m` and never set back: once it is open, later runs pass straight through.
  bool open = false;
};

// Gives every caller the same model, so the test's own pointer sees all the runs.
class GateEngine final : public InferenceEngine {
 public:
  explicit GateEngine(std::shared_ptr<GateModel> m) : m_(std::move(m)) {}
  Result<std::shared_ptr<const PreparedModel>> prepare(const fs::path&) override { return m_; }

 private:
  std::shared_ptr<GateModel> m_;
};

TEST_F(KokoroSynthesis, AFourthSynthesisWaitsForOneOfThree) {
  auto gate = std::make_shared<GateModel>();
  KokoroState state(std::make_unique<GateEngine>(gate));
  std::atomic<int> done{0};
  // Declared after the gate, the state and the counter, so the threads are joined before what they
  // use is destroyed.
  std::vector<std::jthread> runs;
  for (int i = 0; i < 4; ++i)
    runs.emplace_back([&] {
      if (kokoro_synthesize(state, pkg(), "Hello", "af_heart", 1.0f)) ++done;
    });
  {
    std::unique_lock l(gate->m);
    ASSERT_TRUE(gate->changed.wait_for(l, std::chrono::seconds(120), [&] { return gate->now == 3; }));
  }
  // The fourth has done its phonemes and waits for a slot while three run.
  const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The gate can't show the fourth synthesis, which hasn't reached the model yet, so the state's
  // own count of waiters is polled.
  while (state.waiting() != 1) {
    ASSERT_LT(std::chrono::steady_clock::now(), hang) << "the fourth synthesis never waited";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(state.running(), 3);
  {
    std::lock_guard l(gate->m);
    gate->open = true;
  }
  gate->changed.notify_all();
  // Destroying the jthreads joins them, so the counts below are final.
  runs.clear();
  EXPECT_EQ(done, 4);
  // The fourth ran only after a slot came free, so the highest count of runs at once stays at the
  // limit.
  EXPECT_EQ(gate->most, 3);
}

// The run is still held at the gate when the package is removed, so the removal must return
// without waiting for it. The synthesis then finishes with what it had already loaded, and the
// next one finds no package.
TEST_F(KokoroSynthesis, RemovingThePackageDuringASynthesisLetsItFinish) {
  auto gate = std::make_shared<GateModel>();
  KokoroState state(std::make_unique<GateEngine>(gate));
  Result<std::string> wav;
  // The thread writes `wav`, so the test reads it only after the join.
  std::jthread run([&] { wav = kokoro_synthesize(state, pkg(), "Hello", "af_heart", 1.0f); });
  {
    std::unique_lock l(gate->m);
    ASSERT_TRUE(gate->changed.wait_for(l, std::chrono::seconds(120), [&] { return gate->now == 1; }));
  }
  auto removed = remove_kokoro_package(state, pkg());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->installed);
  {
    std::lock_guard l(gate->m);
    gate->open = true;
  }
  gate->changed.notify_all();
  run.join();
  ASSERT_TRUE(wav) << wav.error();
  // The header's 44 bytes and the gate model's single 2-byte sample.
  EXPECT_EQ(wav->size(), 46u);
  EXPECT_EQ(error_of(kokoro_synthesize(state, pkg(), "Hello", "af_heart", 1.0f)), "kokoroNotInstalled");
}

}  // namespace
}  // namespace pln
