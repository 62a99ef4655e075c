#include "archive/image_name.hpp"

namespace pln {

bool is_image_name(std::string_view name) {
  static constexpr std::string_view kEndings[] = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".avif", ".bmp"};
  for (auto ending : kEndings) {
    if (name.size() < ending.size()) continue;
    auto tail = name.substr(name.size() - ending.size());
    bool same = true;
    for (std::size_t i = 0; i < tail.size() && same; ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == ending[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace pln
