/*
 * Recognises page images by comparing the end of a name, ASCII-lowered, with a fixed list of
 * endings; a name that is only an ending passes too.
 */
#include "archive/image_name.hpp"

#include "core/ascii.hpp"

namespace pln {

bool is_image_name(std::string_view name) {
  static constexpr std::string_view kEndings[] = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".avif", ".bmp"};
  for (auto ending : kEndings) {
    if (name.size() < ending.size()) continue;
    auto tail = name.substr(name.size() - ending.size());
    bool same = true;
    for (std::size_t i = 0; i < tail.size() && same; ++i) {
      same = ascii_lower(tail[i]) == ending[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace pln
