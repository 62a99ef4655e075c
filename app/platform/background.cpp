/*
 * Runs a function on a new thread inside a wrapper that names the thread and catches what the
 * function throws. The detached form starts the joinable one and lets go of it, so both share that
 * wrapper.
 */
#include "platform/background.hpp"

#include <spdlog/spdlog.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.hpp"
#include "platform/thread_name.hpp"

namespace pln {

std::optional<std::jthread> spawn_joinable(std::string name, std::function<void()> fn) {
  try {
    // The name is copied, not moved, because the handler below still needs it when the thread
    // fails to start.
    return std::jthread([name, fn = std::move(fn)] {
      name_this_thread(name);
      try {
        fn();
      } catch (const std::exception& e) {
        logger("app_lib::background")->error("{} stopped: {}", name, e.what());
      } catch (...) {
        logger("app_lib::background")->error("{} stopped by an unknown exception", name);
      }
    });
  } catch (const std::system_error& e) {
    logger("app_lib::background")->warn("{} could not start its thread: {}", name, e.what());
    return std::nullopt;
  }
}

bool spawn_background(std::string name, std::function<void()> fn) {
  auto thread = spawn_joinable(std::move(name), std::move(fn));
  if (thread) thread->detach();
  return thread.has_value();
}

}  // namespace pln
