// Volume exports started from the front end; progress leaves as "organize:progress".
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "library/placement.hpp"
#include "organize/commands.hpp"
#include "organize/volume_export.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

ProgressSink organize_progress(App& app) { return ProgressSink::event(app, "organize:progress"); }

// The series and the folder its volumes go to lie inside the library; the series folder is held open from
// the check on, for the run to write through.
Result<HeldFolder> guard_export(App& app, const std::string& path, OutputFormat format) {
  return hold_written(app, path, {volume_folder(path, extension_word(format), VolumeHome::FormatFolder)});
}

}  // namespace

Result<std::vector<PlanVolume>> plan_argument(const Call& c) {
  auto raw = TRY(c.args.any("plan"));
  auto plan = read_plan(raw);
  if (!plan) return fail(c.args.invalid("plan", plan.error()));
  return plan;
}

void register_export_commands(Registry& r) {
  r.add("organize_series", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto per_volume = TRY(c.args.u64("perVolume"));
    auto word = TRY(c.args.string("format"));
    auto name_template = TRY(c.args.opt_string("nameTemplate"));
    auto format = TRY(parse_output_format(word));
    const HeldFolder held = TRY(guard_export(c.app, path, format));
    return Json(TRY(export_volumes_by_count(temp_ledger(c.app), path, per_volume, format, name_template,
                                            organize_progress(c.app), &held)));
  });
  r.add("organize_by_plan", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto plan = TRY(plan_argument(c));
    auto word = TRY(c.args.string("format"));
    auto name_template = TRY(c.args.opt_string("nameTemplate"));
    auto format = TRY(parse_output_format(word));
    const HeldFolder held = TRY(guard_export(c.app, path, format));
    return Json(TRY(export_volumes(temp_ledger(c.app), path, plan, format, name_template, false, false,
                                   organize_progress(c.app), &held)));
  });
}

}  // namespace pln
