#include "shell/schemes.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <chrono>
#include <exception>

#include "archive/archive_cache.hpp"
#include "core/log.hpp"
#include "media/commands.hpp"
#include "pages/reader_scheme.hpp"
#include "pages/thumb_cache.hpp"

namespace pln {

// "scheme://host[:port]" of an absolute address; empty for anything else.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto host_end = url.find_first_of("/?#", scheme_end + 3);
  std::string_view authority = url.substr(scheme_end + 3, host_end - (scheme_end + 3));
  if (authority.empty() || authority.find_first_of("@ ;'\"") != std::string_view::npos) return {};
  return std::string(url.substr(0, scheme_end + 3)) + std::string(authority);
}

// The room service the front end was built for: its own address, else the site's host under "/together".
std::string room_service_origin() {
  const std::string room = PAGELIN_TOGETHER_URL;
  if (!room.empty()) return origin_of(room);
  const std::string site = origin_of(PAGELIN_SITE_ORIGIN);
  const auto host = site.find("://");
  return host == std::string::npos ? std::string() : "wss://" + site.substr(host + 3);
}

// The hosted sign-in service's script never runs beside the command bridge: its origin is in neither
// script-src nor frame-src, and the desktop signs in by a link code approved in the system browser.
// The page itself connects only to the command channel, its schemes, this machine's own servers (the
// music stream, the local player page, stand-ins) and the room service: every other service is reached
// through the HTTP plugin, which keeps its own list of allowed hosts.
std::string content_security_policy() {
  const std::string challenge = PAGELIN_CHALLENGE_ORIGIN;
  return fmt::format(
      "base-uri 'self'; "
      "connect-src 'self' ipc: ipc://localhost reader: reader://localhost music: music://localhost "
      "http://127.0.0.1:* ws://127.0.0.1:* {1}; "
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
      challenge, room_service_origin());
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
  table.set("reader", [&thumbs = thumb_cache(app), &archives = archive_cache(app)](const SchemeRequest& request) {
    return answer_reader_request(thumbs, archives, request);
  });
  table.set("music", [&app](const SchemeRequest& request) { return answer_music_request(app, request); });
}

}  // namespace pln
