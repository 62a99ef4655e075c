// The readers of model, settings, shortlist and vocabulary files: every damaged file is a sentence, and
// nothing is read outside the file (the sanitizers watch that).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engines/offline_mt/runner/marian.hpp"
#include "engines/offline_mt/runner/model_config.hpp"
#include "engines/offline_mt/runner/model_items.hpp"
#include "engines/offline_mt/runner/shortlist.hpp"
#include "engines/offline_mt/runner/vocabulary.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln::marian {
namespace {

// One item of a model file to be built. By default it is a valid float32 item of one value; the
// two length fields let a test write a header that contradicts the name or data.
struct RawItem {
  std::string name;
  std::uint64_t type = 0x0404;
  std::vector<std::int32_t> shape = {1};
  std::string data = std::string(4, '\0');
  std::uint64_t name_length = 0;      // 0: the name's own length with its terminator
  std::uint64_t data_length = ~0ull;  // ~0: the data's own length
};

template <class T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A model binary of version 1 (or another), laid out as the trainer writes it.
std::string model_bytes(const std::vector<RawItem>& items, std::uint64_t version = 1, std::uint64_t count = ~0ull) {
  std::string out;
  put(out, version);
  put(out, count == ~0ull ? std::uint64_t(items.size()) : count);
  for (const auto& i : items) {
    put(out, i.name_length ? i.name_length : std::uint64_t(i.name.size() + 1));
    put(out, i.type);
    put(out, std::uint64_t(i.shape.size()));
    put(out, i.data_length == ~0ull ? std::uint64_t(i.data.size()) : i.data_length);
  }
  for (const auto& i : items) out += i.name + '\0';
  for (const auto& i : items)
    for (auto d : i.shape) put(out, d);
  // The 8 stands for the padding length itself, so the data starts at a multiple of 256. A file
  // with only the item "b" has 16 + 32 + 2 + 4 = 54 bytes here; with the 8 that is 62, and 194
  // bytes of padding bring the data to 256.
  std::uint64_t pad = (256 - (out.size() + 8) % 256) % 256;
  put(out, pad);
  out.append(pad, '\0');
  for (const auto& i : items) out += i.data;
  return out;
}

// Borrows the string: the span, and the data of items read from it, is good only while the string
// lives.
std::span<const std::byte> as_span(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Settings that parse_model_config accepts, with overrides put in front. An override must end in a
// line break, or it runs into the first line of the base text.
std::string settings(std::string_view overrides = "") {
  std::string yaml =
      "type: transformer\ndim-emb: 8\nenc-depth: 1\ndec-depth: 1\ntransformer-heads: 2\ntransformer-dim-ffn: 16\n"
      "transformer-decoder-autoreg: rnn\ndec-cell: ssru\ntransformer-postprocess: dan\n"
      "transformer-ffn-activation: relu\ntied-embeddings-all: true\n";
  return std::string(overrides) + yaml;  // the first of a repeated key counts
}

TEST(MarianModelItems, ReadsTheItemsOfAWellFormedFile) {
  RawItem matrix{"W", 0x4101, {2, 3}, std::string(6, '\1') + std::string(4, '\0')};
  // The file is a temporary that is gone after this statement. The names and shapes are the items'
  // own copies, but of data only the size may be looked at: 6 values and a 4-byte multiplier.
  auto items = read_model_items(as_span(model_bytes({matrix, RawItem{"b"}})));
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].name, "W");
  EXPECT_EQ((*items)[0].shape, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ((*items)[0].data.size(), 10u);
}

TEST(MarianModelItems, DamagedFilesAreSentences) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* sentence_part;
  };
  const std::string good = model_bytes({RawItem{"b"}});
  // Each case has to get past the checks before the one it aims at. Cut to 20 bytes, the file has
  // 4 left for a 32-byte header. The name length of 512 is within the limit, but only 12 bytes
  // follow the header in a 60-byte file. The data length of 2^50 is more than the shape needs and
  // fails only when the data is taken.
  Case cases[] = {
      {"version 2", model_bytes({RawItem{"b"}}, 2), "version 2"},
      {"2^40 items", model_bytes({RawItem{"b"}}, 1, 1ull << 40), "claims"},
      {"cut inside the first header", good.substr(0, 20), "item headers"},
      {"a name past the end", model_bytes({RawItem{.name = "b", .name_length = 1ull << 9}}).substr(0, 60), "name"},
      {"a name longer than 1 KiB", model_bytes({RawItem{.name = std::string(2000, 'n')}}), "name of 2001 bytes"},
      {"data past the end", good.substr(0, good.size() - 1), "runs past the end"},
      {"data length past the end", model_bytes({RawItem{.name = "b", .data_length = 1ull << 50}}), "runs past the end"},
      {"a shape product that overflows", model_bytes({RawItem{"b", 0x0404, {65536, 65536, 65536, 65536}}}), "elements"},
      {"a dimension of 0", model_bytes({RawItem{"b", 0x0404, {0}}}), "dimension of 0"},
      {"rank 5", model_bytes({RawItem{"b", 0x0404, {1, 1, 1, 1, 1}}}), "rank 5"},
      {"intgemm8 without its multiplier", model_bytes({RawItem{"W", 0x4101, {2, 2}, std::string(4, '\1')}}),
       "fewer bytes"},
      {"an unknown type", model_bytes({RawItem{"b", 0x0808}}), "unsupported type 0x808"},
      {"a name twice", model_bytes({RawItem{"b"}, RawItem{"b"}}), "twice"},
  };
  for (const auto& c : cases) {
    auto items = read_model_items(as_span(c.bytes));
    ASSERT_FALSE(items) << c.what;
    EXPECT_NE(items.error().find(c.sentence_part), std::string::npos) << c.what << ": " << items.error();
    EXPECT_TRUE(items.error().ends_with(".")) << c.what << ": " << items.error();
  }
}

