/*
 * Downloads one cover image over HTTP and remembers the last one in a process-wide slot, so asking
 * again for the same address needs no network traffic. A call checks the address, looks in the
 * slot, fetches with limits on time, size and redirects, and refills the slot once the failure
 * checks have passed.
 */
#include "page_edit/cover_fetch.hpp"

#include <fmt/format.h>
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

std::string download_failed(std::string_view why) { return fmt::format("Couldn't download the cover: {}", why); }

}  // namespace

Result<std::string> fetch_cover_image(std::string_view url, const MangaDexHosts& hosts,
                                      std::chrono::milliseconds timeout) {
  const std::string origin = mangadex_cover_origin(hosts);
  // The empty origin needs its own test: every string starts with the empty string, so the prefix
  // test alone would let any address through.
  if (origin.empty() || !url.starts_with(origin)) return fail(std::string(kNotMangaDex));
  CoverCache& cache = cover_cache();
  {
    std::lock_guard l(cache.lock);
    if (!cache.url.empty() && cache.url == url) return cache.bytes;
  }
  FetchRequest request = mangadex_http_request(hosts, std::string(url), "Pagelin/" PAGELIN_VERSION);
  request.total = timeout;
  request.max_bytes = kCoverMaxBytes;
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
    // Address and bytes change under one lock, so a reader never gets one image under another's
    // address.
    std::lock_guard l(cache.lock);
    cache.url = url;
    cache.bytes = answer->body;
  }
  return std::move(answer->body);
}

}  // namespace pln
