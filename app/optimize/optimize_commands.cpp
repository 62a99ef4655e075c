// The image optimiser's commands; job progress leaves as "optimize:progress".
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "jobs/stop.hpp"
#include "library/folder_ledger.hpp"
#include "library/library_guard.hpp"
#include "optimize/analysis.hpp"
#include "optimize/commands.hpp"
#include "optimize/job.hpp"
#include "optimize/sources.hpp"
#include "optimize/undo.hpp"
#include "optimize/units.hpp"

namespace pln {

// Each handler reads its arguments through TRY, so a missing or mistyped one ends the command with
// that error before any work begins. The JavaScript-style keys such as "maxWidth" are part of the
// interface: renaming one here breaks its callers.
void register_optimize_commands(Registry& r) {
  r.add("optimize_units", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(TRY(optimize_units(path)));
  });
  r.add("optimize_target", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(optimize_target(path));
  });
  r.add("optimize_images", Shape::Async, [](Call& c) -> Result<Json> {
    OptimizeRequest req;
    req.path = TRY(c.args.string("path"));
    req.format = TRY(c.args.string("format"));
    req.max_width = TRY(c.args.u32("maxWidth"));
    req.max_height = TRY(c.args.u32("maxHeight"));
    req.quality = TRY(c.args.u8("quality"));
    req.grayscale = TRY(c.args.opt_boolean("grayscale")).value_or(false);
    req.threads = TRY(c.args.u64("threads"));
    req.only = TRY(c.args.opt_strings("only")).value_or(std::vector<std::string>{});
    // The folder optimised and every folder the run may write into lie inside the library.
    auto outputs = candidate_output_folders(req.path, true);
    // The request does not say whether the source holds archives or loose images, so the four
    // names for archives and the four for images are all checked, eight folders in total.
    for (auto& folder : candidate_output_folders(req.path, false)) outputs.push_back(std::move(folder));
    TRY(guard_written(c.app, req.path, outputs));
    const auto roots = TRY(library_roots(c.app));
    auto& cancel = c.app.state<OptimizeCancel>().unlocked();
    // The flag is shared app state that cancel_optimize also uses, so a stop left from an earlier
    // run would otherwise reach this one. Clearing it after the guards means a refused request
    // leaves it as it was.
    cancel.clear();
    // The roots are passed by address and live on this handler's stack, so the run must not keep
    // the pointer after it returns.
    OptimizeContext ctx{cancel,
                        ProgressSink::event(c.app, "optimize:progress"),
                        &c.app.state<OutputLedger>().unlocked(),
                        0,
                        temp_ledger(c.app),
                        &roots};
    return Json(TRY(run_optimize(req, ctx)));
  });
  add_stop_command<OptimizeCancel>(r, "cancel_optimize");
  r.add("analyze_images", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(TRY(analyze_images(path)));
  });
  r.add("preview_optimization", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto format = TRY(c.args.string("format"));
    auto max_width = TRY(c.args.u32("maxWidth"));
    auto max_height = TRY(c.args.u32("maxHeight"));
    auto quality = TRY(c.args.u8("quality"));
    auto grayscale = TRY(c.args.opt_boolean("grayscale")).value_or(false);
    return Json(TRY(preview_optimization(path, format, max_width, max_height, quality, grayscale)));
  });
  r.add("undo_optimize", Shape::Async, [](Call& c) -> Result<Json> {
    auto dir = TRY(c.args.string("outputDir"));
    const auto roots = TRY(library_roots(c.app));
    // This is the ledger state that optimize_images hands to its run, so undo looks up what those
    // runs recorded.
    TRY(undo_optimize(dir, c.app.state<OutputLedger>().unlocked(), &roots));
    return Json(nullptr);
  });
}

}  // namespace pln
