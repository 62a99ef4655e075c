#include "shell/schemes.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <chrono>
#include <exception>

#include "archive/archive_cache.hpp"
#include "core/log.hpp"
#include "media/commands.hpp"
#include "pages/reader_scheme.hpp"

namespace pln {

// The hosted sign-in service's script never runs beside the command bridge: its origin is in neither
// script-src nor frame-src, and the desktop signs in by a link code approved in the system browser.
std::string content_security_policy() {
  const std::string challenge = PAGELIN_CHALLENGE_ORIGIN;
  return fmt::format(
      "base-uri 'self'; "
      "connect-src 'self' ipc: ipc://localhost https: http: ws: wss: reader: reader://localhost; "
      "default-src 'self'; "
      "font-src 'self' data:; "
      "form-action 'none'; "
      "frame-src {0} http://127.0.0.1:*; "
      "img-src 'self' data: blob: https: http: reader: reader://localhost music: music://localhost; "
      "media-src 'self' data: blob: https: http: music: music://localhost; "
      "object-src 'none'; "
      "script-src 'self' {0}; "
      "style-src 'self' 'unsafe-inline'; "
      "worker-src 'self' blob:",
      challenge);
}

namespace {

// " for <range>" when the request asked for one: how media elements read their files shows in the log.
std::string asked_range(const SchemeRequest& request) {
  for (const auto& [name, value] : request.headers)
    if (name.size() == 5 && (name[0] == 'R' || name[0] == 'r') && name.substr(1) == "ange")
      return " for " + value.substr(0, 64);
  return {};
}

}  // namespace

void SchemeTable::set(std::string scheme, SchemeHandler handler) {
  std::lock_guard l(mutex_);
  handlers_[std::move(scheme)] = std::move(handler);
}

SchemeResponse SchemeTable::answer(std::string_view scheme, const SchemeRequest& request) const {
  SchemeHandler handler;
  {
    std::lock_guard l(mutex_);
    auto it = handlers_.find(std::string(scheme));
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) return SchemeResponse{404, {}, {}};
  try {
    const auto start = std::chrono::steady_clock::now();
    SchemeResponse response = handler(request);
    // The status, size and time only: the query names files.
    auto log = logger("app_lib::schemes");
    if (log->should_log(spdlog::level::debug))
      log->debug("{} answered {}{} with {} bytes in {:.1f} ms", scheme, response.status, asked_range(request),
                 response.body_size(),
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return response;
  } catch (const std::exception& e) {
    logger("app_lib::schemes")->error("the {} handler failed: {}", scheme, e.what());
  } catch (...) {
    logger("app_lib::schemes")->error("the {} handler failed", scheme);
  }
  return SchemeResponse{500, {}, {}};
}

void register_scheme_handlers(App& app, SchemeTable& table) {
  table.set("reader", [&archives = archive_cache(app)](const SchemeRequest& request) {
    return answer_reader_request(archives, request);
  });
  table.set("music", [&app](const SchemeRequest& request) { return answer_music_request(app, request); });
}

}  // namespace pln
