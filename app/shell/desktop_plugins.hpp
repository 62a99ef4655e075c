// Plugin commands of the desktop services: the file dialog ("plugin:dialog|open"), the opener
// ("plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"), notifications
// ("plugin:notification|…") and autostart ("plugin:autostart|enable", "disable", "is_enabled").
#pragma once
#include <string_view>

#include "shell/plugins.hpp"

namespace pln {

// The handler of one of these commands; none for any other name.
const PluginHandler* find_desktop_plugin(std::string_view name);

// The opener opens only URLs of these forms: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_allows(std::string_view url);

// The dialog's options as the page sends them ({"options": {directory, multiple, title, defaultPath,
// filters: [{name, extensions}]}}).
Result<FileDialogRequest> read_dialog_request(const Args& args);

}  // namespace pln
