/*
 * Runs HTTP requests through libcurl one hop at a time and follows redirects itself. http_fetch
 * collects a body in memory on top of http_stream, which loops over hops, applies the redirect
 * rules and calls an HttpTransport for each. The curl transport sets up a handle in curl_hop_on
 * and reports head, data and cancellation through HopEvents. Every hop of a request shares one
 * deadline, and secrets travel only to the origin first asked. HttpSession differs from
 * curl_transport by keeping its handle, and so its connections, between requests.
 */
#include "net/http_client.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

#include "core/ascii.hpp"
#include "core/sha256.hpp"
#include "net/own_signature.hpp"
#include "platform/curl_library.hpp"
#include "platform/url.hpp"

namespace pln {

namespace {

// Only called where a handle exists, so with the library loaded.
const CurlLibrary& curl() { return *curl_library(); }

// Null when libcurl is missing: the hop then fails with the client's own words.
struct Easy {
  CURL* p = curl_library() ? curl_library()->easy_init() : nullptr;
  ~Easy() {
    if (p) curl().easy_cleanup(p);
  }
};

struct HeaderList {
  curl_slist* p = nullptr;
  ~HeaderList() {
    if (p) curl().slist_free_all(p);
  }
};

// One hop inside curl: the head gathered from the header lines, the body handed on.
struct Exchange {
  CURL* easy = nullptr;
  // Held by reference, so the caller's events must outlive the transfer.
  const HopEvents& events;
  std::string status_line;
  HttpHeaders headers;
  // Set before the event runs, so the head is handed over once, whether the first body piece or
  // the end of the transfer brings it.
  bool head_given = false;
  // False once the head event has declined the body; on_body then discards the pieces and lets the
  // transfer finish.
  bool keep = true;
  bool stopped = false;  // the events ended the transfer

  HttpHead head() const {
    HttpHead h;
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &h.status);
    // "HTTP/1.1 404 Not Found": the words after the code.
    if (auto first = status_line.find(' '); first != std::string::npos)
      if (auto second = status_line.find(' ', first + 1); second != std::string::npos)
        h.status_text = status_line.substr(second + 1);
    h.headers = headers;
    // curl reports -1 for an unknown length, in which case the optional stays unset.
    curl_off_t length = -1;
    curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) h.length = static_cast<std::uint64_t>(length);
    return h;
  }

