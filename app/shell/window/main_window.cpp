#include "shell/window/main_window.hpp"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive/archive_cache.hpp"
#include "core/foreground.hpp"
#include "core/log.hpp"
#include "core/scheme.hpp"
#include "pages/opened_series.hpp"
#include "platform/system.hpp"
#include "shell/bridge.hpp"
#include "shell/lifecycle.hpp"
#include "shell/page_preview.hpp"
#include "shell/window/dialogs.hpp"
#include "shell/window/gobject_ref.hpp"
#include "shell/window/main_loop.hpp"
#include "shell/window/uri_schemes.hpp"
#include "shell/window/web_notifications.hpp"

namespace pln {
namespace {

constexpr const char* kTitle = "Pagelin desktop (beta)";
constexpr int kWidth = 1340, kHeight = 880, kMinWidth = 900, kMinHeight = 600;
constexpr int kResizeBorder = 5;  // pixels along the edges that resize the frameless window

void disable_engine_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(f)) == identifier)
      webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The page's pending answer to one message; answered once, released on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(Ref<JSCContext>::share(context)) {}
  PendingReply(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  void answer(const std::string& text) {
    Ref<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  Ref<JSCContext> context_;
};

bool own_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri), origin(kAppOrigin);
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

}  // namespace

struct MainWindow::Native {
  MainWindow& owner;
  App* app = nullptr;
  SchemeRoutes routes;
  std::unique_ptr<Bridge> bridge;
  Ref<WebKitWebContext> context;
  GtkWidget* window = nullptr;   // owned by GTK once shown; destroyed with the Native
  GtkWidget* overlay = nullptr;  // holds the view, and the page preview over it while there is one
  WebKitWebView* view = nullptr;
  GtkWidget* preview = nullptr;
  cairo_surface_t* preview_page = nullptr;
  int preview_scale = 1;
  guint preview_timer = 0;
  int preview_draws = 0;
  bool preview_decoding = false;  // a first page is being decoded on a worker
  bool preview_over = false;      // the front end has shown its own page (or gave up): no preview from now on
  bool fullscreen = false;
  bool maximized = false;
  bool resize_cursor = false;
  struct Press {
    guint button;
    int x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press;

  explicit Native(MainWindow& o) : owner(o) {}
  ~Native() {
    end_preview();
    if (window) gtk_widget_destroy(window);
  }

  void end_preview() {
    preview_over = true;
    if (preview_timer) g_source_remove(std::exchange(preview_timer, 0));
    if (preview) gtk_widget_destroy(std::exchange(preview, nullptr));
    if (preview_page) cairo_surface_destroy(std::exchange(preview_page, nullptr));
  }

