/*
 * Answers the web view's requests for the program's own URI schemes. Front-end assets are looked
 * up and answered within the handler, while reader and music requests are copied on the main
 * thread, answered on a worker and posted back. Both paths end in finish(), which turns a
 * SchemeResponse into WebKit's response. The routes given at registration are kept by address, so
 * they must outlive the context's use of them.
 */
#include "shell/window/uri_schemes.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "core/scheme.hpp"
#include "shell/window/assets.hpp"
#include "shell/window/gobject_ref.hpp"
#include "shell/window/main_loop.hpp"

namespace pln {
namespace {

// A file body streams from a descriptor of its own (the answer's closes with it); a file that cannot be
// streamed answers an empty 500.
Ref<GInputStream> body_stream(const SchemeResponse& r, bool& failed) {
  // The duplicate shares its file position with the original descriptor, so the seek moves both.
  // With an offset of 1000 the stream starts at byte 1000 and has no end of its own short of the
  // file's; the length comes from finish(). If the seek fails, the duplicate is closed here, as no
  // stream has taken it over.
  if (r.file) {
    int fd = ::fcntl(r.file->fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && ::lseek(fd, static_cast<off_t>(r.file->offset), SEEK_SET) >= 0)
      return Ref<GInputStream>(g_unix_input_stream_new(fd, TRUE));
    if (fd >= 0) ::close(fd);
    failed = true;
  }
  // g_bytes_new copies the body, because WebKit may still be reading after the answer is gone.
  GBytes* bytes = g_bytes_new(r.body.data(), failed ? 0 : r.body.size());
  Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  bool failed = false;
  Ref<GInputStream> stream = body_stream(answer, failed);
  const SchemeResponse broken{500, {}, {}, {}};
  // A failed stream drops the answer's headers as well, since they describe a body that is not
  // sent.
  const SchemeResponse& r = failed ? broken : answer;
  Ref<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(r.body_size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    // The type is given to WebKit separately and also stays in the header list; header names match
    // in any case.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The embedded front end, answered at once on the main thread.
void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  char* path = g_uri_unescape_string(raw ? raw : "/", nullptr);
  // Unescaping yields null for a malformed escape such as "%zz", which then ends as the 404 below;
  // "/a%20b.js" is looked up as "/a b.js".
  std::optional<Asset> asset = path ? find_asset(path) : std::nullopt;
  g_free(path);
  SchemeResponse r{404, {}, {}};
  if (asset) {
    r.status = 200;
    r.headers = {{"Content-Type", asset->mime}, {"Content-Security-Policy", content_security_policy()}};
    r.body = std::move(asset->body);
  }
  finish(request, r);
}

// Takes everything the worker needs out of the WebKit request, so that no WebKit call is made off
// the main thread.
SchemeRequest copy_request(WebKitURISchemeRequest* request) {
  SchemeRequest req;
  if (const char* m = webkit_uri_scheme_request_get_http_method(request)) req.method = m;
  req.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(name, value);
  }
  // The body stream comes with a reference that Ref takes over. Reading stops at the end (0) or on
  // an error (-1) and keeps what has arrived: 150000 bytes in full chunks come as 65536, 65536 and
  // 18928.
  if (GInputStream* raw_body = webkit_uri_scheme_request_get_http_body(request)) {
    Ref<GInputStream> body(raw_body);
    char buf[65536];
    gssize n;
    while ((n = g_input_stream_read(body.get(), buf, sizeof buf, nullptr, nullptr)) > 0) req.body.append(buf, n);
  }
  return req;
}

// A reader or music request: answered on the worker pool, finished on the main thread.
void serve_async(WebKitURISchemeRequest* request, gpointer data) {
  const auto* routes = static_cast<const SchemeRoutes*>(data);
  std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  SchemeRequest req = copy_request(request);
  // The shared reference keeps the request alive after this handler returns. The lambda is mutable
  // so that the reference and the answer can be moved on to the main thread instead of copied.
  routes->app->workers().spawn([schemes = routes->schemes, scheme = std::move(scheme), req = std::move(req),
                                held = Ref<WebKitURISchemeRequest>::share(request)]() mutable {
    SchemeResponse response = schemes->answer(scheme, req);
    post_to_main([held = std::move(held), response = std::move(response)] { finish(held.get(), response); });
  });
}

}  // namespace

void register_uri_schemes(WebKitWebContext* context, const SchemeRoutes& routes) {
  std::string app_scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), serve_app, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps WebKit from treating these schemes as mixed content; CORS-enabled lets a page of
  // one scheme send cross-origin requests to another.
  for (const char* scheme : {app_scheme.c_str(), "reader", "music"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The cast only fits the C callback's pointer type, as serve_async reads the routes as const. No
  // destroy function is passed, so ownership stays with the caller.
  auto* data = const_cast<SchemeRoutes*>(&routes);
  webkit_web_context_register_uri_scheme(context, "reader", serve_async, data, nullptr);
  webkit_web_context_register_uri_scheme(context, "music", serve_async, data, nullptr);
}

}  // namespace pln
