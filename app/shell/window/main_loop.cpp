/*
 * Queues each job as a one-shot main loop source that owns it; the destroy callback frees it, run
 * or not.
 */
#include "shell/window/main_loop.hpp"

#include <glib.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace pln {

void post_to_main(std::function<void()> job) {
  using Job = std::function<void()>;
  auto owned = std::make_unique<Job>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
}

void MainLoopEmitter::emit(std::string_view name, const Json& payload) {
  // Copies name and payload, which may be gone when the job runs; the emitter itself must outlive
  // it.
  post_to_main([this, name = std::string(name), payload] {
    if (sink_) sink_(name, payload);
  });
}

}  // namespace pln
