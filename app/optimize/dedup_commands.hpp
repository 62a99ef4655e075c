// The duplicate-page commands: scan_series_duplicates, cancel_dedup, delete_duplicate_pages and
// dedup_page_image. The scan's progress leaves as "dedup:progress".
#pragma once
#include "core/app.hpp"

namespace pln {

void manage_dedup_state(App& app);
void register_dedup_commands(Registry& registry);

}  // namespace pln
