#include "shell/window/run.hpp"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/log.hpp"
#include "library/network.hpp"
#include "platform/system.hpp"
#include "shell/startup.hpp"
#include "shell/window/main_loop.hpp"
#include "shell/window/main_window.hpp"

namespace pln {
namespace {

// Lets a test make the back end emit an event from a worker thread.
void register_test_commands(Registry& r) {
  r.add("test_emit", Shape::Async, [](Call& c) -> Result<Json> {
    auto event = TRY(c.args.string("event"));
    auto payload = TRY(c.args.any("payload"));
    c.app.emit(event, payload);
    return Json(nullptr);
  });
}

// Network shares ask for a password with GTK's own dialog, shown from the window's main loop.
void use_desktop_sign_in(Registry& r) {
  NetworkDeps deps = system_network_deps();
  deps.mounter = make_gio_mounter(
      {[] { return G_MOUNT_OPERATION(gtk_mount_operation_new(nullptr)); }, g_main_context_default()});
  register_network_commands(r, std::move(deps));
}

}  // namespace

int run(int argc, char** argv) {
  WindowOptions options;
  options.capabilities = main_window_capabilities();
  bool no_capabilities = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--no-capabilities") no_capabilities = true;
  }
  if (no_capabilities && options.automation) options.capabilities.clear();
  const bool automation = options.automation;

  g_set_prgname("pagelin");
  g_set_application_name("Pagelin");
  if (!gtk_init_check(&argc, &argv)) {
    logger("app_lib::window")->error("cannot open the display");
    return 1;
  }

  // Declared in this order so that the application's workers end before what they answer through.
  MainLoopEmitter emitter;
  MainWindow window(std::move(options));
  emitter.attach([&window](const std::string& name, const Json& payload) { window.deliver_event(name, payload); });
  SchemeTable schemes;
  App app(emitter, resolve_user_folders(), &window);
  prepare_app(app);
  use_desktop_sign_in(app.commands());
  if (automation) register_test_commands(app.commands());
  register_scheme_handlers(app, schemes);
  window.open(app, schemes);
  gtk_main();
  return window.exit_code();
}

}  // namespace pln
