// The program's per-user .desktop files: the handler of its URL scheme (x-scheme-handler/<scheme>) under
// $XDG_DATA_HOME/applications, and the XDG autostart entry under $XDG_CONFIG_HOME/autostart.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

inline constexpr std::string_view kDesktopId = "com.pagelin.desktop.desktop";
// The icon's theme name, as the entries' Icon= and the tray name it.
inline constexpr std::string_view kIconName = "com.pagelin.desktop";
inline constexpr std::string_view kFilesDesktopId = "com.pagelin.desktop.files.desktop";

// The archive types the program opens (.cbz and .cbr under their registered and older names).
inline constexpr std::string_view kComicArchiveMimeTypes =
    "application/vnd.comicbook+zip;application/x-cbz;application/vnd.comicbook-rar;application/x-cbr;";

// The value of an Exec= key that runs `argv` as given: arguments quoted where the format needs it,
// '%' doubled, and the value escaped as a desktop-entry string.
std::string desktop_exec_value(const std::vector<std::string>& argv);

// Writes the handler entry for `scheme` (running `exe` with the URL) and makes it the user's default
// handler of the scheme in $XDG_CONFIG_HOME/mimeapps.list. Files are only rewritten when they change.
Status register_url_scheme(const TempLedger& ledger, std::string_view scheme, const std::filesystem::path& exe);

// Writes the launcher entry that runs `exe` with the chosen files (%F) and lists the comic archive types,
// so a file manager offers the program for them. It never makes itself their default.
Status register_file_types(const TempLedger& ledger, const std::filesystem::path& exe);

// The autostart entry: runs `exe` without arguments at login.
std::filesystem::path autostart_entry_path();  // empty when no config folder can be resolved
Status enable_autostart(const TempLedger& ledger, const std::filesystem::path& exe);
Status disable_autostart();
// The entry exists and the desktop has not hidden it (Hidden=true).
bool autostart_enabled();

// Installs the program's icon into the user's hicolor theme ($XDG_DATA_HOME/icons/hicolor, 128x128 and
// scalable) and answers the theme folder ($XDG_DATA_HOME/icons). Files are only rewritten when they change.
Result<std::filesystem::path> install_app_icon(const TempLedger& ledger, std::string_view png128, std::string_view svg);

}  // namespace pln
