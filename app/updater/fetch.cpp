#include "updater/fetch.hpp"

#include <curl/curl.h>

#include <fmt/format.h>
#include <cstdio>

#include "core/ascii.hpp"
#include "platform/url.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

struct Origin {
  std::string host, port;
};

// Scheme https, no credentials; its host and port.
std::optional<Origin> https_origin(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts || parts->scheme != "https") return std::nullopt;
  return Origin{parts->host, parts->port};
}

struct Easy {
  CURL* p = curl_easy_init();
  ~Easy() { curl_easy_cleanup(p); }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One hop of a transfer: the body goes to memory or to a file, redirect bodies are dropped.
struct Transfer {
  CURL* easy = nullptr;
  const FetchOptions& options;
  std::string* text = nullptr;
  std::FILE* file = nullptr;
  const DownloadEvents* events = nullptr;
  std::uint64_t received = 0;
  bool too_large = false;
  bool write_failed = false;
  bool started = false;

  // Only the body of a successful answer is kept: redirects and errors are dropped.
  bool successful() const {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
  }

  void start() {
    if (started) return;
    started = true;
    if (!events || !events->started) return;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!t->successful()) return n;
  t->start();
  if (t->received + n > t->options.max_bytes) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (t->file) {
    if (std::fwrite(data, 1, n, t->file) != n) {
      t->write_failed = true;
      return 0;
    }
  } else {
    t->text->append(data, n);
  }
  if (t->events && t->events->progress) t->events->progress(n);
  return n;
}

std::string size_text(std::uint64_t bytes) {
  return bytes >= (1u << 20) ? fmt::format("{} MiB", bytes >> 20) : fmt::format("{} KiB", bytes >> 10);
}

Status get(std::string_view first_url, const FetchOptions& options, std::string* text, std::FILE* file,
           const DownloadEvents* events) {
  auto origin = https_origin(first_url);
  if (!origin) return fail("Updates are only fetched over HTTPS.");
  std::string url(first_url);
  for (int redirects = 0;; ++redirects) {
    Easy easy;
    if (!easy.p) return fail("The HTTP client could not start.");
    Transfer t{easy.p, options, text, file, events};
    CURL* e = easy.p;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect.count()));
    if (options.total.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Pagelin updater");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(e);
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      return fail(fmt::format("The answer of the update server is larger than {}.", size_text(options.max_bytes)));
    if (t.write_failed) return fail("The update could not be written to disk.");
    if (rc == CURLE_PARTIAL_FILE) return fail("The download ended early — the update is incomplete.");
    if (rc != CURLE_OK) return fail(fmt::format("Could not reach the update server: {}", curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status < 400 && location && *location) {
      if (redirects >= options.max_redirects) return fail("The update server redirected too many times.");
      auto next = https_origin(location);
      if (!next || next->host != origin->host || next->port != origin->port)
        return fail("The update server redirected to another host — nothing was downloaded.");
      url = location;
      if (text) text->clear();
      continue;
    }
    if (status < 200 || status >= 300) return fail(fmt::format("The update server answered HTTP {}.", status));
    t.start();  // an empty body still starts
    return {};
  }
}

}  // namespace

bool is_https_url(std::string_view url) { return https_origin(url).has_value(); }

Result<std::string> fetch_https(std::string_view url, const FetchOptions& options) {
  std::string body;
  TRY(get(url, options, &body, nullptr, nullptr));
  return body;
}

Status download_https(std::string_view url, const fs::path& dest, const FetchOptions& options,
                      const DownloadEvents& events) {
  Status done;
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(dest.c_str(), "wb"));
    if (!file) return fail("The update could not be written to disk.");
    done = get(url, options, nullptr, file.get(), &events);
    if (done && std::fflush(file.get()) != 0) done = fail("The update could not be written to disk.");
  }
  if (!done) {
    std::error_code ec;
    fs::remove(dest, ec);
  }
  return done;
}

}  // namespace pln
