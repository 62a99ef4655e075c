/*
 * Sends HTTP requests to a Suwayomi server and turns each outcome into parsed JSON or a sentence
 * for the user. SuwayomiClient::request fills in credentials, time-outs and limits,
 * suwayomi_exchange runs the request over the client's session and collects status and body, and
 * suwayomi_json parses the body or words the failure. suwayomi_request and suwayomi_post_json
 * chain these three steps.
 */
#include "sources/suwayomi_client.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/unicode_space.hpp"
#include "net/service_origin.hpp"

namespace pln {

SuwayomiConn suwayomi_conn(std::string_view base_url, std::string_view username, std::string_view password) {
  // Paths are appended as they are and begin with "/", so "host/app//" has to become "host/app"
  // first.
  std::string_view base = trim_unicode_space(base_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return {std::string(base), std::string(trim_unicode_space(username)), std::string(password)};
}

std::chrono::seconds suwayomi_silence() {
  if (const char* v = std::getenv("PAGELIN_SUWAYOMI_SILENCE"); v && *v) {
    long seconds = 0;
    const std::string_view text(v);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number above 0: "45" gives 45 seconds, while "45s", "0", "-5" or a
    // number too large for a long leaves the default.
    if (ec == std::errc() && end == text.data() + text.size() && seconds > 0) return std::chrono::seconds(seconds);
  }
  return kSuwayomiSilence;
}

FetchRequest SuwayomiClient::request(std::string path_and_query, std::string method) const {
  FetchRequest r;
  r.method = std::move(method);
  r.url = conn_.base_url + path_and_query;
  r.user_agent = kSuwayomiUserAgent;
  r.connect = kSuwayomiConnect;
  r.total = std::chrono::milliseconds(0);
  r.stall = suwayomi_silence();
  r.stall_floor = 1;  // nothing at all arrived
  r.max_bytes = kSuwayomiJsonCap;
  r.redirects = {.max_hops = 5, .same_origin = true};
  if (!conn_.username.empty() || !conn_.password.empty()) r.basic = BasicCredentials{conn_.username, conn_.password};
  return r;
}

HttpResult<HttpHead> SuwayomiClient::stream(const FetchRequest& request, HttpSink sink) const {
  // Joins the client's abort with the one the caller put in the sink, so either can end the
  // transfer. The caller's is moved into the new function first, or the assignment would lose it.
  if (abort) {
    auto outer = std::move(sink.abort);
    sink.abort = [this, outer] { return abort() || (outer && outer()); };
  }
  return http_stream(request, sink, session_.transport());
}

std::string suwayomi_status(long status) { return status_with_reason(status); }

std::string unreachable_sentence(const HttpFailure& f) {
  if (f.fault == HttpFault::Redirect || f.fault == HttpFault::TooManyHops)
    return "Could not reach Suwayomi: the server sent the request on to another address";
  return "Could not reach Suwayomi: " + f.detail;
}

HttpResult<SuwayomiAnswer> suwayomi_exchange(const SuwayomiClient& client, const FetchRequest& request) {
  SuwayomiAnswer answer;
  HttpSink sink;
  // The status is noted as soon as the head arrives, because write decides by it whether to take
  // the body.
  sink.started = [&](const HttpHead& head) {
    answer.status = head.status;
    for (const auto& [name, value] : head.headers)
      if (name == "content-type") answer.content_type = value;
  };
  sink.write = [&](std::string_view chunk) {
    if (!answer.ok()) return false;  // the body of an error is not read
    answer.body.append(chunk);
    return true;
  };
  auto head = client.stream(request, sink);
  // Refusing the body can make the stream itself report a failure, so a 404 may come back with an
  // error in head. The noted status is the real answer and must be looked at first.
  if (answer.status != 0 && !answer.ok()) return answer;
  if (!head) return std::unexpected(std::move(head.error()));
  answer.status = head->status;
  return answer;
}

Result<Json> suwayomi_json(const HttpResult<SuwayomiAnswer>& answer, std::string_view path) {
  if (!answer) {
    const HttpFailure& f = answer.error();
    if (f.fault == HttpFault::TooLarge)
      return fail(
          fmt::format("Bad Suwayomi response for {}: the answer is larger than {} MiB", path, kSuwayomiJsonCap >> 20));
    // A transfer that breaks after the head is a bad answer, but a time-out is worded as
    // unreachable even then.
    if (f.head_received && f.fault != HttpFault::Timeout)
      return fail(fmt::format("Bad Suwayomi response for {}: {}", path, f.detail));
    return fail(unreachable_sentence(f));
  }
  if (!answer->ok()) return fail(fmt::format("Suwayomi returned {} for {}", suwayomi_status(answer->status), path));
  auto parsed = parse_json_with_repeats(answer->body);
  // Only malformed text is refused; with another fault the parsed value is still used.
  if (parsed.fault == JsonFault::Malformed)
    return fail(fmt::format("Bad Suwayomi response for {}: {}", path, parsed.error));
  return std::move(parsed.value);
}

Result<Json> suwayomi_request(const SuwayomiClient& client, std::string_view path, const QueryPairs& query) {
  return suwayomi_json(suwayomi_exchange(client, client.request(std::string(path) + form_query(query))), path);
}

Result<Json> suwayomi_post_json(const SuwayomiClient& client, std::string_view path, const QueryPairs& query,
                                const Json& body) {
  FetchRequest r = client.request(std::string(path) + form_query(query), "POST");
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = json_text(body);
  return suwayomi_json(suwayomi_exchange(client, r), path);
}

}  // namespace pln
