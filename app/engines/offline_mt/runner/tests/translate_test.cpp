// The translator on a small random model: texts that are no ordinary sentence still get an answer, the
// parts of a long sentence are translated alone, one translator serves many threads with the one-thread
// results, and vocabularies or shortlists that do not fit the model are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "core/parallel.hpp"
#include "core/utf8.hpp"
#include "engines/offline_mt/runner/marian.hpp"
#include "engines/offline_mt/runner/model_items.hpp"
#include "engines/offline_mt/runner/shortlist.hpp"
#include "engines/offline_mt/runner/vocabulary.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln::marian {
namespace {

using testing::read_file;

class MarianTranslate : public ::testing::Test {
 protected:
  // One model serves the whole suite, as making it runs a Python script. The fixed seed and sizes
  // matter to later tests: the width of 32 is searched for in the settings text.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    std::string command = "/usr/bin/python3 '" PAGELIN_MAKE_MODEL "' '" + dir_->path().string() +
                          "' --seed 5 --shortlist --lines 200 --dim 32 --ffn 64 --heads 4";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto weights = open_model_weights(*dir_ / "model.xxyy.intgemm.alphas.bin");
    ASSERT_TRUE(weights) << weights.error();
    auto vocab = load_vocabulary(read_file(*dir_ / "vocab.xxyy.spm"));
    ASSERT_TRUE(vocab) << vocab.error();
    // The same vocabulary object serves as source and target, and the flag tells shortlist_ids so.
    // The shortlist goes on afterwards because attach_shortlist checks it against the sizes of the
    // translator's two vocabularies.
    auto translator = create_translator(*weights, *vocab, *vocab, true);
    ASSERT_TRUE(translator) << translator.error();
    auto list = load_shortlist(read_file(*dir_ / "lex.xxyy.s2t.bin"));
    ASSERT_TRUE(list) << list.error();
    ASSERT_TRUE(attach_shortlist(*translator, *list));
    translator_ = new Translator(std::move(*translator));
    std::istringstream lines(read_file(*dir_ / "lines.txt"));
    lines_ = new std::vector<std::string>();
    for (std::string line; std::getline(lines, line);) lines_->push_back(line);
  }
  // A set-up that stopped early leaves some of these pointers null, and deleting null does
  // nothing.
  static void TearDownTestSuite() {
    delete translator_;
    delete lines_;
    delete dir_;
  }
  static inline testing::TempDir* dir_ = nullptr;
  static inline Translator* translator_ = nullptr;
  static inline std::vector<std::string>* lines_ = nullptr;
};

