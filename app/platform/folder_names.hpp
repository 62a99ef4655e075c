// The names in a folder open as a descriptor, for the code that walks folders by descriptor rather than by
// path (so a folder swapped for a link meanwhile is never followed).
#pragma once
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace pln {

// Every name in the open folder `folder` but "." and "..", unsorted. Read through a second descriptor, so
// `folder` stays open and the caller's; the system's error when the folder can't be listed.
std::expected<std::vector<std::string>, std::error_code> folder_names(int folder);

}  // namespace pln
