// The file steps of the front end's automation flows.
#include <nlohmann/json.hpp>

#include "library/library_guard.hpp"
#include "organize/commands.hpp"
#include "organize/flow_file_ops.hpp"
#include "platform/disk_space.hpp"

namespace pln {

void register_flow_commands(Registry& r) {
  r.add("flow_rename_path", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto new_name = TRY(c.args.string("newName"));
    return Json(TRY(flow_rename_path(FlowPlace{TRY(library_roots(c.app)), {}}, path, new_name)));
  });
  r.add("flow_move_path", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto dest_dir = TRY(c.args.string("destDir"));
    return Json(TRY(flow_move_path(FlowPlace{TRY(library_roots(c.app)), {}}, path, dest_dir)));
  });
  r.add("flow_copy_path", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    auto dest_dir = TRY(c.args.string("destDir"));
    return Json(TRY(flow_copy_path(path, dest_dir)));
  });
  r.add("flow_free_space", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    return Json(TRY(free_space_bytes(path)));
  });
  r.add("flow_write_metadata", Shape::Async, [](Call& c) -> Result<Json> {
    auto series_path = TRY(c.args.string("seriesPath"));
    auto json_text = TRY(c.args.string("jsonText"));
    TRY(flow_write_metadata(series_path, json_text));
    return Json(nullptr);
  });
}

}  // namespace pln
