// The system translation service's commands. Linux has none: its status is "unavailable", it offers no
// languages and no settings to open, which the front end reads as that engine being absent.
#include <nlohmann/json.hpp>

#include "translate/commands.hpp"

namespace pln {

void register_system_translator_commands(Registry& r) {
  static constexpr std::string_view kUnavailable = "unavailable";
  for (const char* name : {"translation_status", "translation_prepare"})
    r.add(name, Shape::Async, [](Call& c) -> Result<Json> {
      TRY(c.args.opt_string("source"));
      TRY(c.args.string("target"));
      return Json(kUnavailable);
    });
  r.add("translation_languages", Shape::Async, [](Call& c) -> Result<Json> {
    TRY(c.args.opt_string("source"));
    return Json::array();
  });
  r.add("open_translation_settings", Shape::Sync, [](Call&) -> Result<Json> { return Json(nullptr); });
}

}  // namespace pln
