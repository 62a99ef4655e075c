#include "platform/text_case.hpp"

#include <glib.h>

#include "core/utf8.hpp"

namespace pln {

std::string unicode_lowercase(std::string_view text) {
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::string(text);
  gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = lower ? lower : std::string(text);
  g_free(lower);
  return out;
}

}  // namespace pln
