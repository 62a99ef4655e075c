// Talking to a Suwayomi server: the connection settings of one command call, one kept connection, and
// the JSON request every Suwayomi command makes, with its three sentences for the user. Credentials go
// only to the server's own origin; a request waits at most 10 s for the connection and 30 s for the next
// byte, and no answer over 32 MiB is read.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/percent.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace pln {

struct SuwayomiConn {
  std::string base_url;  // trimmed, every trailing "/" removed
  std::string username;  // trimmed
  std::string password;  // as given
};
SuwayomiConn suwayomi_conn(std::string_view base_url, std::string_view username, std::string_view password);

inline constexpr const char* kSuwayomiUserAgent = "Pagelin-Desktop";
inline constexpr std::uint64_t kSuwayomiJsonCap = 32ull << 20;
inline constexpr std::chrono::seconds kSuwayomiConnect{10};
inline constexpr std::chrono::seconds kSuwayomiSilence{30};
// The silence after which a request gives up: kSuwayomiSilence, or PAGELIN_SUWAYOMI_SILENCE seconds when that is
// a positive whole number (tests of a stalled server wait for it to end).
std::chrono::seconds suwayomi_silence();

class SuwayomiClient {
 public:
  explicit SuwayomiClient(SuwayomiConn conn) : conn_(std::move(conn)) {}
  const SuwayomiConn& conn() const { return conn_; }

  // A request for base_url + path (with its query): the user agent, Basic credentials when a name or a
  // password is set, the time-outs, redirects within the server's origin only, the JSON cap.
  FetchRequest request(std::string path_and_query, std::string method = "GET") const;
  // Through the kept connection; `abort` (when set) is asked while it runs and ends it.
  HttpResult<HttpHead> stream(const FetchRequest& request, HttpSink sink) const;

  std::function<bool()> abort;

 private:
  SuwayomiConn conn_;
  HttpSession session_;
};

// The status as the sentences write it: "404 Not Found", "599 <unknown status code>".
std::string suwayomi_status(long status);

// "Could not reach Suwayomi: …" for a failure before an answer came.
std::string unreachable_sentence(const HttpFailure& failure);

// One exchange: the status and, for a 2xx answer, the body (the body of any other status is not read).
struct SuwayomiAnswer {
  long status = 0;
  std::string content_type;
  std::string body;
  bool ok() const { return status >= 200 && status <= 299; }
};
HttpResult<SuwayomiAnswer> suwayomi_exchange(const SuwayomiClient& client, const FetchRequest& request);

// GET base_url + path + query, parsed as JSON. Fails with "Could not reach Suwayomi: …", "Suwayomi
// returned <status> for <path>" or "Bad Suwayomi response for <path>: …".
Result<Json> suwayomi_request(const SuwayomiClient& client, std::string_view path, const QueryPairs& query = {});
// A POST of a JSON body, its answer read and worded the same way.
Result<Json> suwayomi_post_json(const SuwayomiClient& client, std::string_view path, const QueryPairs& query,
                                const Json& body);

// The answer of an exchange as suwayomi_request words it, for callers that send their own request.
Result<Json> suwayomi_json(const HttpResult<SuwayomiAnswer>& answer, std::string_view path);

}  // namespace pln