  void give_head() {
    if (head_given) return;
    head_given = true;
    if (events.head) keep = events.head(head());
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new answer (after 100 Continue)
    x->status_line = std::string(line);
    // Drops the headers of an interim answer, so that just those of the latest status line remain.
    x->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Names are stored in lower case, which lets later code compare them with "location" and the
    // like directly.
    x->headers.emplace_back(ascii_lower(std::string(line.substr(0, colon))), std::string(value));
  }
  // curl takes any other count as an error and ends the transfer, so lines that were ignored are
  // reported as handled too.
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  // The first body piece proves the headers are complete, so the head goes out before any data.
  x->give_head();
  // Claiming the bytes as taken lets the hop end normally; a redirect's target is read only after
  // that.
  if (!x->keep) return n;
  if (x->events.data && !x->events.data(std::string_view(data, n))) {
    x->stopped = true;
    return 0;  // ends the transfer
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  // A nonzero result makes curl abort. It also calls this while no data arrives, so a silent
  // server can still be cancelled.
  return x->events.cancelled && x->events.cancelled() ? 1 : 0;
}

std::size_t on_read(char* into, std::size_t size, std::size_t count, void* user) {
  auto* reader = static_cast<const BodyReader*>(user);
  auto n = (*reader)(std::span<char>(into, size * count));
  // No value means the reader failed and aborts the upload, whereas a count of 0 is the normal end
  // of the body.
  return n ? *n : CURL_READFUNC_ABORT;
}

// The leaf's fingerprint decides, and it must be signed by its own key; else the handshake fails as a
// refused certificate.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* rewind = static_cast<const std::function<bool()>*>(user);
  // curl seeks when it must send a body again, and only a return to the very start can be met.
  // Having no rewind is reported as "cannot seek", a rewind that failed as an error.
  if (offset != 0 || origin != SEEK_SET || !*rewind) return CURL_SEEKFUNC_CANTSEEK;
  return (*rewind)() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Stands in for OpenSSL's whole chain check: the SHA-256 of the leaf's DER form must equal the
// pinned text exactly, so the pin has to be written as sha256_hex writes it. A missing leaf gives
// a length of 0 and is refused.
int verify_pinned(X509_STORE_CTX* store, void* arg) {
  const auto* pin = static_cast<const PinnedTls*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char* der = nullptr;
  const int n = leaf ? i2d_X509(leaf, &der) : 0;
  bool same = false;
  if (n > 0) {
    same = sha256_hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n))) == pin->fp;
    OPENSSL_free(der);
  }
  if (same && signed_by_own_key(leaf)) return 1;
  // Sets the reason for the refusal, which OpenSSL would otherwise not learn from the zero alone.
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// curl calls this before the handshake. The pin is a pointer into the request, which must
// therefore live until the transfer ends.
CURLcode pin_context(CURL*, void* ssl_ctx, void* arg) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  const auto* pin = static_cast<const PinnedTls*>(arg);
  SSL_CTX_set_cert_verify_callback(ctx, verify_pinned, const_cast<PinnedTls*>(pin));
  if (!pin->client_cert_der.empty()) {
    const auto* cert = reinterpret_cast<const unsigned char*>(pin->client_cert_der.data());
    const auto* key = reinterpret_cast<const unsigned char*>(pin->client_key_der.data());
    // d2i_AutoPrivateKey moves the pointer it is given, hence the local copy. The context takes a
    // reference of its own to the key, so ours is freed below on success and failure alike;
    // freeing null does nothing.
    EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &key, static_cast<long>(pin->client_key_der.size()));
    const bool ok = SSL_CTX_use_certificate_ASN1(ctx, static_cast<int>(pin->client_cert_der.size()), cert) == 1 &&
                    pkey && SSL_CTX_use_PrivateKey(ctx, pkey) == 1;
    EVP_PKEY_free(pkey);
    // Stops the transfer, rather than go on without the client certificate that was asked for.
    if (!ok) return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

HttpFault fault_of(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFault::Timeout;
    case CURLE_PARTIAL_FILE: return HttpFault::Partial;
    case CURLE_FILESIZE_EXCEEDED: return HttpFault::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK: return HttpFault::Cancelled;
    case CURLE_WRITE_ERROR: return HttpFault::SinkFailed;
    default: return HttpFault::Transport;
  }
}

