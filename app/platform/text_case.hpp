// Unicode case mapping and normalisation from the system's character tables, for orders and matches that
// ignore letter case and how a character was composed.
#pragma once
#include <string>
#include <string_view>

namespace pln {

// Full Unicode lower-casing of UTF-8 text (one letter may become several); text that is not valid
// UTF-8 comes back unchanged.
std::string unicode_lowercase(std::string_view text);
// Text as a caseless match compares it: composed (NFC), fully case-folded and composed again, so "É", "é" and
// "e" + U+0301 are one; text that is not valid UTF-8 comes back unchanged.
std::string unicode_fold(std::string_view text);

}  // namespace pln