// Each limit at its value passes the limit's own check, one past it is refused before anything is
// allocated for it.
TEST(MarianModelItems, LimitsAreCheckedOnePastEach) {
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  };
  // The limit on names includes the terminator, so 1,023 letters are the longest name accepted and
  // 1,024 already make a length of 1,025. The large dimensions come with 4 bytes a value, so that
  // a lack of data is not what refuses them.
  const Case cases[] = {
      {"10,001 items", model_bytes({RawItem{"b"}}, 1, 10'001), false},
      {"a name of 1 KiB", model_bytes({RawItem{.name = std::string(1023, 'n')}}), true},
      {"a name past 1 KiB", model_bytes({RawItem{.name = std::string(1024, 'n')}}), false},
      {"rank 4", model_bytes({RawItem{"b", 0x0404, {1, 1, 1, 1}}}), true},
      {"a dimension of 65,536", model_bytes({RawItem{"b", 0x0404, {65'536}, std::string(4 * 65'536, '\0')}}), true},
      {"a dimension of 65,537", model_bytes({RawItem{"b", 0x0404, {65'537}, std::string(4 * 65'537, '\0')}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(read_model_items(as_span(c.bytes))), c.accepted) << c.what;

  // Equal names make the parse fail at the duplicate check, which runs after the count was
  // accepted; that sentence shows how far it got.
  auto items = read_model_items(as_span(model_bytes(std::vector<RawItem>(10'000, RawItem{"b"}))));
  ASSERT_FALSE(items);
  EXPECT_NE(items.error().find("twice"), std::string::npos) << "10,000 items pass the count: " << items.error();

  // A "#" line is a YAML comment, so it adds size and no setting. With its line break the first
  // text is exactly 64 KiB; the second has one more "#" and is a byte over.
  EXPECT_TRUE(parse_model_config(settings(std::string(kMaxConfigBytes - settings().size() - 1, '#') + "\n")));
  auto big = parse_model_config(settings(std::string(kMaxConfigBytes - settings().size(), '#') + "\n"));
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("64 KiB"), std::string::npos) << big.error();

  // The sentence must name 16 MiB, which tells a refusal for size from one for content that is no
  // SentencePiece model.
  auto vocab = load_vocabulary(std::string(kMaxVocabularyBytes + 1, '\0'));
  ASSERT_FALSE(vocab);
  EXPECT_NE(vocab.error().find("16 MiB"), std::string::npos) << vocab.error();

  // A model file past 1 GiB, sparse so the test writes nothing, is refused before it is mapped.
  testing::TempDir dir;
  std::filesystem::path huge = dir / "huge.bin";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, kMaxModelBytes + 1);
  auto weights = open_model_weights(huge);
  ASSERT_FALSE(weights);
  // read_model_items would say "larger than 1 GiB"; the other wording shows that the refusal came
  // before the parse.
  EXPECT_NE(weights.error().find("too large"), std::string::npos) << weights.error();
}

TEST(MarianModelConfig, OnlyTheImplementedArchitectureIsAccepted) {
  auto ok = parse_model_config(settings());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dim, 8);
  EXPECT_EQ(ok->decoder_ffn, 16);
  EXPECT_TRUE(ok->tied_all);
  struct Case {
    std::string yaml;
    const char* key;
  };
  // The key expected is that of the first check to fail. With only a type, that is
  // transformer-decoder-autoreg, the next row of the required table, whose default is
  // "self-attention". Turning off tied-embeddings-all moves the complaint to tied-embeddings,
  // which is missing and counts as false. Reordering the checks in parse_model_config can change
  // these expectations.
  Case cases[] = {
      {"type: s2s\ndim-emb: 8\n", "type"},
      {settings("dec-cell: gru\n"), "dec-cell"},
      {settings("transformer-decoder-autoreg: self-attention\n"), "transformer-decoder-autoreg"},
      {settings("transformer-postprocess: dan\ntransformer-preprocess: n\n"), "transformer-preprocess"},
      {settings("transformer-ffn-activation: swish\n"), "transformer-ffn-activation"},
      {settings("transformer-ffn-depth: 3\n"), "transformer-ffn-depth"},
      {settings("tied-embeddings-all: false\n"), "tied-embeddings"},
      {settings("transformer-heads: 3\n"), "transformer-heads"},
      {settings("dim-emb: eight\n"), "dim-emb"},
      {"type: transformer\n", "transformer-decoder-autoreg"},
      {"[1, 2", "YAML"},
  };
  for (const auto& c : cases) {
    auto config = parse_model_config(c.yaml);
    ASSERT_FALSE(config) << c.yaml;
    EXPECT_NE(config.error().find(c.key), std::string::npos) << config.error();
  }
}

// Every size the forward pass divides by or loops over: 0 would divide by zero or translate with no layers.
TEST(MarianModelConfig, ASizeOfZeroIsRefused) {
  // None of these sizes has a fallback in parse_model_config, so the 0 must come back in the
  // sentence. The override stands in front of the base text's value and so replaces it.
  for (const char* key : {"dim-emb", "transformer-heads", "transformer-dim-ffn", "enc-depth", "dec-depth"}) {
    auto config = parse_model_config(settings(std::string(key) + ": 0\n"));
    ASSERT_FALSE(config) << key;
    EXPECT_EQ(config.error(),
              std::string("The model's setting ") + key + " is \"0\", which this translator does not support.");
  }
  // The decoder's own feed-forward size has the trainer's fallback: 0 means the encoder's.
  auto fallback = parse_model_config(settings("transformer-decoder-dim-ffn: 0\n"));
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->decoder_ffn, 16);
}

TEST(MarianModelFile, AFileWithoutSettingsOrWithUnsupportedOnesIsASentence) {
  testing::TempDir dir;
  // The stream is a temporary that closes at the end of its statement, so the bytes are written
  // out before the path is returned.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  // An int8 item needs one byte per element, so its only dimension is the length of the text.
  auto yaml = [](const std::string& text) {
    return RawItem{"special:model.yml", 0x0101, {std::int32_t(text.size())}, text};
  };
  struct Case {
    std::filesystem::path path;
    const char* sentence_part;
  };
  // The files get further from case to case: no settings item, settings that are refused, then
  // good settings without any weights. The last two paths lead to no file that could be read.
  Case cases[] = {
      {write("none.bin", model_bytes({RawItem{"b"}})), "special:model.yml"},
      {write("gru.bin", model_bytes({yaml(settings("dec-cell: gru\n"))})), "dec-cell"},
      {write("missing.bin", model_bytes({yaml(settings())})), "lacks the item"},
      {dir / "absent.bin", "No such file"},
      {dir.path(), "no regular file"},
  };
  for (const auto& c : cases) {
    auto weights = open_model_weights(c.path);
    ASSERT_FALSE(weights) << c.path;
    EXPECT_NE(weights.error().find(c.sentence_part), std::string::npos) << weights.error();
  }
}

// The body is built first because the checksum stands in front of it and covers it.
std::string shortlist_bytes(std::vector<std::uint64_t> offsets, std::vector<std::uint32_t> ids,
                            bool fix_checksum = true, std::uint64_t magic = 0xF11A48D5013417F5ull) {
  std::string body;
  put(body, std::uint64_t(2));  // first_num
  put(body, std::uint64_t(50));
  put(body, std::uint64_t(offsets.size()));
  put(body, std::uint64_t(ids.size()));
  for (auto o : offsets) put(body, o);
  for (auto i : ids) put(body, i);
  std::uint64_t seed = 0;
  // Mirrors read_shortlist: a last id that fills only half a word is left out of the sum.
  for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, body.data() + i, 8);
    seed ^= w + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
  }
  std::string out;
  put(out, magic);
  put(out, fix_checksum ? seed : seed + 1);
  return out + body;
}

TEST(MarianShortlist, ReadsListsAndPicksCandidatesInMultiplesOfEight) {
  // Three source pieces over a target vocabulary of 20.
  auto list = read_shortlist(as_span(shortlist_bytes({0, 2, 2, 3}, {5, 7, 12})));
  ASSERT_TRUE(list) << list.error();
  ASSERT_TRUE(check_shortlist(*list, 3, 20));
  // first_num 2 gives {0, 1}; source 0 gives {5, 7}; source 2 gives {12}; shared vocabularies add 2.
  // Six chosen: padded with the lowest unselected ids from first_num on, 3 and 4.
  auto ids = shortlist_ids(*list, std::vector<std::uint32_t>{0, 2, 0}, 20, true);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 7, 12}));
  // Source 1 has an empty list, from the equal offsets 2 and 2, so only 0 and 1 are chosen and six
  // more ids fill up to eight.
  auto separate = shortlist_ids(*list, std::vector<std::uint32_t>{1}, 20, false);
  EXPECT_EQ(separate, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(MarianShortlist, DamagedShortlistsAreSentences) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* sentence_part;
  };
  // {0, 2, 1, 3} has the right ends and fails only at the step back; {0, 1, 9} ends at 9 with 2
  // ids. The four extra bytes complete a word with the lone last id, so the checksum notices them
  // before the lengths are compared.
  Case cases[] = {
      {"a bad magic", shortlist_bytes({0, 1}, {1}, true, 42), "no lexical shortlist"},
      {"a bad checksum", shortlist_bytes({0, 1}, {1}, false), "checksum"},
      {"offsets that fall back", shortlist_bytes({0, 2, 1, 3}, {1, 2, 3}), "fall back"},
      {"offsets past the lists", shortlist_bytes({0, 1, 9}, {1, 2}), "span"},
      {"a cut file", shortlist_bytes({0, 1}, {1}).substr(0, 30), "header"},
      {"lengths that do not match", shortlist_bytes({0, 1}, {1}) + "xxxx", "checksum"},
  };
  for (const auto& c : cases) {
    auto list = read_shortlist(as_span(c.bytes));
    ASSERT_FALSE(list) << c.what;
    EXPECT_NE(list.error().find(c.sentence_part), std::string::npos) << c.what << ": " << list.error();
  }
  // The reader accepts this file, as it knows no vocabulary. Id 20 is the first past 20 target
  // pieces, and two lists do not fit 3 source pieces.
  auto past = read_shortlist(as_span(shortlist_bytes({0, 1, 2}, {1, 20})));
  ASSERT_TRUE(past);
  auto checked = check_shortlist(*past, 2, 20);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("piece 20"), std::string::npos) << checked.error();
  EXPECT_FALSE(check_shortlist(*past, 3, 30)) << "lists for 2 source pieces against a vocabulary of 3";
}

TEST(MarianVocabulary, AFileThatIsNoSentencePieceModelIsASentence) {
  for (std::string bytes : {std::string(), std::string("not a model at all"), std::string(64, '\xff')}) {
    auto v = load_vocabulary(bytes);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "The vocabulary file is no SentencePiece model.");
  }
}

}  // namespace
}  // namespace pln::marian
