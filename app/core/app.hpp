// The application handle handed to every command. Session state (flags, threads, samplers) lives in its
// managed states, looked up by type and gone with the App; function statics keep only pure caches.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "core/commands.hpp"
#include "core/events.hpp"
#include "core/managed.hpp"
#include "core/worker_pool.hpp"

namespace pln {

// Per-user folders; each may be missing when it cannot be resolved.
struct Folders {
  std::optional<std::filesystem::path> cache;       // rebuildable caches
  std::optional<std::filesystem::path> local_data;  // data that must survive a cache cleaner
  std::optional<std::filesystem::path> roaming;     // the user's roaming stores
};

// What commands may ask of the window. The command-line host has no window and ignores these.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void show_main_window() {}
  virtual void request_exit(int /*code*/) {}
  virtual void request_restart() {}
  // A tray host shows the program's icon, so a hidden window can come back from it. Asked on the thread
  // synchronous commands run on.
  virtual bool tray_shown() const { return false; }
};

class App {
 public:
  App(Emitter& emitter, Folders folders, WindowHost* window = nullptr);
  ~App();

  void emit(std::string_view name, const Json& payload) { emitter_.emit(name, payload); }
  const Folders& folders() const { return folders_; }
  Registry& commands() { return commands_; }
  const Registry& commands() const { return commands_; }
  WorkerPool& workers() { return *workers_; }
  WindowHost& window() { return *window_; }

  // Registers a managed state object; done once at start, before any command runs.
  template <class T, class... A>
  Managed<T>& manage(std::string name, A&&... args) {
    auto p = std::make_shared<Managed<T>>(std::move(name), std::forward<A>(args)...);
    states_[typeid(T)] = p;
    return *p;
  }
  template <class T>
  Managed<T>& state() {
    auto it = states_.find(typeid(T));
    if (it == states_.end()) throw std::logic_error("state not managed");
    return *static_cast<Managed<T>*>(it->second.get());
  }
  // The state when it is managed: hosts that leave an optional one out (tests) get none.
  template <class T>
  Managed<T>* find_state() {
    auto it = states_.find(typeid(T));
    return it == states_.end() ? nullptr : static_cast<Managed<T>*>(it->second.get());
  }
  // The value of a state that locks itself, or an empty one when the host manages none.
  template <class T>
  const T& state_or_empty() {
    static const T empty{};
    auto* held = find_state<T>();
    return held ? held->unlocked() : empty;
  }

 private:
  Emitter& emitter_;
  Folders folders_;
  WindowHost fallback_window_;
  WindowHost* window_;
  Registry commands_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::unique_ptr<WorkerPool> workers_;  // last member: joined first, while the states still live
};

}  // namespace pln
