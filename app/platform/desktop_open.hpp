// Handing things to the desktop: folders and items to the file manager (the org.freedesktop.FileManager1
// service on the session bus, else the folder's default application), and URLs to their default
// application. Nothing goes through a shell.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pln {

// Opens the folder in the file manager. The error is the desktop's own text.
Status show_folder(const std::filesystem::path& folder);
// Opens the folder holding the item with the item selected; without FileManager1, opens that folder.
Status reveal_item(const std::filesystem::path& item);
// Opens the URL with the user's default application for its scheme.
Status open_uri(std::string_view uri);

}  // namespace pln