  // Shows the window with nothing but the preview and runs the main loop until the decoding worker's page
  // is drawn, it found none, or a second passed. Only workers' posts arrive here: the view does not exist yet.
  void draw_preview_first() {
    gtk_widget_show_all(window);
    bool late = false;
    const guint limit = g_timeout_add(
        1000, +[](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &late);
    while (!late && !preview_over && (preview_decoding || (preview && preview_draws == 0)))
      g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(limit);
  }

  static void fill(cairo_t* cr, const PreviewRect& r, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
  }

  // The reader's frame and the page where the reader will put them, redrawn to any window size.
  static gboolean on_preview_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* n = static_cast<Native*>(data);
    if (!n->preview_page) return FALSE;
    ++n->preview_draws;
    const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    const PreviewColours colours;
    const PreviewLayout layout = preview_layout(w, h);
    fill(cr, {0, 0, w, h}, colours.shell);
    fill(cr, layout.reader, colours.reader);
    fill(cr, layout.page_box, colours.page_box);
    const int pw = cairo_image_surface_get_width(n->preview_page), ph = cairo_image_surface_get_height(n->preview_page);
    const ImageSize logical{static_cast<std::uint32_t>(pw / n->preview_scale),
                            static_cast<std::uint32_t>(ph / n->preview_scale)};
    const PreviewRect at = fit_page(logical.width && logical.height ? logical : ImageSize{1, 1}, layout.page_box);
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    cairo_scale(cr, at.width / pw, at.height / ph);
    cairo_set_source_surface(cr, n->preview_page, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
  }

  void show_preview(const Image& page) {
    if (preview_over || preview || !overlay || page.channels < 3) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(page.width), int(page.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < page.height; ++y) {
      const std::uint8_t* from = page.pixels.data() + y * page.stride();
      auto* to = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (std::uint32_t x = 0; x < page.width; ++x, from += page.channels)
        to[x] = 0xff000000u | (std::uint32_t(from[0]) << 16) | (std::uint32_t(from[1]) << 8) | from[2];
    }
    cairo_surface_mark_dirty(surface);
    preview_page = surface;
    preview = gtk_drawing_area_new();
    gtk_widget_set_can_focus(preview, FALSE);
    g_signal_connect(preview, "draw", G_CALLBACK(on_preview_draw), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), preview);
    gtk_widget_show(preview);
    // The interface may never say it has the page (it failed to load): the preview does not stay for ever.
    preview_timer = g_timeout_add_seconds(
        20,
        +[](gpointer d) -> gboolean {
          auto* n = static_cast<Native*>(d);
          n->preview_timer = 0;
          n->end_preview();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* n = static_cast<Native*>(data);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    n->bridge->receive(text, [pending](std::string answer) {
      post_to_main([pending, answer = std::move(answer)] { pending->answer(answer); });
    });
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Native*>(data)->bridge->reset();
  }

  // WebKitWebDriver closes the window when its session ends: the program ends with it.
  static void on_view_close(WebKitWebView*, gpointer data) { static_cast<Native*>(data)->owner.request_exit(0); }

  // A close request: to the tray while a tray host shows it, else the end.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* n = static_cast<Native*>(data);
    bool tray = n->owner.tray_host_present_ && n->owner.tray_host_present_();
    auto log = logger("app_lib::window");
    switch (close_action(*n->app, tray)) {
      case CloseAction::Hide:
        log->info("close request: hidden to the tray");
        gtk_widget_hide(n->window);
        break;
      case CloseAction::Exit:
        log->info(tray ? "close request: exit" : "close request: exit (no tray host)");
        n->owner.request_exit(0);
        break;
    }
    return TRUE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    n->fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    n->maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    return FALSE;
  }

  std::optional<GdkWindowEdge> edge_at(double x, double y) const {
    if (fullscreen || maximized) return std::nullopt;
    int w = gtk_widget_get_allocated_width(GTK_WIDGET(view)), h = gtk_widget_get_allocated_height(GTK_WIDGET(view));
    bool left = x < kResizeBorder, right = x >= w - kResizeBorder, top = y < kResizeBorder,
         bottom = y >= h - kResizeBorder;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
  }

  static gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    if (e->type != GDK_BUTTON_PRESS) return FALSE;
    n->last_press = Press{e->button, static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
    if (e->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto edge = n->edge_at(e->x, e->y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(n->window), *edge, e->button, static_cast<int>(e->x_root),
                                 static_cast<int>(e->y_root), e->time);
    return TRUE;
  }

  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* e, gpointer data) {
    auto* n = static_cast<Native*>(data);
    auto edge = n->edge_at(e->x, e->y);
    if (!edge && !n->resize_cursor) return FALSE;
    static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                               "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkCursor* cursor = edge ? gdk_cursor_new_from_name(gdk_window_get_display(gdk), kCursors[*edge]) : nullptr;
    gdk_window_set_cursor(gdk, cursor);
    if (cursor) g_object_unref(cursor);
    n->resize_cursor = edge.has_value();
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "pagelin");
    webkit_application_info_set_version(info, PAGELIN_VERSION_MAJOR, PAGELIN_VERSION_MINOR, PAGELIN_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) { return static_cast<Native*>(d)->view; }),
                     data);
  }
};

