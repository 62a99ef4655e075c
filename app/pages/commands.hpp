// The pages area's commands: the reader and the thumbnail cache.
#pragma once
#include "core/commands.hpp"

namespace pln {

void register_reader_commands(Registry& registry);  // reader_page, reader_chapters, chapter_page_landscape
void register_thumb_commands(Registry& registry);   // thumbnail URLs, priming, the cache limit

inline void register_pages_commands(Registry& registry) {
  register_reader_commands(registry);
  register_thumb_commands(registry);
}

}  // namespace pln
