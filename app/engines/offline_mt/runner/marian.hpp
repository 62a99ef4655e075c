// The runner of Marian translation models (a transformer encoder with an SSRU decoder, int8 weights), in
// six operations: open the weights, load a vocabulary, create a translator, load a shortlist, attach it,
// translate. A translator is only read while it translates, so one serves many threads at once.
// Failures are sentences.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pln::marian {

struct Weights;    // a mapped model file, its matrices checked and prepared
class Vocabulary;  // a SentencePiece model
struct Shortlist;  // a lexical shortlist

std::expected<std::shared_ptr<const Weights>, std::string> open_model_weights(const std::filesystem::path& path);
std::expected<std::shared_ptr<const Vocabulary>, std::string> load_vocabulary(std::string_view bytes);
std::expected<std::shared_ptr<const Shortlist>, std::string> load_shortlist(std::string_view bytes);

struct Translator {
  std::shared_ptr<const Weights> weights;
  std::shared_ptr<const Vocabulary> source, target;
  bool same_vocabulary = false;
  std::shared_ptr<const Shortlist> shortlist;
};

// Fails when the vocabularies do not fit the model's tables.
std::expected<Translator, std::string> create_translator(std::shared_ptr<const Weights> weights,
                                                         std::shared_ptr<const Vocabulary> source,
                                                         std::shared_ptr<const Vocabulary> target,
                                                         bool same_vocabulary);
// Replaces the translator's shortlist; fails (keeping the old one) when it does not fit the vocabularies.
std::expected<void, std::string> attach_shortlist(Translator& translator, std::shared_ptr<const Shortlist> shortlist);

// Greedy translation of one text: cut into sentences (after . ! ? … 。 ！ ？ followed by white space, and
// at line breaks), each translated alone, joined by one space; white space around the text is kept.
std::string translate(const Translator& translator, std::string_view text);

// The same for many texts at once, each translated as translate() would: their sentences are decoded
// together, so every weight read serves several sentences.
std::vector<std::string> translate_texts(const Translator& translator, std::span<const std::string_view> texts);

}  // namespace pln::marian
