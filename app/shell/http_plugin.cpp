#include "shell/http_plugin.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "platform/url.hpp"

#ifndef PAGELIN_SITE_ORIGIN
#error "PAGELIN_SITE_ORIGIN is a build setting"
#endif

namespace pln {

const HttpScope& default_http_scope() {
  static const HttpScope scope{
      PAGELIN_SITE_ORIGIN "/api/*",     "https://api.myanimelist.net/v2/*",  "https://myanimelist.net/v1/oauth2/token",
      "https://api.mangabaka.dev/v1/*", "https://kitsu.app/api/*",           "https://api.mangaupdates.com/v1/*",
      "https://shikimori.one/api/*",    "https://shikimori.one/oauth/token",
  };
  return scope;
}

namespace {

// The parts that decide the scope, with dot segments resolved; none for a URL that carries a user
// name or an encoded separator or dot in its path (a server could read those differently).
std::optional<UrlParts> scope_parts(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts) return std::nullopt;
  const std::string low_path = ascii_lower(parts->path);
  for (std::string_view bad : {"%2e", "%2f", "%5c", "\\"})
    if (low_path.find(bad) != std::string::npos) return std::nullopt;
  return parts;
}

std::string scope_refusal(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

// One request of the page, from "fetch" to the last read of its body.
struct Request {
  std::string method, url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> data;
  std::atomic<bool> cancelled = false;
  std::mutex mutex;  // the answer below
  bool sent = false;
  std::string body;
};

struct Table {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests;
};

Table& table() {
  static Table t;
  return t;
}

Result<std::shared_ptr<Request>> find_request(const Args& a) {
  auto rid = TRY(a.u64("rid"));
  Table& t = table();
  std::lock_guard l(t.mutex);
  auto it = t.requests.find(rid);
  if (it == t.requests.end()) return fail("The request is gone (cancelled or already read).");
  return it->second;
}

void forget(std::uint64_t rid) {
  Table& t = table();
  std::lock_guard l(t.mutex);
  t.requests.erase(rid);
}

bool plain_header_text(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

Result<Json> fetch(const Args& a, const HttpScope& scope) {
  auto config = TRY(a.record("clientConfig"));
  Args c(a.command(), config);
  auto r = std::make_shared<Request>();
  r->method = TRY(c.opt_string("method")).value_or("GET");
  r->url = TRY(c.string("url"));
  if (!http_scope_allows(scope, r->url)) return fail(scope_refusal(r->url));
  if (r->method.empty() || !plain_header_text(r->method) || r->method.find(' ') != std::string::npos)
    return fail("The request method is not valid.");
  if (auto headers = config.find("headers"); headers != config.end() && !headers->is_null()) {
    if (!headers->is_array()) return fail("The headers are a list of pairs of texts.");
    for (const Json& h : *headers) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return fail("Each header is a pair of texts.");
      auto name = h[0].get<std::string>(), value = h[1].get<std::string>();
      if (name.empty() || !plain_header_text(name) || !plain_header_text(value) || name.find(':') != std::string::npos)
        return fail("A header name or value is not valid.");
      r->headers.emplace_back(std::move(name), std::move(value));
    }
  }
  auto found = config.find("data");
  const Json data = found == config.end() ? Json(nullptr) : *found;
  if (data.is_array()) {
    std::string bytes;
    for (const Json& b : data) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        return fail("The request body is not bytes.");
      bytes += static_cast<char>(b.get<std::int64_t>());
    }
    r->data = std::move(bytes);
  } else if (data.is_string()) {
    r->data = data.get<std::string>();
  }
  Table& t = table();
  std::lock_guard l(t.mutex);
  std::uint64_t rid = t.next++;
  t.requests.emplace(rid, std::move(r));
  return Json(rid);
}

struct Exchange {
  Request& request;
  const HttpLimits& limits;
  std::string body;
  bool too_large = false;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (x->body.size() + n > x->limits.max_body) {
    x->too_large = true;
    return 0;  // ends the transfer
  }
  x->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new answer (after a redirect or 100 Continue)
    x->status_line = std::string(line);
    x->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    x->headers.emplace_back(ascii_lower(std::string(line.substr(0, colon))), std::string(value));
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->request.cancelled ? 1 : 0;
}

struct Easy {
  CURL* p = curl_easy_init();
  ~Easy() { curl_easy_cleanup(p); }
};

struct HeaderList {
  curl_slist* p = nullptr;
  ~HeaderList() { curl_slist_free_all(p); }
};

std::string status_text(const std::string& status_line) {
  // "HTTP/1.1 404 Not Found": the words after the code; HTTP/2 sends none.
  auto first = status_line.find(' ');
  if (first == std::string::npos) return "";
  auto second = status_line.find(' ', first + 1);
  return second == std::string::npos ? "" : status_line.substr(second + 1);
}

Result<Json> send(const Args& a, const HttpScope& scope, const HttpLimits& limits) {
  const auto rid = TRY(a.u64("rid"));
  auto request = TRY(find_request(a));
  Request& r = *request;
  std::lock_guard answer(r.mutex);
  if (r.sent) return fail("The request was already sent.");
  r.sent = true;
  std::string url = r.url, method = r.method;
  std::optional<std::string> data = r.data;
  for (int redirects = 0;; ++redirects) {
    if (!http_scope_allows(scope, url)) return fail(scope_refusal(url));
    Easy easy;
    if (!easy.p) return fail("The HTTP client could not start.");
    Exchange x{r, limits, {}, false, {}, {}};
    HeaderList headers;
    for (const auto& [k, v] : r.headers) headers.p = curl_slist_append(headers.p, (k + ": " + v).c_str());
    CURL* e = easy.p;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked against the scope here
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.p);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (data) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, data->data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data->size()));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(e);
    if (r.cancelled) return fail("The request was cancelled.");
    if (x.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      return fail(fmt::format("The answer is larger than {} MiB.", limits.max_body >> 20));
    if (rc != CURLE_OK) return fail(fmt::format("The request failed: {}", curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status < 400 && location && *location) {
      if (redirects >= limits.max_redirects) return fail("Too many redirects.");
      url = location;
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        data.reset();
      }
      continue;
    }
    r.body = std::move(x.body);
    Json headers_json = Json::array();
    for (const auto& [k, v] : x.headers) headers_json.push_back(Json::array({k, v}));
    return Json{{"status", status},
                {"statusText", status_text(x.status_line)},
                {"url", url},
                {"headers", std::move(headers_json)},
                {"rid", rid}};
  }
}