MainWindow::MainWindow(WindowOptions options)
    : options_(std::move(options)), native_(std::make_unique<Native>(*this)) {}

MainWindow::~MainWindow() = default;

void MainWindow::open(App& app, const SchemeTable& schemes) {
  Native& n = *native_;
  n.app = &app;
  n.routes = {&app, &schemes};
  n.bridge = std::make_unique<Bridge>(app, *this, options_.capabilities, random_token());

  n.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(n.window);
  gtk_window_set_title(w, kTitle);
  gtk_window_set_default_size(w, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, TRUE);
  g_signal_connect(n.window, "delete-event", G_CALLBACK(Native::on_delete), &n);
  g_signal_connect(n.window, "window-state-event", G_CALLBACK(Native::on_state), &n);
  n.overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(n.window), n.overlay);
  // Making the web engine's context holds the main loop for most of a second: a first page being decoded
  // is drawn before it, so the page is on screen while the engine starts.
  if (n.preview_decoding) n.draw_preview_first();

  // Storage of the page (localStorage, IndexedDB) lives under the local data folder and survives restarts.
  const Folders& folders = app.folders();
  WebKitWebsiteDataManager* manager;
  if (folders.local_data) {
    std::string data = (*folders.local_data / "webview").string();
    std::string cache = ((folders.cache ? *folders.cache : *folders.local_data) / "webview").string();
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    logger("app_lib::window")->warn("no local data folder: the page's storage lasts until exit");
    manager = webkit_website_data_manager_new_ephemeral();
  }
  // Each web process measures its footprint every 30 s by reading and parsing its whole memory map, about
  // 40 ms of processor time each time: more than anything else an idle window does. Once every two
  // minutes still releases the engine's caches long before a growing page reaches its limit.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, 120);
  n.context = Ref<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  WebKitWebContext* ctx = n.context.get();
  // The extension that tunes the engine inside each web process lies beside the program.
  std::string extensions = (current_executable().parent_path() / "web-extensions").string();
  webkit_web_context_set_web_extensions_directory(ctx, extensions.c_str());

  register_uri_schemes(ctx, n.routes);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(Native::on_automation_started), &n);
  }

  Ref<WebKitUserContentManager> content(webkit_user_content_manager_new());
  g_signal_connect(content.get(), "script-message-with-reply-received::pagelin", G_CALLBACK(Native::on_message), &n);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "pagelin", nullptr);
  std::string allowed_pattern = std::string(kAppOrigin) + "/*";
  const char* allowed[] = {allowed_pattern.c_str(), nullptr};
  std::string script = n.bridge->page_script(kAppOrigin, options_.automation);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);

  // The page is the program's own: its music plays when a phone's remote or a media key says so, and the
  // player's second audio element fades in, neither of which comes with a click in the page.
  Ref<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  n.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content.get(),
                                        "website-policies", policies.get(), "is-controlled-by-automation",
                                        gboolean(options_.automation), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(n.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Read Together streams the host's pages between readers over peer-to-peer data channels.
  webkit_settings_set_enable_webrtc(settings, TRUE);
  // Composited layers on an emulated GL cost more processor time than painting them directly: slower
  // first pages, redraws that keep a core busy while idle, and more memory.
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Painted directly, the engine never draws a view transition's snapshot: the page stays blank from the
    // first one on (the library's toolbar starts one when it sticks). Without the feature the page makes
    // its changes at once.
    disable_engine_feature(settings, "ViewTransitions");
  }
  if (options_.automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(n.view, "load-changed", G_CALLBACK(Native::on_load_changed), &n);
  route_web_notifications(ctx, n.view);
  if (options_.automation) g_signal_connect(n.view, "close", G_CALLBACK(Native::on_view_close), &n);
  g_signal_connect(n.view, "button-press-event", G_CALLBACK(Native::on_press), &n);
  g_signal_connect(n.view, "motion-notify-event", G_CALLBACK(Native::on_motion), &n);
  gtk_container_add(GTK_CONTAINER(n.overlay), GTK_WIDGET(n.view));

  std::string entry = std::string(kAppOrigin) + "/";
  webkit_web_view_load_uri(n.view, entry.c_str());
  gtk_widget_show_all(n.window);
  // A window shown early for the preview had nothing to focus then: the keys go to the page.
  gtk_widget_grab_focus(GTK_WIDGET(n.view));
}

