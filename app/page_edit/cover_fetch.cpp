#include "page_edit/cover_fetch.hpp"

#include <fmt/format.h>
#include <cstdlib>
#include <mutex>

#include "net/http_client.hpp"

namespace pln {

namespace {

constexpr int kMaxRedirects = 3;

// The last successful download. The lock is held only to copy or replace it, never across a request.
struct CoverCache {
  std::mutex lock;
  std::string url;
  std::string bytes;
};

CoverCache& cover_cache() {
  static CoverCache cache;
  return cache;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

bool plain_host(std::string_view host) { return host.find_first_of("/\\@?# ") == std::string_view::npos; }

std::string download_failed(std::string_view why) { return fmt::format("Couldn't download the cover: {}", why); }

}  // namespace

CoverFetchSettings cover_fetch_settings() {
  CoverFetchSettings s;
  std::string host = PAGELIN_MANGADEX_COVER_HOST;
  if (auto h = env_text("PAGELIN_MANGADEX_COVER_HOST"); h && plain_host(*h)) host = *h;
  s.prefix = fmt::format("https://{}/", host);
  if (auto ca = env_text("PAGELIN_COVER_CA_FILE")) s.ca_file = *ca;
  return s;
}

Result<std::string> fetch_cover_image(std::string_view url, const CoverFetchSettings& settings) {
  if (!url.starts_with(settings.prefix)) return fail(std::string(kNotMangaDex));
  CoverCache& cache = cover_cache();
  {
    std::lock_guard l(cache.lock);
    if (!cache.url.empty() && cache.url == url) return cache.bytes;
  }
  HttpRequest request;
  request.url = std::string(url);
  request.user_agent = "Pagelin/" PAGELIN_VERSION;
  request.total = settings.timeout;
  request.max_bytes = kCoverMaxBytes;
  request.ca_file = settings.ca_file;
  request.redirects.max_hops = kMaxRedirects;
  request.redirects.https_only = true;
  auto answer = http_fetch(request);
  if (!answer) {
    switch (answer.error().fault) {
      case HttpFault::TooLarge: return fail(std::string(kCoverTooBig));
      case HttpFault::TooManyHops: return fail(download_failed("too many redirects"));
      case HttpFault::Redirect: return fail(download_failed("the server redirected to an address that is not https"));
      default: return fail(download_failed(answer.error().detail));
    }
  }
  if (answer->head.status >= 400 && answer->head.status <= 599)
    return fail(download_failed(fmt::format("the server answered HTTP {}", answer->head.status)));
  {
    std::lock_guard l(cache.lock);
    cache.url = url;
    cache.bytes = answer->body;
  }
  return std::move(answer->body);
}

}  // namespace pln
