// The language model's server from the front end: its models, Learn lookups, and learning the series'
// notes from the pages read.
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "engines/commands.hpp"
#include "engines/llm/learn_lookup.hpp"
#include "engines/llm/summariser.hpp"
#include "engines/offline_mt/offline_page.hpp"
#include "translate/glossary_arg.hpp"

namespace pln {

void register_llm_commands(Registry& r) {
  r.add("llm_models", Shape::Async,
        [](Call& c) -> Result<Json> { return Json(TRY(fetch_llm_models(TRY(c.args.string("url"))))); });
  r.add("learn_lookup", Shape::Async, [](Call& c) -> Result<Json> {
    LookupRequest q;
    q.text = TRY(c.args.string("text"));
    q.sentence = TRY(c.args.string("sentence"));
    q.source = TRY(c.args.string("source"));
    q.target = TRY(c.args.string("target"));
    q.source_name = TRY(c.args.string("sourceName"));
    q.target_name = TRY(c.args.string("targetName"));
    q.llm = TRY(opt_engine_arg(c.args, "llm"));
    q.offline = TRY(c.args.opt_boolean("offline")).value_or(false);
    q.brief = TRY(c.args.opt_boolean("brief")).value_or(false);
    // An offline lookup goes through the page path without a glossary.
    auto offline_lookup = [&app = c.app](std::span<const std::string> texts, const std::string& source,
                                         const std::string& target) {
      return translate_texts_offline(app, texts, source, target, {});
    };
    return Json(TRY(learn_lookup(q, offline_lookup)));
  });
  r.add("learn_translation_context", Shape::Async, [](Call& c) -> Result<Json> {
    auto series = TRY(c.args.string("series"));
    auto engine = TRY(engine_arg(c.args, "llm"));
    auto glossary = TRY(glossary_arg(c.args));
    return Json(TRY(learn_chapters(engine, series, std::nullopt, glossary, context_store(c.app))));
  });
}

}  // namespace pln
