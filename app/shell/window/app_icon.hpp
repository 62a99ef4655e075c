// The program's icon: the default icon of its windows, installed into the user's icon theme for the
// desktop entry and the tray.
#pragma once
#include <filesystem>
#include <span>

#include "platform/temp_sweep.hpp"

namespace pln {

// Generated at build time from the front end's pagelin.png (128 px) and pagelin.svg.
std::span<const unsigned char> app_icon_png();
std::span<const unsigned char> app_icon_svg();

// Main thread, after GTK is up. Answers the icon theme folder holding the icon, or empty when it could
// not be installed (the window still gets its icon; the tray then shows its host's default).
std::filesystem::path use_app_icon(const TempLedger& ledger);

}  // namespace pln
