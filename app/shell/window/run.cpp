#include "shell/window/run.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "core/foreground.hpp"
#include "core/log.hpp"
#include "library/network.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/heap_hold.hpp"
#include "platform/ocr_engine.hpp"
#include "platform/relaunch.hpp"
#include "platform/single_instance.hpp"
#include "platform/system.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/termination.hpp"
#include "shell/commands.hpp"
#include "shell/lifecycle.hpp"
#include "shell/open_files.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"
#include "shell/window/app_icon.hpp"
#include "shell/window/engine_tuning.hpp"
#include "shell/window/main_loop.hpp"
#include "shell/window/main_window.hpp"
#include "shell/window/tray.hpp"
#include "updater/install.hpp"

namespace pln {
namespace {

// Lets a test make the back end emit an event from a worker thread, hold a worker for ever as a command
// stuck on a dead share would, and see whether the window drew a file's first page itself.
void register_test_commands(Registry& r, MainWindow& window) {
  r.add("test_page_preview", Shape::Sync, [&window](Call&) -> Result<Json> {
    const auto [draws, showing] = window.page_preview_state();
    return Json{{"draws", draws}, {"showing", showing}};
  });
  r.add("test_block_forever", Shape::Async, [](Call&) -> Result<Json> {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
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
  deps.mounter =
      make_gio_mounter({[] { return G_MOUNT_OPERATION(gtk_mount_operation_new(nullptr)); }, g_main_context_default()});
  register_network_commands(r, std::move(deps));
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread starts: the environment is changed only while nothing else can read it.
  tune_web_engine_environment();
  slow_allocator_scavenger();
  cap_c_heap_arenas(4);
  // Recognition engines left 15 s go, and the memory of their job with them: a job's threads end, and leave
  // theirs, 10 s after it, so it is back within half a minute of the job.
  g_timeout_add_seconds(
      5,
      [](gpointer) -> gboolean {
        drop_idle_ocr_engines(std::chrono::seconds(15));
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  trim_c_heap_while_idle();
  raise_descriptor_limit();
  const std::vector<std::string> args(argv, argv + argc);  // as started: a restart repeats them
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
  auto log = logger("app_lib::window");

  // A second start hands its arguments to the running program and ends, before it needs a display.
  std::unique_ptr<InstanceServer> instance;
  if (auto folder = instance_folder()) {
    std::error_code ec;
    auto claim = claim_instance(*folder, HandOver{args, std::filesystem::current_path(ec).string()});
    if (!claim) {
      log->error("{}", claim.error());
      return 1;
    }
    if (claim->handed_over) return 0;
    instance = std::move(claim->server);
  } else {
    log->warn("starts without handing over to a running copy: {}", folder.error());
  }

  g_set_prgname("com.pagelin.desktop");
  g_set_application_name("Pagelin");
  if (!gtk_init_check(&argc, &argv)) {
    log->error("cannot open the display");
    return 1;
  }

  // Declared in this order so that the application's workers end before what they answer through.
  MainLoopEmitter emitter;
  MainWindow window(std::move(options));
  emitter.attach([&window](const std::string& name, const Json& payload) { window.deliver_event(name, payload); });
  SchemeTable schemes;
  App app(emitter, resolve_user_folders(), &window);
  // A job thread's heap keeps its free top after the job (tens of MiB after large images): it goes as the
  // thread ends, 10 s after its last job.
  app.workers().on_idle_end([] { give_back_freed_heap(); });
  // Hand-overs reach the application from their own thread: they stop before it goes.
  struct StopFirst {
    std::unique_ptr<InstanceServer>& server;
    ~StopFirst() {
      if (server) server->stop();
    }
  } stop_hand_overs{instance};
  make_own_folders(app);
  manage_states(app);
  register_all_commands(app.commands());
  use_desktop_sign_in(app.commands());
  if (automation) register_test_commands(app.commands(), window);
  register_scheme_handlers(app, schemes);
  const std::filesystem::path icon_theme =
      use_app_icon(temp_ledger(app));  // before the window, which takes the default icon
  // A file named on the command line: its first page is decoded while the window is made, and drawn
  // before the web engine starts.
  if (const auto named = named_comic_files(args); !named.empty()) window.preview_first_page(app, named.back());
  window.open(app, schemes);

  std::unique_ptr<Tray> tray;
  SetupHooks hooks{
      [&]() -> Status {
        tray = TRY(Tray::create({[&window] { window.show_main_window(); }, [&window] { window.request_exit(0); }},
                                icon_theme));
        window.set_tray_host([&tray] { return tray->host_present(); });
        return {};
      },
      [&] {
        if (instance) instance->start([&app](HandOver h) { forward_second_instance(app, h.args, h.cwd); });
      },
  };
  if (auto setup = setup_app(app, args, hooks); !setup) {
    log->error("Pagelin cannot start: {}", setup.error());
    return 1;
  }
  on_termination_request([&window] { window.request_exit(0); });
  gtk_main();

  run_exit_hook(app);
  // The next copy must find the instance lock free, or it would hand over to this one.
  instance.reset();
  // A downloaded update takes the running copy's place now, whether this exit restarts or not.
  const InstallLayout layout = running_install_layout();
  if (auto swapped = apply_staged_update(layout); !swapped) log->error("update not applied: {}", swapped.error());
  if (window.restart_requested()) {
    if (auto started = spawn_detached(layout.folder / layout.executable, args); !started)
      log->error("restart failed: {}", started.error());
  }
  // A job stuck for ever (a share that stopped answering, a mount waiting for the main loop that has
  // ended) must not keep the program alive: running jobs get a short grace, then the process ends where
  // it stands. Every store is written to a temporary file renamed into place, so nothing is half-written.
  foreground_gate(app).release_for_exit();
  if (!app.workers().wait_until_idle(std::chrono::seconds(3))) {
    log->warn("exit: jobs still running after 3 s, ending without them");
    std::fflush(nullptr);
    std::_Exit(window.exit_code());
  }
  return window.exit_code();
}

}  // namespace pln
