/*
 * Registers the command that recognises one page: it reads the arguments, takes a stop flag from
 * the app's RecognitionCalls state, and hands everything to recognize_page, whose boxes go back as
 * JSON.
 */
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "core/app.hpp"
#include "ocr/commands.hpp"
#include "ocr/page_recognition.hpp"
#include "ocr/recognition_calls.hpp"
#include "pages/page_edit_epoch.hpp"

namespace pln {

void register_ocr_commands(Registry& r) {
  // Async: the dispatcher runs the body on the blocking worker pool.
  r.add("ocr_page", Shape::Async, [](Call& c) -> Result<Json> {
    const auto path = TRY(c.args.string("path"));
    const auto chapter = TRY(c.args.u64("chapterIndex"));
    const auto page = TRY(c.args.u64("pageIndex"));
    const auto rtl = TRY(c.args.boolean("rtl"));
    const auto lang = TRY(c.args.opt_string("lang")).value_or("en");
    auto* calls = c.app.find_state<RecognitionCalls>();
    // Declared outside the if so that the entry, which gives the flag passed below, lives until
    // the recognition has returned. Without the state the flag is null.
    std::optional<RecognitionCalls::Entry> entry;
    if (calls) entry.emplace(calls->unlocked());
    auto boxes = TRY(recognize_page(archive_cache(c.app), page_edit_epoch(c.app).value(), path, chapter, page, rtl,
                                    lang, tesseract_engines(), entry ? &entry->stop() : nullptr));
    return Json(boxes);
  });
}

}  // namespace pln