// Performs one hop on a handle that is fresh or has been reset, since options left from an earlier
// request would still apply. The exchange, header list and error buffer live on this stack frame
// and are used by curl until easy_perform returns.
HttpResult<HopAnswer> curl_hop_on(CURL* e, const HttpHop& hop, const HopEvents& events) {
  const FetchRequest& r = *hop.request;
  if (!e) return std::unexpected(HttpFailure{HttpFault::Transport, "the HTTP client could not start", {}, {}});
  Exchange x{e, events};
  HeaderList headers;
  // The headers come from hop_headers, which leaves out the secret ones when the hop may not carry
  // credentials.
  for (const auto& [k, v] : hop_headers(hop)) headers.p = curl().slist_append(headers.p, (k + ": " + v).c_str());
  char error[CURL_ERROR_SIZE] = {};
  curl().easy_setopt(e, CURLOPT_URL, hop.url.c_str());
  curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, hop.protocols.c_str());
  curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked by the client
  // Keeps curl from using signals for time-outs, which do not mix with several threads.
  curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect.count()));
  // A total of zero sets no limit. Otherwise this is what remains of the request's time, not the
  // whole of it.
  if (hop.total.count() > 0) curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(hop.total.count()));
  if (r.stall) {
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(r.stall_floor));
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stall->count()));
  }
  // curl can refuse at once when the announced length is larger; http_stream counts the bytes as
  // they arrive as well, for answers that announce none.
  curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_bytes));
  // Bodies arrive in pieces this large at most: fewer hand-overs and writes for files of a few hundred KB.
  curl().easy_setopt(e, CURLOPT_BUFFERSIZE, 256L << 10);
  curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // Pinned: the peer is addressed by IP and only the fingerprint decides. Verifying stays on, or curl
  // would ignore the callback's refusal.
  curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, r.pinned ? 0L : 2L);
  if (r.pinned) {
    curl().easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, pin_context);
    curl().easy_setopt(e, CURLOPT_SSL_CTX_DATA, &*r.pinned);
  }
  if (r.ca_file) curl().easy_setopt(e, CURLOPT_CAINFO, r.ca_file->c_str());
  if (!r.user_agent.empty()) curl().easy_setopt(e, CURLOPT_USERAGENT, r.user_agent.c_str());
  if (r.decoded) curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (r.basic && hop.credentials) {
    // "name:" for a name alone; nothing at all when both are empty.
    curl().easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl().easy_setopt(e, CURLOPT_USERNAME, r.basic->user.c_str());
    curl().easy_setopt(e, CURLOPT_PASSWORD, r.basic->password.c_str());
  }
  // This changes just the word sent. HEAD also needs the next option, or curl would wait for a
  // body that does not come.
  if (hop.method != "GET") curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  if (hop.method == "HEAD") curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (hop.streamed) {
    curl().easy_setopt(e, CURLOPT_UPLOAD, 1L);
    // Read in pieces as large as the downloads' rather than curl's 64 KiB: a quarter of the calls and sends.
    curl().easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L << 10);
    curl().easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl().easy_setopt(e, CURLOPT_READDATA, &r.body_reader);
    // Tells curl the size in advance, so the body goes out with a known length.
    curl().easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.body_length));
    curl().easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
    curl().easy_setopt(e, CURLOPT_SEEKDATA, &r.body_rewind);
    // A header name with nothing after the colon removes curl's own "Expect: 100-continue", so the
    // upload does not pause for an interim answer.
    headers.p = curl().slist_append(headers.p, "Expect:");
  } else if (hop.body) {
    // curl keeps the pointer and makes no copy, so the hop's body must stay in place until the
    // transfer is over.
    curl().easy_setopt(e, CURLOPT_POSTFIELDS, hop.body->data());
    curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
  }
  // Set after the last append: if the list was still empty earlier, its head pointer would have
  // been null.
  curl().easy_setopt(e, CURLOPT_HTTPHEADER, headers.p);
  curl().easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(e, CURLOPT_WRITEDATA, &x);
  curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl().easy_setopt(e, CURLOPT_XFERINFODATA, &x);
  // Progress reports are off by default, and without them on_progress would never be asked about
  // cancelling.
  curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl().easy_perform(e);
  if (rc != CURLE_OK) {
    HttpFailure f{x.stopped ? HttpFault::SinkFailed : fault_of(rc), curl().easy_strerror(rc), {}, {}};
    // The error buffer has the more exact text when curl filled it; otherwise the general words
    // for the code are used.
    f.detail = *error ? error : f.reason;
    // Lets a caller tell a body that broke off from a server that sent no answer at all.
    f.head_received = !x.status_line.empty();
    curl_off_t connected = 0;
    curl().easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connected);
    f.tls_refused = rc == CURLE_PEER_FAILED_VERIFICATION;
    f.handshake_failed = rc == CURLE_SSL_CONNECT_ERROR;
    // A time-out counts as unreached only if no connection was made. With a connect time above 0
    // the server was there but too slow, and it stays a plain time-out.
    f.unreached = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                  rc == CURLE_COULDNT_RESOLVE_PROXY || (rc == CURLE_OPERATION_TIMEDOUT && connected == 0);
    return std::unexpected(std::move(f));
  }
  // Does nothing if a body piece already gave the head.
  x.give_head();  // an answer without a body
  HopAnswer answer{x.head(), std::nullopt};
  // Read against the hop's own address: curl's resolution would write the Basic pair into it.
  if (answer.head.status >= 300 && answer.head.status < 400)
    for (const auto& [name, value] : answer.head.headers)
      if (name == "location" && !value.empty()) {
        // A relative target is resolved here, so http_stream can compare and request it as a full
        // address. The first header that is not empty wins.
        answer.location = resolve_url(hop.url, value);
        break;
      }
  return answer;
}

HttpResult<HopAnswer> curl_hop(const HttpHop& hop, const HopEvents& events) {
  Easy easy;
  return curl_hop_on(easy.p, hop, events);
}

