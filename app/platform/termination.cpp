/*
 * Turns three ending signals into GLib main loop sources, so the request runs as ordinary code and
 * not inside a signal handler.
 */
#include "platform/termination.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <memory>

namespace pln {

void on_termination_request(const std::function<void()>& request) {
  using Request = std::function<void()>;
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    // Each source owns a copy, freed by its destroy callback.
    auto owned = std::make_unique<Request>(request);
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signum,
        [](gpointer data) -> gboolean {
          (*static_cast<Request*>(data))();
          return G_SOURCE_CONTINUE;
        },
        owned.release(), [](gpointer data) { std::unique_ptr<Request>(static_cast<Request*>(data)); });
  }
}

}  // namespace pln
