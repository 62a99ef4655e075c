/*
 * Looks up an expression either with the user's language model or with the offline translator and
 * returns the same record from both. A request with a named model goes to the model, and a failure
 * there is returned without trying the offline translator. The brief form takes the reply as plain
 * text, while the full form asks for a JSON object and reads it back through read_full_answer. The
 * engine field is set here and tells the caller which of the two answered.
 */
#include "engines/llm/learn_lookup.hpp"

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "core/unicode_space.hpp"

namespace pln {

namespace {

constexpr std::uint64_t kBriefTokens = 300;
constexpr std::uint64_t kFullTokens = 900;

std::string strip_quotes(std::string_view s) {
  // Strips whole runs of quotes at both ends, for models that quote their answer: ""Hi"" becomes
  // Hi. White space inside the quotes stays, because trimming came first.
  s = trim_unicode_space(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Status read_into(const Json& v, Example& e) {
  // An example may also come as a plain pair, text first. A shorter array leaves the remaining
  // fields as they were; three elements are refused.
  if (v.is_array()) {
    if (v.size() > 2) return fail(fmt::format("invalid length {}, expected struct Example with 2 elements", v.size()));
    if (v.size() > 0) TRY(read_into(v[0], e.text));
    if (v.size() > 1) TRY(read_into(v[1], e.translation));
    return {};
  }
  return read_fields(v, "Example", [&e](const std::string& k, const Json& x) -> Status {
    if (k == "text") return read_into(x, e.text);
    if (k == "translation") return read_into(x, e.translation);
    return {};
  });
}

// The key "engine" is not read although to_json writes it, so a model's reply cannot set it.
Status read_into(const Json& v, Lookup& l) {
  return read_fields(v, "Lookup", [&l](const std::string& k, const Json& x) -> Status {
    if (k == "translation") return read_into(x, l.translation);
    if (k == "lemma") return read_into(x, l.lemma);
    if (k == "reading") return read_into(x, l.reading);
    if (k == "part_of_speech") return read_into(x, l.part_of_speech);
    if (k == "definition") return read_into(x, l.definition);
    if (k == "sentence_translation") return read_into(x, l.sentence_translation);
    if (k == "examples") return read_into(x, l.examples);
    if (k == "notes") return read_into(x, l.notes);
    return {};
  });
}

void to_json(Json& j, const Example& v) { j = Json{{"text", v.text}, {"translation", v.translation}}; }

void to_json(Json& j, const Lookup& v) {
  j = Json{{"translation", v.translation},
           {"lemma", v.lemma},
           {"reading", v.reading},
           {"part_of_speech", v.part_of_speech},
           {"definition", v.definition},
           {"sentence_translation", v.sentence_translation},
           {"examples", v.examples},
           {"notes", v.notes},
           {"engine", v.engine}};
}

Lookup read_full_answer(std::string_view reply) {
  const auto trimmed = trim_unicode_space(reply);
  auto open = trimmed.find('{'), close = trimmed.rfind('}');
  // Cutting from the first to the last brace drops prose or code fences around the object. The
  // comparison guards the length against a reply like "} {". Two separate objects end up in one
  // slice, which does not parse, and the reply falls through to the definition.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close)
    if (auto read = read_record_text<Lookup>(trimmed.substr(open, close - open + 1))) return *read;
  Lookup l;
  l.definition = trimmed;
  return l;
}

Result<Lookup> learn_lookup(const LookupRequest& r, const OfflineTranslate& offline, const LlmLimits& limits) {
  const std::string text(trim_unicode_space(r.text));
  if (text.empty()) return fail("nothing to look up");
  std::string sentence(trim_unicode_space(r.sentence));
  // Without a bubble text the expression stands for its own sentence, and the comparisons of the
  // two further down rely on that.
  if (sentence.empty()) sentence = text;

  if (r.llm && !r.llm->model.empty()) {
    if (r.brief) {
      auto system = fmt::format(
          "Translate the {} text from a manga speech bubble into natural {}. Reply with the translation only.",
          r.source_name, r.target_name);
      // The brief form sends the expression alone, without its bubble, so the one reply fills both
      // translation fields.
      auto reply = TRY(llm_chat(*r.llm, system, text, kBriefTokens, limits));
      Lookup l;
      l.translation = l.sentence_translation = strip_quotes(reply);
      l.engine = "llm";
      return l;
    }
    // The placeholders are numbered because both languages occur several times: {0} is the
    // language being learnt, {1} the learner's own.
    auto system = fmt::format(
        "You are a friendly language tutor. The learner speaks {1} and is learning {0} by reading manga. They picked "
        "an expression out of a speech bubble. Explain it as it is used in that bubble. Write every explanation and "
        "translation in {1}; write examples, the dictionary form and the expression itself in {0}. Answer with one "
        "JSON object and nothing else \u2014 no markdown, no code fences.",
        r.source_name, r.target_name);
    // Doubled braces are fmt's escape for literal ones. The key names must match those the Lookup
    // and Example readers know, since an unknown key is skipped without an error and its field
    // would stay empty.
    auto user = fmt::format(
        "Bubble: \"{}\"\nExpression: \"{}\"\n\nReply with this JSON object:\n"
        "{{\"translation\": \"the expression translated as used here\", \"lemma\": \"its dictionary form, or empty "
        "if the same\", \"reading\": \"pronunciation guide (romaji, pinyin, IPA\u2026), or empty\", "
        "\"part_of_speech\": \"noun, verb, idiom\u2026\", \"definition\": \"what it means in this bubble, one or two "
        "sentences\", \"sentence_translation\": \"the whole bubble translated\", \"examples\": [{{\"text\": \"a short "
        "everyday example using it\", \"translation\": \"its translation\"}}, \u2026 three in all], \"notes\": "
        "\"register, slang, grammar or a common mistake \u2014 or empty\"}}",
        sentence, text);
    auto reply = TRY(llm_chat(*r.llm, system, user, kFullTokens, limits));
    auto l = read_full_answer(reply);
    l.engine = "llm";
    // When the expression is the whole bubble, its translation also serves as the sentence's if
    // the model left that empty.
    if (l.sentence_translation.empty() && sentence == text) l.sentence_translation = l.translation;
    return l;
  }

  std::vector<std::string> texts{text};
  // An expression that equals its sentence is translated once.
  if (sentence != text) texts.push_back(sentence);
  if (!r.offline) return fail("unavailable");
  auto translated = TRY(offline(texts, r.source, r.target));
  // This check makes both indexes below valid. With one text they are both 0; with two, the
  // sentence is at index 1.
  if (translated.size() < texts.size()) return fail("the offline translator answered too few texts");
  Lookup l;
  l.translation = translated[0];
  l.sentence_translation = translated[texts.size() - 1];
  l.engine = "offline";
  return l;
}

}  // namespace pln