void MainWindow::preview_first_page(App& app, const std::string& file) {
  auto* opened = app.find_state<OpenedSeries>();
  if (!opened || native_->preview_over || native_->preview_decoding) return;
  // Asked before the window exists: its first size, on the display's first monitor.
  gint width = kWidth, height = kHeight, scale = 1;
  if (native_->window) {
    gtk_window_get_size(GTK_WINDOW(native_->window), &width, &height);
    scale = gtk_widget_get_scale_factor(native_->window);
  } else if (GdkDisplay* display = gdk_display_get_default()) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, 0)) scale = gdk_monitor_get_scale_factor(monitor);
  }
  scale = std::max(1, scale);
  const ImageSize size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  native_->preview_decoding = true;
  app.workers().spawn([this, &gate = foreground_gate(app), &archives = archive_cache(app), opened, file, size, scale] {
    auto page = first_page_preview(gate, archives, file, opened->unlocked(), size, scale);
    auto shared = page ? std::make_shared<Image>(std::move(*page)) : nullptr;
    post_to_main([this, shared, scale] {
      native_->preview_decoding = false;
      if (!shared) return;
      native_->preview_scale = scale;
      native_->show_preview(*shared);
    });
  });
}

std::pair<int, bool> MainWindow::page_preview_state() const {
  return {native_->preview_draws, native_->preview != nullptr};
}

void MainWindow::hide_page_preview() { native_->end_preview(); }

void MainWindow::deliver_event(const std::string& name, const Json& payload) {
  Native& n = *native_;
  if (!n.view || !own_origin(webkit_web_view_get_uri(n.view))) return;
  if (auto script = n.bridge->event_script(name, payload))
    webkit_web_view_evaluate_javascript(n.view, script->c_str(), static_cast<gssize>(script->size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(native_->window)); }

void MainWindow::toggle_maximize() {
  GtkWindow* w = GTK_WINDOW(native_->window);
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

void MainWindow::close() { gtk_window_close(GTK_WINDOW(native_->window)); }

void MainWindow::set_fullscreen(bool on) {
  GtkWindow* w = GTK_WINDOW(native_->window);
  if (on)
    gtk_window_fullscreen(w);
  else
    gtk_window_unfullscreen(w);
}

bool MainWindow::is_fullscreen() const { return native_->fullscreen; }

bool MainWindow::is_visible() const { return native_->window && gtk_widget_get_visible(native_->window); }

void MainWindow::start_dragging() {
  Native& n = *native_;
  if (!n.last_press) return;
  gtk_window_begin_move_drag(GTK_WINDOW(n.window), static_cast<gint>(n.last_press->button), n.last_press->x_root,
                             n.last_press->y_root, n.last_press->time);
}

Result<std::optional<std::vector<std::string>>> MainWindow::choose_paths(const FileDialogRequest& request) {
  return run_file_dialog(GTK_WINDOW(native_->window), request);
}

void MainWindow::show_main_window() {
  post_to_main([this] {
    GtkWidget* w = native_->window;
    if (!w) return;
    gtk_widget_show(w);
    gtk_window_deiconify(GTK_WINDOW(w));
    gtk_window_present(GTK_WINDOW(w));
  });
}

void MainWindow::request_exit(int code) {
  post_to_main([this, code] {
    if (std::exchange(quitting_, true)) return;
    exit_code_ = code;
    gtk_main_quit();
  });
}

void MainWindow::request_restart() {
  post_to_main([this] {
    if (std::exchange(quitting_, true)) return;
    restart_ = true;
    gtk_main_quit();
  });
}

}  // namespace pln
