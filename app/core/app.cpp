#include "core/app.hpp"

#include "core/foreground.hpp"

namespace pln {

App::App(Emitter& emitter, Folders folders, WindowHost* window)
    : emitter_(emitter),
      folders_(std::move(folders)),
      window_(window ? window : &fallback_window_),
      workers_(std::make_unique<WorkerPool>()) {
  // Every host has background loops that step aside for the user.
  manage<ForegroundGate>("ForegroundGate");
}

App::~App() { workers_.reset(); }

}  // namespace pln
