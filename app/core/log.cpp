/*
 * Hands out one logger per name, created on first request and found in spdlog's registry
 * afterwards; the ones created here share a single sink.
 */
#include "core/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace pln {

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  static std::mutex mutex;
  // Held from lookup to registration, since register_logger throws on a name already registered.
  std::lock_guard l(mutex);
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  static auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  auto created = std::make_shared<spdlog::logger>(name, sink);
  if (const char* level = std::getenv("PAGELIN_LOG"))
    created->set_level(spdlog::level::from_str(level));
  else
    created->set_level(spdlog::level::warn);
  spdlog::register_logger(created);
  return created;
}

}  // namespace pln
