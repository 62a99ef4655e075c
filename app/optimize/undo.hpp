// Undoing an optimisation: deleting an output folder the job made, and nothing else.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct OutputLedger;

// Deletes the folder when it is in the ledger, is no link and bears one of the job's eight folder
// names; a missing folder is left as it is. Anything else is refused. With `roots`, its parent must lie in
// the library (below one of them); it is held open from that check to the removal.
Status undo_optimize(const std::string& output_dir, OutputLedger& ledger,
                     const std::vector<std::filesystem::path>* roots = nullptr);

// "optimized images|cbz (webp|avif[, grayscale])", in any ASCII case.
bool is_generated_output_name(std::string_view name);

}  // namespace pln
