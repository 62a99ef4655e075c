// Writing a series' loose chapters as volume files: grouping (by count or by plan), page collection,
// the format's writer into a temporary file beside the volume, then a move into place that never replaces
// a file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "jobs/progress.hpp"
#include "organize/records.hpp"
#include "organize/volume_name.hpp"
#include "platform/held_folder.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

// Progress counts hundredths of a volume, labelled "VOL.<volume text>". The volumes' temporaries are recorded in
// `temps`.

// Both write through `held`, the series folder held open since the caller checked it; without one, through
// the folder the series resolves to as the run starts.

// Runs of `per_volume` chapters (0 counts as 1) in series order, numbered from 1. A failed run removes
// the volume files it had already written.
Result<std::vector<OrganizedVolume>> export_volumes_by_count(
    const TempLedger& temps, const std::filesystem::path& series, std::uint64_t per_volume, OutputFormat format,
    const std::optional<std::string>& name_template, const ProgressSink& progress, const HeldFolder* held = nullptr);

// The plan's volumes in plan order. `in_series_folder` writes beside the chapters instead of into
// "volumes <ext>"; `unique_names` takes "<name> (2)", "(3)", … when a name is in use.
Result<std::vector<OrganizedVolume>> export_volumes(const TempLedger& temps, const std::filesystem::path& series,
                                                    const std::vector<PlanVolume>& plan, OutputFormat format,
                                                    const std::optional<std::string>& name_template,
                                                    bool in_series_folder, bool unique_names,
                                                    const ProgressSink& progress, const HeldFolder* held = nullptr);

// Whether folder/<name>.<ext> exists (a file or a folder).
bool volume_name_taken(const std::filesystem::path& folder, std::string_view name, OutputFormat format);

}  // namespace pln
