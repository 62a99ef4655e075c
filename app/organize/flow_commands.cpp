// The file steps of the front end's automation flows.
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "library/library_guard.hpp"
#include "organize/commands.hpp"
#include "organize/flow_file_ops.hpp"
#include "platform/disk_space.hpp"

namespace pln {

// Without a local data folder the result is an empty path, which callers have to expect.
std::filesystem::path flow_work_folder(const App& app) {
  const auto& data = app.folders().local_data;
  return data ? *data / "flow-work" : std::filesystem::path();
}

namespace {

// The library the steps act in, and where a copy or move records its work for the next start.
Result<FlowPlace> flow_place(Call& c) {
  // Built anew for each call, so the roots are looked up every time a step runs. If that lookup
  // fails, the command returns its error before any file step starts.
  return FlowPlace{TRY(library_roots(c.app)), {}, flow_work_folder(c.app), temp_ledger(c.app)};
}

}  // namespace

// The handlers read their arguments first, so a missing one is reported before the library is
// looked up. Each then hands the work to a single function and wraps its result as JSON.
void register_flow_commands(Registry& r) {
  r.add("flow_rename_path", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto new_name = TRY(c.args.string("newName"));
    return Json(TRY(flow_rename_path(TRY(flow_place(c)), path, new_name)));
  });
  r.add("flow_move_path", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto dest_dir = TRY(c.args.string("destDir"));
    return Json(TRY(flow_move_path(TRY(flow_place(c)), path, dest_dir)));
  });
  r.add("flow_copy_path", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto dest_dir = TRY(c.args.string("destDir"));
    return Json(TRY(flow_copy_path(TRY(flow_place(c)), path, dest_dir)));
  });
  // Needs no FlowPlace, since it only asks for the space at the path.
  r.add("flow_free_space", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(TRY(free_space_bytes(path)));
  });
  r.add("flow_write_metadata", Shape::Async, [](Call& c) -> Result<Json> {
    auto series_path = TRY(c.args.string("seriesPath"));
    auto json_text = TRY(c.args.string("jsonText"));
    // There is no value to pass on, so success is answered with a JSON null.
    TRY(flow_write_metadata(TRY(flow_place(c)), series_path, json_text));
    return Json(nullptr);
  });
}

}  // namespace pln
