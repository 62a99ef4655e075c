// Learn mode's lookup of an expression picked out of a bubble: a full explanation or a brief translation
// from the user's language model, or the built-in translator's translation.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "engines/llm/llm_client.hpp"

namespace pln {

struct Example {
  std::string text;
  std::string translation;
  friend bool operator==(const Example&, const Example&) = default;
};

struct Lookup {
  std::string translation;
  std::string lemma;
  std::string reading;
  std::string part_of_speech;
  std::string definition;
  std::string sentence_translation;
  std::vector<Example> examples;
  std::string notes;
  std::string engine;
  friend bool operator==(const Lookup&, const Lookup&) = default;
};

Status read_into(const Json& v, Example& out);
Status read_into(const Json& v, Lookup& out);
void to_json(Json& j, const Example& v);
void to_json(Json& j, const Lookup& v);

struct LookupRequest {
  std::string text;
  std::string sentence;
  std::string source;
  std::string target;
  std::string source_name;
  std::string target_name;
  std::optional<Engine> llm;
  bool offline = false;
  bool brief = false;
};

// The built-in translator: one translation per text, in order.
using OfflineTranslate = std::function<Result<std::vector<std::string>>(
    std::span<const std::string> texts, const std::string& source, const std::string& target)>;

// The model's full answer read from its first "{" to its last "}"; the whole reply as the definition
// when that is not a readable lookup.
Lookup read_full_answer(std::string_view reply);

Result<Lookup> learn_lookup(const LookupRequest& request, const OfflineTranslate& offline,
                            const LlmLimits& limits = {});

}  // namespace pln
