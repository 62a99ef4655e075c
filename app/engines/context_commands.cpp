// The series translation context as the notes dialog edits it.
#include <nlohmann/json.hpp>

#include "engines/commands.hpp"
#include "engines/context/store.hpp"
#include "translate/page_cache.hpp"

namespace pln {

// Registers the commands that read, save and clear a series' context and settle a suggested term.
// Each handler takes its arguments from the call, hands them to the store, which does its own
// locking, and answers with the context or with null. TRY ends a handler at the first failure, so
// a bad argument is reported before anything is written.
void register_context_commands(Registry& r) {
  r.add("translation_context", Shape::Async, [](Call& c) -> Result<Json> {
    return Json(load_series_context(context_store(c.app), TRY(c.args.string("series"))));
  });
  r.add("save_translation_context", Shape::Async, [](Call& c) -> Result<Json> {
    auto series = TRY(c.args.string("series"));
    auto summary = TRY(c.args.string("summary"));
    std::vector<Character> characters;
    for (const auto& item : TRY(c.args.records("characters"))) {
      Character one;
      // One unreadable character rejects the whole save, so the stored list is never replaced by a
      // partial one.
      if (auto ok = read_into(item, one); !ok) return fail(c.args.invalid("characters", ok.error()));
      characters.push_back(std::move(one));
    }
    auto notes = TRY(c.args.string("notes"));
    TRY(save_series_context(context_store(c.app), series, summary, std::move(characters), notes));
    return Json(nullptr);
  });
  r.add("clear_translation_context", Shape::Async, [](Call& c) -> Result<Json> {
    auto series = TRY(c.args.string("series"));
    // The cached translations go first, so they are dropped even if removing the context file
    // fails.
    drop_cached_translations(c.app, series);
    TRY(clear_series_context(context_store(c.app), series));
    return Json(nullptr);
  });
  r.add("resolve_translation_suggestion", Shape::Async, [](Call& c) -> Result<Json> {
    auto series = TRY(c.args.string("series"));
    TRY(resolve_suggestion(context_store(c.app), series, TRY(c.args.string("from"))));
    return Json(nullptr);
  });
}

}  // namespace pln
