/*
 * Decides from a request's method and headers whether it may go on. refuse_access applies the
 * Origin and Host rules first, so a request they reject gets 403 even with the right password,
 * then checks Basic credentials if they are set. An empty result lets the request pass.
 */
#include "opds/guard.hpp"

#include <openssl/crypto.h>

#include <string>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "opds/answers.hpp"

namespace pln {

namespace {

std::string_view trim_ws(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The port may be left out but must match if given: for port 8080, "LOCALHOST:8080" passes and
// "localhost:81" does not.
bool loopback_host(std::string_view host, std::uint16_t port) {
  std::string h = ascii_lower(trim_ws(host));
  std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"})
    if (h == name || h == std::string(name) + suffix) return true;
  return false;
}

std::string basic_token(const OpdsCredentials& c) { return base64_encode(c.username + ":" + c.password); }

bool authorized(const OpdsCredentials& c, const HttpRequest& req) {
  std::string expected = basic_token(c);
  bool ok = false;
  for (const auto& h : req.headers()) {
    if (!ascii_iequals(h.name, "Authorization")) continue;
    std::string_view v = h.value;
    if (v.size() < 6 || !v.starts_with("Basic ")) continue;
    std::string_view given = trim_ws(v.substr(6));
    // Every byte is compared, so the time taken tells nothing about how much of the token was right.
    if (given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0)
      ok = true;
  }
  return ok;
}

}  // namespace

std::optional<HttpResponse> refuse_access(const OpdsContext& ctx, const HttpRequest& req) {
  auto forbidden = [] { return opds_text(403, "Forbidden"); };
  bool has_origin = req.header("Origin").has_value();
  if (ctx.loopback_only) {
    if (has_origin) return forbidden();
    auto host = req.header("Host");
    // A web page whose own host name resolves to this machine still sends that name here, so it is
    // refused, as is a request without a Host.
    if (!host || !loopback_host(*host, ctx.port)) return forbidden();
  } else if (has_origin && req.method() == "POST") {
    // Web pages may post here with credentials the browser keeps; no page of ours posts cross-site.
    return forbidden();
  }
  if (ctx.credentials && !authorized(*ctx.credentials, req)) {
    HttpResponse r = opds_text(401, "Authentication required");
    // This header makes a browser ask for the name and password.
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"Pagelin OPDS\""});
    return r;
  }
  return std::nullopt;
}

}  // namespace pln
