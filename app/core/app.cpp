#include "core/app.hpp"

namespace pln {

App::App(Emitter& emitter, Folders folders, WindowHost* window)
    : emitter_(emitter),
      folders_(std::move(folders)),
      window_(window ? window : &fallback_window_),
      workers_(std::make_unique<WorkerPool>()) {}

App::~App() { workers_.reset(); }

}  // namespace pln