Result<Json> read_body(const Args& a) {
  auto request = TRY(find_request(a));
  std::lock_guard answer(request->mutex);
  if (!request->sent) return fail("The request was not sent yet.");
  Json bytes = Json::array();
  for (unsigned char c : request->body) bytes.push_back(c);
  forget(*a.u64("rid"));  // read by find_request already
  return bytes;
}

Result<Json> cancel(const Args& a) {
  auto rid = TRY(a.u64("rid"));
  Table& t = table();
  std::lock_guard l(t.mutex);
  if (auto it = t.requests.find(rid); it != t.requests.end()) {
    it->second->cancelled = true;
    t.requests.erase(it);
  }
  return Json(nullptr);
}

}  // namespace

bool http_scope_allows(const HttpScope& scope, std::string_view url) {
  auto got = scope_parts(url);
  if (!got || (got->scheme != "http" && got->scheme != "https")) return false;
  for (const auto& pattern : scope) {
    bool wildcard = pattern.ends_with('*');
    auto want = scope_parts(wildcard ? std::string_view(pattern).substr(0, pattern.size() - 1) : pattern);
    if (!want || want->scheme != got->scheme || want->host != got->host || want->port != got->port) continue;
    if (wildcard ? got->path.starts_with(want->path) : got->path == want->path) return true;
  }
  return false;
}

Result<Json> call_http_plugin(std::string_view name, const Args& args, const HttpScope& scope,
                              const HttpLimits& limits) {
  if (name == "plugin:http|fetch") return fetch(args, scope);
  if (name == "plugin:http|fetch_send") return send(args, scope, limits);
  if (name == "plugin:http|fetch_read_body") return read_body(args);
  if (name == "plugin:http|fetch_cancel" || name == "plugin:http|fetch_cancel_body") return cancel(args);
  return fail(fmt::format("Command {} not found", name));
}

}  // namespace pln