TEST_F(MarianTranslate, TextsThatAreNoOrdinarySentenceGetAnAnswer) {
  const Translator& t = *translator_;
  EXPECT_EQ(translate(t, ""), "");
  // White space alone trims to an empty core, and the result stays empty instead of keeping the
  // spaces. Around real text, as in the next check, the outer white space is copied back
  // unchanged.
  EXPECT_EQ(translate(t, "   \t "), "");
  std::string spaced = translate(t, "  kato mo\n");
  EXPECT_TRUE(spaced.starts_with("  ") && spaced.ends_with("\n")) << spaced;
  // The run of 20,000 letters has no white space to cut at, so it stays one sentence and is split
  // only by the 128-piece limit. The words of such answers are arbitrary; only their being valid
  // UTF-8 is checked.
  for (std::string odd : {std::string("\xff\xfe kato \xc3"), std::string("漢字 ☃ \u200b"), std::string(20'000, 'k'),
                          std::string("\x01\x02")}) {
    std::string out = translate(t, odd);
    EXPECT_TRUE(is_valid_utf8(out)) << out;
  }
}

TEST_F(MarianTranslate, SentencesAreTranslatedAloneAndJoinedByOneSpace) {
  const Translator& t = *translator_;
  const std::string& a = (*lines_)[0];
  const std::string& b = (*lines_)[1];
  // The full stop stays with the first sentence, so the expected side translates a with its stop
  // and b alone.
  EXPECT_EQ(translate(t, a + ". " + b), translate(t, a + ".") + " " + translate(t, b));
  // The blank line between the sentences is not kept: two line breaks come back as one space. The
  // closing mark ends the text and makes no further cut.
  EXPECT_EQ(translate(t, a + "\n\n" + b + "！"), translate(t, a) + " " + translate(t, b + "！"));
}

TEST_F(MarianTranslate, ASentenceOfMoreThan128PiecesIsTranslatedInParts) {
  // 300 pieces: parts of 128, 128 and 44, each translated alone and joined with one space.
  const Translator& t = *translator_;
  std::vector<std::uint32_t> pieces;
  std::string text;
  // The whole text is encoded again after each added line, since pieces are counted on the joined
  // text and not summed per line. The last line may overshoot 300, so the surplus is dropped
  // afterwards.
  while (pieces.size() < 300) {
    text += (text.empty() ? "" : " ") + (*lines_)[pieces.size() % lines_->size()];
    pieces = t.source->encode(text);
  }
  while (pieces.size() > 300) pieces.pop_back();
  auto part = [&](std::size_t from, std::size_t to) {
    return t.source->decode(
        std::vector<std::uint32_t>(pieces.begin() + std::ptrdiff_t(from), pieces.begin() + std::ptrdiff_t(to)));
  };
  std::string whole = part(0, 300);
  // Decoding and encoding again may choose other pieces. The cuts at 128 and 256 would then fall
  // elsewhere than in the expected parts, so the comparison below would mean nothing.
  ASSERT_EQ(t.source->encode(whole), pieces) << "the test text must encode back to its pieces";
  EXPECT_EQ(translate(t, whole),
            translate(t, part(0, 128)) + " " + translate(t, part(128, 256)) + " " + translate(t, part(256, 300)));
}

TEST_F(MarianTranslate, EightThreadsThroughOneTranslatorGiveTheOneThreadStrings) {
  const Translator& t = *translator_;
  std::vector<std::string> one;
  for (const auto& line : *lines_) one.push_back(translate(t, line));
  // The threads share one const translator; the attention's score buffer is thread_local, so calls
  // do not overwrite each other's scores. Results are compared by line index, whatever order the
  // threads finish in.
  auto eight = map_parallel(lines_->size(), 8, [&](std::size_t i) { return translate(t, (*lines_)[i]); });
  EXPECT_EQ(eight, one);
}

TEST_F(MarianTranslate, VocabulariesAndShortlistsThatDoNotFitAreRefused) {
  const Translator& t = *translator_;
  // A vocabulary of another size: made from the same model file with fewer pieces.
  testing::TempDir other;
  std::string command = "/usr/bin/python3 '" PAGELIN_MAKE_MODEL "' '" + other.path().string() +
                        "' --seed 6 --vocab 128 --lines 1 --dim 8 --ffn 8 --heads 2 --enc 1 --dec 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto small = load_vocabulary(read_file(other / "vocab.xxyy.spm"));
  ASSERT_TRUE(small);
  // Only the source vocabulary is wrong here. Its size is compared with the rows of the source
  // embedding, and the message names the vocabulary's own count, 128.
  auto refused = create_translator(t.weights, *small, t.target, false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("128 pieces"), std::string::npos) << refused.error();

  // The copy shares weights and vocabularies with the fixture, but has its own shortlist pointer,
  // so attaching to it cannot disturb the other tests.
  Translator copy = t;
  auto before = copy.shortlist;
  auto wrong = std::make_shared<Shortlist>(*t.shortlist);
  // Target ids run from 0 to size - 1, so size itself is the smallest id out of range. The last
  // offset grows by one with it, to take in the added id.
  wrong->ids.push_back(std::uint32_t(t.target->size()));
  wrong->offsets.back() += 1;
  auto attached = attach_shortlist(copy, wrong);
  ASSERT_FALSE(attached);
  // attach_shortlist checks before it assigns, so a refused list leaves the earlier one in place.
  EXPECT_EQ(copy.shortlist, before);
}

// A copy of the fixture's model file with `edit` applied to its bytes; the sentence of opening it.
std::string open_edited(const std::filesystem::path& model, const std::function<void(std::string&)>& edit) {
  std::string bytes = read_file(model);
  edit(bytes);
  testing::TempDir dir;
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before it is opened as a model.
  std::ofstream(dir / "model.bin", std::ios::binary) << bytes;
  auto weights = open_model_weights(dir / "model.bin");
  // An empty string means that the edited file was accepted, which fails a caller that searches
  // for part of a message.
  return weights ? std::string() : weights.error();
}

TEST_F(MarianTranslate, HostileModelFilesAreSentences) {
  const auto model = *dir_ / "model.xxyy.intgemm.alphas.bin";
  const std::string original = read_file(model);
  auto items = read_model_items(std::as_bytes(std::span(original.data(), original.size())));
  ASSERT_TRUE(items);
  // The items' data points into original, so the pointer difference is the item's position in the
  // file. original must therefore outlive the items and stay unchanged; edits go to a fresh copy.
  auto offset = [&](const ModelItem& item) {
    return std::size_t(reinterpret_cast<const char*>(item.data.data()) - original.data());
  };
  // Cut at every item boundary, and one byte into each item.
  for (const auto& item : *items)
    for (std::size_t cut : {offset(item), offset(item) + 1}) {
      std::string sentence = open_edited(model, [&](std::string& b) { b.resize(cut); });
      EXPECT_NE(sentence.find("past the end"), std::string::npos) << item.name << " cut at " << cut << ": " << sentence;
    }
  auto item_named = [&](const std::string& name) {
    for (const auto& item : *items)
      if (item.name == name) return item;
    ADD_FAILURE() << name;
    return ModelItem{};
  };
  const ModelItem wq = item_named("encoder_l1_self_Wq");
  const ModelItem quant = item_named("encoder_l1_self_Wq_QuantMultA");
  const ModelItem yaml = item_named("special:model.yml");
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    const char* sentence_part;
  };
  // The position and value are captured by copy because the returned function runs later, in
  // open_edited. memcpy writes the float at a byte offset without needing alignment.
  auto set_float = [](std::size_t at, float v) {
    return [at, v](std::string& b) { std::memcpy(b.data() + at, &v, 4); };
  };
  // The matrix holds one byte per element and its float multiplier follows directly: a 32 by 32
  // matrix has it 1024 bytes after its start.
  const std::size_t wq_multiplier = offset(wq) + std::size_t(wq.elements());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::string yaml_text(reinterpret_cast<const char*>(yaml.data.data()), yaml.data.size());
  // The replacement "dim-emb: 16" has the same 11 characters as the text it overwrites, so no
  // later item moves and only the width disagrees.
  const std::size_t dim_at = offset(yaml) + yaml_text.find("dim-emb: 32");
  const Case cases[] = {
      {"a multiplier of 0", set_float(wq_multiplier, 0), "not positive"},
      {"a NaN multiplier", set_float(wq_multiplier, nan), "not positive"},
      {"an infinite multiplier", set_float(wq_multiplier, inf), "not positive"},
      {"a NaN input multiplier", set_float(offset(quant), nan), "no number"},
      {"a negative input multiplier", set_float(offset(quant), -2), "not positive"},
      {"settings whose width disagrees with the matrices",
       [&](std::string& b) { b.replace(dim_at, 11, "dim-emb: 16"); }, "shape"},
  };
  for (const auto& c : cases) {
    std::string sentence = open_edited(model, c.edit);
    EXPECT_NE(sentence.find(c.sentence_part), std::string::npos) << c.what << ": " << sentence;
  }
}

TEST_F(MarianTranslate, AMappedModelKeepsItsBytesWhenTheFileIsReplaced) {
  testing::TempDir dir;
  const auto path = dir / "model.bin";
  std::filesystem::copy_file(*dir_ / "model.xxyy.intgemm.alphas.bin", path);
  auto weights = open_model_weights(path);
  ASSERT_TRUE(weights) << weights.error();
  // Vocabularies and shortlist come from the fixture, so the two translators differ only in which
  // file their weights were opened from.
  auto translator = create_translator(*weights, translator_->source, translator_->target, true);
  ASSERT_TRUE(translator);
  ASSERT_TRUE(attach_shortlist(*translator, translator_->shortlist));
  std::ofstream(dir / "new.bin", std::ios::binary) << "not a model";
  // Renaming puts a new file under the old name and leaves the old file's contents alone while it
  // is still mapped. Writing into path directly would change the bytes beneath the open model.
  std::filesystem::rename(dir / "new.bin", path);
  EXPECT_EQ(translate(*translator, (*lines_)[2]), translate(*translator_, (*lines_)[2]));
  EXPECT_FALSE(open_model_weights(path)) << "a new load reads the new file";
}

}  // namespace
}  // namespace pln::marian
