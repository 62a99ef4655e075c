/*
 * Runs one blocking GET on a curl handle of its own: on_data gathers the body into the answer
 * through a Sink, which also records that the limit was passed.
 */
#include "sources/http_get.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

namespace pln {

namespace {

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  std::string* body;
  std::uint64_t max;
  bool over = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() + n > sink->max) {
    sink->over = true;
    // Taking fewer bytes than offered makes curl abort the transfer.
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

Result<HttpAnswer> http_get(std::string_view url, const HttpGetOptions& options) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not be created");
  HttpAnswer answer;
  Sink sink{&answer.body, options.max_bytes};
  const std::string target(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total.count()));
  // Keeps curl from using signals for time-outs, which does not go with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed: a 302 comes back as an answer with that status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(c);
  // Tested before rc, since the abort fails there too, with a text that hides the reason.
  if (sink.over) return fail(fmt::format("the answer is larger than {} bytes", options.max_bytes));
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace pln
