// Facts about the machine and the user that the program reads from the operating system.
#pragma once
#include <string>
#include <vector>

#include "core/app.hpp"

namespace pln {

// Logical processors available to this process; 1 when unknown.
unsigned cpu_count();

// Whether a graphics device offers a render node (/dev/dri/renderD*). Without one, GL runs on the
// processor, slower than plain software painting.
bool has_gpu_render_node();

// The per-user folders, named by the application identifier under the XDG base folders.
Folders resolve_user_folders(std::string_view app_id = "com.pagelin.desktop");

// The XDG base folders themselves ($XDG_CONFIG_HOME, $XDG_DATA_HOME or their defaults under $HOME).
std::optional<std::filesystem::path> xdg_config_home();
std::optional<std::filesystem::path> xdg_data_home();
// $HOME when it is an absolute path.
std::optional<std::filesystem::path> home_folder();

// The machine's host name; empty when the system gives none.
std::string host_name();

// The machine's identity file as stored: /etc/machine-id, else dbus's /var/lib/dbus/machine-id; the file
// PAGELIN_MACHINE_ID_FILE names takes the place of both (tests). None when no such file reads.
std::optional<std::string> machine_id_text();

}  // namespace pln

namespace pln {

// The running program's own executable file (tests re-run themselves under another identity; a restart
// starts it again). Empty when the system does not say.
std::filesystem::path current_executable();

}  // namespace pln
