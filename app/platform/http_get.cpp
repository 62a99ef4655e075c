/*
 * Fetches a URL and follows redirects by hand. Each pass of the loop in http_request uses a fresh
 * curl handle, gathers the body through on_data into a Sink, and then returns the answer, fails,
 * or goes on to the next address. HTTP error statuses such as 404 are answers, not failures.
 * http_get wraps this and keeps only a failure's text.
 */
#include "platform/http_get.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/url.hpp"

namespace pln {

namespace {

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Points into the answer of one pass, so a redirect's own body is dropped and the next hop starts
// with the full limit.
struct Sink {
  std::string* body;
  std::uint64_t max;
  bool over = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Tested before appending: with a limit of 10 and 8 bytes held, 2 more are taken but 3 are
  // refused.
  if (sink->body->size() + n > sink->max) {
    sink->over = true;
    // A count other than n makes curl abort the transfer.
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

std::unexpected<HttpFailure> failure(HttpFault fault, std::string text) {
  return std::unexpected(HttpFailure{fault, std::move(text)});
}

}  // namespace

std::expected<HttpAnswer, HttpFailure> http_request(std::string_view url, const HttpGetOptions& options) {
  std::string target(url);
  // The limit is on the whole request, redirects included.
  const auto deadline = std::chrono::steady_clock::now() + options.total;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Also keeps 0 from reaching CURLOPT_TIMEOUT_MS, where it would mean no limit.
    if (left.count() <= 0) return failure(HttpFault::Transport, "the request timed out");
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return failure(HttpFault::Transport, "the HTTP client could not be created");
    HttpAnswer answer;
    Sink sink{&answer.body, options.max_bytes};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // Keeps curl from using signals for timeouts, which don't suit a threaded program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, redirects == 0 ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(c);
    // Looked at before rc, since stopping in on_data also makes curl report a write error.
    if (sink.over)
      return failure(HttpFault::TooLarge, fmt::format("the answer is larger than {} bytes", options.max_bytes));
    if (rc != CURLE_OK) return failure(HttpFault::Transport, *error ? error : curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (options.max_redirects == 0 || answer.status < 300 || answer.status >= 400 || !location || !*location)
      return answer;
    // With a limit of 2, the third redirect fails; with 0, the test above already returned the 3xx
    // answer itself.
    if (redirects >= options.max_redirects) return failure(HttpFault::Redirect, "too many redirects");
    if (url_scheme(location) != "https")
      return failure(HttpFault::Redirect, "the server redirected to an address that is not https");
    // Copied here because the handle owns location and is freed when this pass ends.
    target = location;
  }
}

Result<HttpAnswer> http_get(std::string_view url, const HttpGetOptions& options) {
  auto answer = http_request(url, options);
  if (!answer) return fail(std::move(answer.error().text));
  return std::move(*answer);
}

}  // namespace pln
