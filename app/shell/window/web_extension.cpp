// Loaded by WebKit into each of the window's web processes (a web process extension): the engine tuning
// that must happen inside them.
#include <webkit2/webkit-web-extension.h>

#include "platform/heap_hold.hpp"
#include "shell/window/engine_tuning.hpp"

namespace {

// The answer to each of the page's commands ends the engine's last hold on the page's script context, which
// the engine takes for a whole object graph let go: a full collection of the page's heap follows a few
// seconds later, on an idle Library with the meter about twice a minute (a sixth of its processor time).
// Held here for the document's life, an answer lets nothing go; the next document's context takes its place.
void hold_page_context(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), "pagelin-page-context",
                         webkit_frame_get_js_context_for_script_world(frame, world), g_object_unref);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(WebKitWebExtension*) {
  pln::restore_web_process_environment();
  pln::slow_allocator_scavenger();
  pln::cap_c_heap_arenas(2);
  pln::trim_c_heap_while_idle();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(hold_page_context), nullptr);
}
