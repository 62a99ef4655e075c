// translate_page: one page recognised, translated by the engine the request names, and typeset.
#include <nlohmann/json.hpp>

#include "engines/commands.hpp"
#include "engines/page_translation.hpp"

namespace pln {

void register_page_translation_commands(Registry& r) {
  r.add("translate_page", Shape::Async, [](Call& c) -> Result<Json> {
    const auto a = TRY(read_translate_page_args(c.args));
    return translate_page(c.app, a.request, page_translator(a.request, a.choice, page_engines(c.app)));
  });
}

}  // namespace pln
