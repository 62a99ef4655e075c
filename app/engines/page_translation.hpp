// Which engine translates a page: the user's language model when the request names one, else the built-in
// translator unless the request turned it off, else the system's translation service, which this
// platform lacks (a page with text then answers "unavailable").
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/result.hpp"
#include "engines/llm/page_prompt.hpp"
#include "translate/translate_page.hpp"

namespace pln {

struct EngineChoice {
  std::optional<Engine> llm;
  bool offline = true;
  std::string source_name = "English";
  std::string target_name;  // the target code when not given
};

// The engines' entry points: the App's from page_engines; an empty llm is the language model on the stores,
// an empty offline has no worker to ask.
struct PageEngines {
  PageStores stores;
  std::function<Result<std::vector<std::string>>(const Engine&, const PageToTranslate&)> llm;
  std::function<Result<std::vector<std::string>>(std::span<const std::string> texts, std::string_view source,
                                                 std::string_view target, std::span<const GlossaryTerm> glossary)>
      offline;
};

PageTranslator page_translator(const PageRequest& request, const EngineChoice& choice, const PageEngines& engines);
// The App's engines.
PageEngines page_engines(App& app);

struct TranslatePageArgs {
  PageRequest request;
  EngineChoice choice;
};
// translate_page's arguments in their order, the first refusal ending the read; defaults applied.
Result<TranslatePageArgs> read_translate_page_args(const Args& args);

}  // namespace pln