std::unexpected<HttpFailure> failure(HttpFault fault, std::string reason, std::string url = {}) {
  // Copied before the reason is moved from, as both fields carry the same words.
  std::string detail = reason;
  return std::unexpected(HttpFailure{fault, std::move(reason), std::move(detail), std::move(url)});
}

// The transport's words for a time-out, so that one found between hops reads as one found during one.
std::unexpected<HttpFailure> out_of_time() {
  const CurlLibrary* c = curl_library();
  return std::unexpected(HttpFailure{HttpFault::Timeout,
                                     c ? c->easy_strerror(CURLE_OPERATION_TIMEDOUT) : "Timeout was reached",
                                     "the request timed out",
                                     {}});
}

bool has_location(const HttpHead& head) {
  for (const auto& [name, value] : head.headers)
    if (name == "location" && !value.empty()) return true;
  return false;
}

// Each rule that is set must hold. The origin is that of the first request, not of the previous
// hop, and a first address that could not be parsed fails the same-origin rule.
bool redirect_allowed(const RedirectPolicy& policy, const std::optional<UrlParts>& origin, std::string_view to) {
  auto parts = url_parts(to);
  if (!parts) return false;
  if (policy.https_only && parts->scheme != "https") return false;
  if (policy.same_origin &&
      (!origin || parts->scheme != origin->scheme || parts->host != origin->host || parts->port != origin->port))
    return false;
  return !policy.scope || http_scope_allows(*policy.scope, to);
}

}  // namespace

namespace {

bool secret_header(const FetchRequest& r, std::string_view name) {
  for (std::string_view s : {"authorization", "proxy-authorization", "cookie"})
    if (ascii_iequals(name, s)) return true;
  // The caller's own names add to the three fixed ones and cannot take them away; case is ignored
  // for both.
  for (const auto& s : r.secret_headers)
    if (ascii_iequals(name, s)) return true;
  return false;
}

bool carries_secrets(const FetchRequest& r) {
  if (r.basic) return true;
  for (const auto& header : r.headers)
    if (secret_header(r, header.first)) return true;
  return false;
}

}  // namespace

HttpHeaders hop_headers(const HttpHop& hop) {
  const FetchRequest& r = *hop.request;
  if (hop.credentials) return r.headers;
  HttpHeaders kept;
  for (const auto& header : r.headers)
    if (!secret_header(r, header.first)) kept.push_back(header);
  return kept;
}

const HttpTransport& curl_transport() {
  static const HttpTransport transport = curl_hop;
  return transport;
}

// The handle keeps its connections between requests; a reset before each clears only the options.
struct HttpSession::Handle {
  Easy easy;
};

HttpSession::HttpSession() : handle_(std::make_unique<Handle>()) {
  // Captures the handle's address rather than this, so the transport still works after the session
  // is moved: the pointer changes owner but the Handle stays where it is.
  transport_ = [h = handle_.get()](const HttpHop& hop, const HopEvents& events) {
    if (h->easy.p) curl().easy_reset(h->easy.p);
    return curl_hop_on(h->easy.p, hop, events);
  };
}
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

