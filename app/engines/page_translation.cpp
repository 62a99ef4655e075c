/*
 * Chooses the engine for one page and wraps it as a PageTranslator: a kind, an identifying string
 * and a function from texts to translated texts. read_translate_page_args turns a command's
 * arguments into the request and the choice, page_engines binds the App's stores and offline
 * translation, and page_translator joins them. The returned functions hold copies of what they
 * need from the request and choice, so these may go away first.
 */
#include "engines/page_translation.hpp"

#include "engines/offline_mt/model_store.hpp"
#include "engines/offline_mt/offline_page.hpp"
#include "translate/glossary_arg.hpp"

namespace pln {

PageTranslator page_translator(const PageRequest& r, const EngineChoice& choice, const PageEngines& engines) {
  if (choice.llm) {
    auto llm = engines.llm ? engines.llm : [stores = engines.stores](const Engine& e, const PageToTranslate& p) {
      return llm_translate_page(e, p, stores);
    };
    // The model and its URL together identify the engine, so one model name on two servers gives
    // two strings.
    return {"llm", choice.llm->model + "@" + choice.llm->url,
            [=, engine = *choice.llm](const std::vector<std::string>& texts) {
              return llm(engine, PageToTranslate{r.path, r.chapter, r.page, texts, choice.source_name,
                                                 choice.target_name, r.glossary});
            }};
  }
  // The null function means that no translation can be made here.
  if (!choice.offline) return {"apple", "", nullptr};
  auto offline = engines.offline ? engines.offline
                                 : [](std::span<const std::string>, std::string_view, std::string_view,
                                      std::span<const GlossaryTerm>) -> Result<std::vector<std::string>> {
    return fail(kOfflineNotReady);
  };
  return {"offline", "offline",
          [=](const std::vector<std::string>& texts) { return offline(texts, r.source, r.target, r.glossary); }};
}

// The offline lambda keeps a reference, so the App must outlive the result.
PageEngines page_engines(App& app) {
  return {{context_store(app), history_store(app), {}, summariser_runs(app)},
          {},
          [&app](std::span<const std::string> texts, std::string_view source, std::string_view target,
                 std::span<const GlossaryTerm> glossary) {
            return translate_texts_offline(app, texts, source, target, glossary);
          }};
}

Result<TranslatePageArgs> read_translate_page_args(const Args& args) {
  TranslatePageArgs a;
  PageRequest& r = a.request;
  r.path = TRY(args.string("path"));
  r.chapter = TRY(args.u64("chapterIndex"));
  r.page = TRY(args.u64("pageIndex"));
  r.rtl = TRY(args.boolean("rtl"));
  r.source = TRY(args.opt_string("source")).value_or("en");
  r.target = TRY(args.string("target"));
  r.glossary = TRY(glossary_arg(args));
  a.choice.llm = TRY(opt_engine_arg(args, "llm"));
  a.choice.offline = TRY(args.opt_boolean("offline")).value_or(true);
  a.choice.source_name = TRY(args.opt_string("sourceName")).value_or("English");
  // Falls back to the target code, so r.target has to be read before this.
  a.choice.target_name = TRY(args.opt_string("targetName")).value_or(r.target);
  r.force = TRY(args.opt_boolean("force")).value_or(false);
  return a;
}

}  // namespace pln
