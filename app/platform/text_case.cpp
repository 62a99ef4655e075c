/*
 * Case mapping and folding through GLib, falling back to the unchanged input wherever GLib gives
 * no result.
 */
#include "platform/text_case.hpp"

#include <glib.h>

#include "core/utf8.hpp"
#include "platform/gio_handles.hpp"

namespace pln {

std::string unicode_lowercase(std::string_view text) {
  // GLib would stop at a zero byte, so text holding one is returned whole instead of cut.
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::string(text);
  gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = lower ? lower : std::string(text);
  g_free(lower);
  return out;
}

std::string unicode_fold(std::string_view text) {
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::string(text);
  const GCharPtr composed(g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC));
  if (!composed) return std::string(text);
  const GCharPtr folded(g_utf8_casefold(composed.get(), -1));
  // Folding can leave letters and marks uncomposed, hence the second NFC pass.
  const GCharPtr again(folded ? g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFC) : nullptr);
  return again ? std::string(again.get()) : std::string(text);
}

}  // namespace pln