// Sends the request and follows redirects until a hop gives the final answer, whose head is
// returned while its body goes to the sink. The sink sees nothing of the redirects followed on the
// way. Each round changes the hop for the next one: its address, method, body and whether it
// carries credentials.
HttpResult<HttpHead> http_stream(const FetchRequest& request, const HttpSink& sink, const HttpTransport& transport) {
  const RedirectPolicy& policy = request.redirects;
  const auto origin = url_parts(request.url);
  // Fixed once for all hops: with a total of 10 seconds, a first hop that took 4 leaves 6 for the
  // next.
  const auto deadline = std::chrono::steady_clock::now() + request.total;
  auto cancelled = [&] { return (sink.cancel && sink.cancel->load()) || (sink.abort && sink.abort()); };
  auto same_origin = [&](std::string_view url) {
    auto parts = url_parts(url);
    return origin && parts && parts->scheme == origin->scheme && parts->host == origin->host &&
           parts->port == origin->port;
  };
  HttpHop hop{&request, request.method, request.url, request.body, {}, {}, true, bool(request.body_reader)};
  for (int hops = 0;; ++hops) {
    if (request.total.count() > 0) {
      hop.total = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (hop.total.count() <= 0) return out_of_time();
    }
    // The redirect policy's rule starts with the second hop, so a first request over http is still
    // possible unless the request itself demands https.
    hop.protocols = request.https_only || (hops > 0 && policy.https_only) ? "https" : "http,https";
    std::optional<HttpHead> head;
    std::uint64_t received = 0;
    bool redirect = false, too_large = false, refused = false;
    HopEvents events;
    events.head = [&](const HttpHead& h) {
      // With max_hops at 0 nothing is followed, and a 3xx is passed to the sink as the answer.
      redirect = policy.max_hops > 0 && h.status >= 300 && h.status < 400 && has_location(h);
      if (redirect) return false;  // its body is not the answer
      head = h;
      head->url = hop.url;
      if (sink.started) sink.started(*head);
      if (sink.progress) sink.progress(0, head->length);
      return true;
    };
    events.data = [&](std::string_view chunk) {
      if (cancelled()) return false;
      // Checked before the piece is written, so the sink never gets more than the limit; a body of
      // exactly max_bytes passes.
      if (received + chunk.size() > request.max_bytes) {
        too_large = true;
        return false;
      }
      received += chunk.size();
      if (sink.write && !sink.write(chunk)) {
        refused = true;
        return false;
      }
      if (sink.progress) sink.progress(received, head ? head->length : std::nullopt);
      return true;
    };
    events.cancelled = cancelled;
    auto answer = transport(hop, events);
    // These flags are read before the transport's own error, because a stop from the data event
    // reaches curl as a mere write failure and the true cause would be lost. A cancel that arrives
    // as the answer completes still counts.
    if (cancelled()) return failure(HttpFault::Cancelled, "the request was cancelled");
    if (too_large) return failure(HttpFault::TooLarge, "the answer is too large");
    if (refused) return failure(HttpFault::SinkFailed, "the answer could not be kept");
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (redirect && answer->location) {
      const std::string& to = *answer->location;
      // The count starts at 0, so a limit of 3 follows three redirects and refuses the fourth.
      if (hops >= policy.max_hops) return failure(HttpFault::TooManyHops, "too many redirects", to);
      if (!redirect_allowed(policy, origin, to)) return failure(HttpFault::Redirect, "redirect refused", to);
      const long status = answer->head.status;
      // A 303 turns any method into GET, while 301 and 302 do so for POST alone; a PUT answered
      // with 302 is sent again as a PUT with its body.
      if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.body.reset();
        hop.streamed = false;
      }
      // A body, and a 307/308 that asks for the request as it was, secrets included, go to no other origin:
      // stripping the secrets there would only send the rest of a signed-in request to a stranger.
      const bool kept_whole = status == 307 || status == 308;
      if (!same_origin(to) && (hop.body || hop.streamed || (kept_whole && carries_secrets(request))))
        return failure(HttpFault::Redirect, "redirect refused", to);
      // The reader has already been used by this hop, so it must return to the start or the next
      // one would send a cut body. Without a rewind the redirect is refused.
      if (hop.streamed && !(request.body_rewind && request.body_rewind()))
        return failure(HttpFault::Redirect, "redirect refused", to);
      hop.url = to;
      // Compared with the first address, so secrets dropped for another origin come back if a
      // later redirect returns to the first.
      hop.credentials = same_origin(to);
      continue;
    }
    if (!head) {  // a redirect without a target, taken as the answer
      head = std::move(answer->head);
      head->url = hop.url;
      if (sink.started) sink.started(*head);
    }
    return std::move(*head);
  }
}

HttpResult<FetchResponse> http_fetch(const FetchRequest& request, const std::atomic<bool>* cancel,
                                     const HttpTransport& transport) {
  FetchResponse response;
  HttpSink sink;
  sink.cancel = cancel;
  // Needs no size check of its own, since http_stream enforces max_bytes before it writes. On a
  // failure the part collected so far is dropped with the response.
  sink.write = [&](std::string_view chunk) {
    response.body.append(chunk);
    return true;
  };
  auto head = http_stream(request, sink, transport);
  if (!head) return std::unexpected(std::move(head.error()));
  response.head = std::move(*head);
  return response;
}

}  // namespace pln
