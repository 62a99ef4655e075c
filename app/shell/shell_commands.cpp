// The shell's small synchronous commands.
#include <nlohmann/json.hpp>

#include "library/names.hpp"
#include "platform/desktop_open.hpp"
#include "platform/file_facts.hpp"
#include "platform/system.hpp"
#include "shell/commands.hpp"
#include "shell/open_files.hpp"
#include "shell/state.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Extensions that name package folders on other systems; such a path is never opened as a folder.
constexpr std::string_view kBundleExtensions[] = {
    "action",     "app",  "appex", "bundle", "command",  "component",   "dext",  "framework", "kext",
    "mdimporter", "mpkg", "pkg",   "plugin", "prefpane", "qlgenerator", "saver", "service",   "systemextension",
    "terminal",   "tool", "vst",   "vst3",   "workflow", "xpc",
};

// Judges by the name alone and never looks at the disk. The length test keeps "/" from being
// stripped to nothing, and a path without an extension is never bundle-like.
bool is_bundle_like(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);  // "x.app/" still names x.app
  std::string ext = lowercase_extension(fs::path(path));
  return !ext.empty() &&
         std::find(std::begin(kBundleExtensions), std::end(kBundleExtensions), ext) != std::end(kBundleExtensions);
}

}  // namespace

// Bundle names are refused first, by text, before the file system is asked. All three refusals
// give the same message, so the caller cannot tell a missing path from a file or a bundle; an
// error from show_folder is passed on as it is.
Status open_folder(std::string_view path) {
  constexpr std::string_view kNotAFolder = "Not a folder.";
  if (is_bundle_like(path)) return fail(std::string(kNotAFolder));
  if (!names_folder(std::string(path))) return fail(std::string(kNotAFolder));
  std::error_code ec;
  fs::path folder(path);
  // Asked again just before opening: it may have changed since.
  if (!fs::is_directory(fs::status(folder, ec)) || ec) return fail(std::string(kNotAFolder));
  return show_folder(folder);
}

void register_shell_commands(Registry& r) {
  r.add("cpu_count", Shape::Sync, [](Call&) -> Result<Json> { return Json(cpu_count()); });

  r.add("open_folder", Shape::Sync, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    // A refusal returns through TRY, so null is answered only when the folder was shown.
    TRY(open_folder(path));
    return Json(nullptr);
  });

  r.add("restart_app", Shape::Sync, [](Call& c) -> Result<Json> {
    c.app.window().request_restart();
    return Json(nullptr);
  });

  r.add("set_close_to_tray", Shape::Sync, [](Call& c) -> Result<Json> {
    bool enabled = TRY(c.args.boolean("enabled"));
    // The flag is stored atomically without taking the state's lock. Relaxed order is enough for
    // this write because it publishes no other data along with the flag.
    c.app.state<CloseToTray>().unlocked().enabled.store(enabled, std::memory_order_relaxed);
    return Json(nullptr);
  });

  r.add("tray_shown", Shape::Sync, [](Call& c) -> Result<Json> { return Json(c.app.window().tray_shown()); });

  // The open-file commands are registered from here too, so callers need only this one function
  // for both groups.
  register_open_files_commands(r);
}

}  // namespace pln
