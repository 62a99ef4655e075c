// The native file chooser behind "plugin:dialog|open".
#pragma once
#include <gtk/gtk.h>

#include "shell/plugins.hpp"

namespace pln {

// Runs the chooser over `parent` until the user answers (main thread). None when cancelled.
Result<std::optional<std::vector<std::string>>> run_file_dialog(GtkWindow* parent, const FileDialogRequest& request);

}  // namespace pln
