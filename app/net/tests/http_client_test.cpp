// The HTTP client against a scripted server on 127.0.0.1: redirect policies, time-outs, the size cap while
// the body arrives, cancel in the middle of a body, progress, bodies that lie about their length, and a kept
// connection that carries several requests or dies under one. The transport is replaced once to show that a
// refused redirect is never requested.
#include "net/http_client.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "net/testing/loopback_server.hpp"

namespace pln {
namespace {

using pln::testing::LoopbackReply;
using pln::testing::LoopbackRequest;
using pln::testing::LoopbackServer;

// "/ok" says "ok"; "/echo" the method and body; "/to?<url>" redirects there (302, or <status> for "/to<status>?");
// "/hop/<n>" redirects to "/hop/<n-1>" down to 0; "/held" never answers; "/flood" streams without a
// length until the client hangs up; "/part" sends part of a body and waits; "/short" and "/long" announce
// 10 bytes and send 4 or 14; "/sized" sends 256 KiB with its length, "/unsized" without.
void scripted(const LoopbackRequest& r, LoopbackReply& reply) {
  const std::string& path = r.target;
  // Sends a head only, with `extra` as further complete header lines, so a route can announce a
  // length that its body does not match. Without a Content-Length, the end of the connection marks
  // the end of the body.
  auto announce = [&](std::string_view extra) {
    reply.send(fmt::format("HTTP/1.1 200 OK\r\nConnection: close\r\n{}\r\n", extra));
  };
  if (path == "/ok") return reply.answer("200 OK", "", "ok");
  if (path == "/echo") return reply.answer("200 OK", "", r.method + " " + r.body);
  if (path.starts_with("/to?")) return reply.answer("302 Found", "Location: " + path.substr(4) + "\r\n", "moved");
  // For "/to303?/echo" the '?' is at index 6, substr(3, 3) gives "303" and substr(7) gives
  // "/echo". The size check asks for at least one character of address. Plain "/to?" has already
  // been taken by the row above.
  if (path.starts_with("/to") && path.size() > 7 && path[6] == '?')  // "/to<status>?<url>"
    return reply.answer(path.substr(3, 3) + " Moved", "Location: " + path.substr(7) + "\r\n", "");
  if (path.starts_with("/hop/")) {
    const int n = std::stoi(path.substr(5));
    if (n == 0) return reply.answer("200 OK", "", "end");
    return reply.answer("302 Found", fmt::format("Location: /hop/{}\r\n", n - 1), "");
  }
  if (path == "/held") return reply.hold();
  if (path == "/flood") {
    announce("");
    const std::string chunk(64 * 1024, 'x');
    // Stops as soon as send() reports failure; the 1 GiB bound (16384 chunks) keeps a client that
    // never hangs up from holding the loop forever.
    for (std::uint64_t sent = 0; sent < (1ull << 30) && reply.send(chunk); sent += chunk.size()) {
    }
    return;
  }
  if (path == "/part") {
    // 99000 of the announced bytes stay outstanding, so the client has a started body and nothing
    // more to read.
    announce("Content-Length: 100000\r\n");
    reply.send(std::string(1000, 'p'));
    return reply.hold();
  }
  // The comma runs both sends inside one return statement, and void() makes its value fit a
  // function that returns nothing.
  if (path == "/short") return announce("Content-Length: 10\r\n"), void(reply.send("abcd"));
  if (path == "/long") return announce("Content-Length: 10\r\n"), void(reply.send("abcdefghijklmn"));
  if (path == "/sized") return reply.answer("200 OK", "", std::string(256 * 1024, 's'));
  if (path == "/unsized") return announce(""), void(reply.send(std::string(256 * 1024, 'u')));
  reply.answer("404 Not Found", "", "nothing here");
}

class ScriptedServer : public LoopbackServer {
 public:
  ScriptedServer() : LoopbackServer(scripted) {}
};

FetchRequest get(std::string url) {
  FetchRequest r;
  r.url = std::move(url);
  r.total = std::chrono::seconds(30);  // catches hangs only
  return r;
}

// These names are what the tables of expected outcomes below spell out, so a changed name has to
// change there too.
std::string fault_name(HttpFault f) {
  switch (f) {
    case HttpFault::Transport: return "transport";
    case HttpFault::Timeout: return "timeout";
    case HttpFault::Partial: return "partial";
    case HttpFault::TooLarge: return "too large";
    case HttpFault::Redirect: return "redirect";
    case HttpFault::TooManyHops: return "too many hops";
    case HttpFault::Cancelled: return "cancelled";
    case HttpFault::SinkFailed: return "sink failed";
  }
  return "?";
}

// "<status> <body>" or the fault's name (and the refused address).
std::string outcome(const HttpResult<FetchResponse>& got) {
  // A redirect that was not followed is an ordinary response here and prints as "302 moved"; a
  // policy's refusal is an error and prints as "redirect <address>".
  if (got) return fmt::format("{} {}", got->head.status, got->body);
  return got.error().url.empty() ? fault_name(got.error().fault)
                                 : fault_name(got.error().fault) + " " + got.error().url;
}

TEST(HttpClient, RedirectPolicies) {
  // Two servers on one address differ in their port alone, which is enough to make them two
  // origins.
  ScriptedServer server, other;
  const std::string ok = server.url("/ok");
  auto to = [&](std::string_view target) { return server.url(fmt::format("/to?{}", target)); };
  const std::string localhost = fmt::format("http://localhost:{}/ok", server.port());
  RedirectPolicy same;
  same.max_hops = 5;
  same.same_origin = true;
  RedirectPolicy scoped;
  scoped.max_hops = 5;
  // The scope lists the "/to" addresses and "/ok" but not "/echo", which makes "/echo" the target
  // it has to refuse.
  scoped.scope = HttpScope{server.url("/to*"), server.url("/ok")};
  RedirectPolicy https;
  https.max_hops = 5;
  https.https_only = true;
  RedirectPolicy three;
  three.max_hops = 3;
  struct Case {
    std::string name, url;
    RedirectPolicy policy;
    std::string want;
  };
  // A refusal reports the address after resolving: "/ok/../echo" comes back as "/echo", so the
  // scope cannot be passed by a path that merely begins well. With three hops, "/hop/3" goes
  // through 2 and 1 to 0 and ends. "/hop/4" has used its three at "/hop/1", and the fourth, to
  // "/hop/0", is the one reported.
  const std::vector<Case> cases = {
      {"no redirects: the redirect is the answer", to(ok), {}, "302 moved"},
      {"same origin, relative", to("/ok"), same, "200 ok"},
      {"same origin, absolute", to(ok), same, "200 ok"},
      {"same origin, another port", to(other.url("/ok")), same, "redirect " + other.url("/ok")},
      {"same origin, another host name", to(localhost), same, "redirect " + localhost},
      {"within the scope", to(ok), scoped, "200 ok"},
      {"out of the scope", to(server.url("/echo")), scoped, "redirect " + server.url("/echo")},
      {"out of the scope by a dot segment", to("/ok/../echo"), scoped, "redirect " + server.url("/echo")},
      {"https only, to http", to(ok), https, "redirect " + ok},
      {"hop limit, within", server.url("/hop/3"), three, "200 end"},
      {"hop limit, one over", server.url("/hop/4"), three, "too many hops " + server.url("/hop/0")},
  };
  for (const auto& c : cases) {
    FetchRequest r = get(c.url);
    r.redirects = c.policy;
    EXPECT_EQ(outcome(http_fetch(r)), c.want) << c.name;
  }
  // A refused address is never asked for.
  EXPECT_EQ(other.asked(), std::vector<std::string>{});
  // Two of the cases above point to "/echo" on this same server, so its log must lack it as well.
  for (const auto& asked : server.asked()) EXPECT_NE(asked, "GET /echo") << asked;
}

// "/to?<url>" redirects there, anything else says "ok".
class Bouncer : public LoopbackServer {
 public:
  Bouncer()
      : LoopbackServer([](const LoopbackRequest& r, LoopbackReply& reply) {
          if (r.target.starts_with("/to?"))
            return reply.answer("302 Found", "Location: " + r.target.substr(4) + "\r\n", "");
          reply.answer("200 OK", "", "ok");
        }) {}
  // Works on a copy of the heads and gives an empty string when there was no request, so a missing
  // request shows up as a failed header check.
  std::string last_head() const {
    auto all = heads();
    return all.empty() ? std::string() : all.back();
  }
};

// Matches a whole line between line breaks, with its case as given, so neither a longer value nor
// the request line can pass for it.
bool has_header(std::string_view head, std::string_view line) {
  return head.find(fmt::format("\r\n{}\r\n", line)) != std::string_view::npos;
}

TEST(HttpClient, SecretHeadersStayWithTheFirstOrigin) {
  Bouncer first, second;
  struct Case {
    std::string name, target;
    // The server where the chain ends; its latest head is the one the secrets are looked for in.
    const Bouncer& reached;
    bool secrets_kept;
  };
  const std::vector<Case> cases = {
      {"the same origin", "/ok", first, true},
      {"another port", second.url("/ok"), second, false},
      {"another host name for the same server", fmt::format("http://localhost:{}/ok", first.port()), first, false},
      {"back to the first origin after another", second.url("/to?" + first.url("/ok")), first, true},
  };
  for (const auto& c : cases) {
    FetchRequest r = get(first.url("/to?" + c.target));
    r.redirects.max_hops = 5;
    // Odd capitals are deliberate test input: the first three names must count as secret without
    // being listed, and "X-Api-Key" must match the lower-case entry in secret_headers.
    r.headers = {{"Authorization", "Bearer kitsu-token"},
                 {"proxy-authorization", "Basic cHJveHk="},
                 {"COOKIE", "session=site"},
                 {"X-Api-Key", "model-key"},
                 {"Accept", "application/json"}};
    r.secret_headers = {"x-api-key"};
    ASSERT_EQ(outcome(http_fetch(r)), "200 ok") << c.name;
    // The names go as the caller wrote them.
    const std::string head = c.reached.last_head();
    // A header that is not secret must arrive in every case; otherwise a client that dropped all
    // headers would pass the checks below.
    EXPECT_TRUE(has_header(head, "Accept: application/json")) << c.name << "\n" << head;
    for (std::string line : {"Authorization: Bearer kitsu-token",
                             "proxy-authorization: Basic cHJveHk=", "COOKIE: session=site", "X-Api-Key: model-key"})
      EXPECT_EQ(has_header(head, line), c.secrets_kept) << c.name << ": " << line << "\n" << head;

    // The Basic pair is kept the same way.
    r.headers.clear();
    // With the header list cleared, an Authorization line can come from these credentials alone.
    r.basic = BasicCredentials{"user", "pw"};
    ASSERT_EQ(outcome(http_fetch(r)), "200 ok") << c.name;
    EXPECT_EQ(has_header(c.reached.last_head(), "Authorization: Basic dXNlcjpwdw=="), c.secrets_kept) << c.name;
  }
}

TEST(HttpClient, ARedirectAfterAPostGetsWithoutTheBody) {
  ScriptedServer server;
  FetchRequest r = get(server.url("/to303?/echo"));
  r.method = "POST";
  r.body = "data";
  r.redirects.max_hops = 1;
  auto got = http_fetch(r);
  // "/echo" answers with method, space and body, so the trailing space shows that the body was
  // empty.
  EXPECT_EQ(outcome(got), "200 GET ");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->head.url, server.url("/echo"));

  // The same request sent straight to "/echo" does deliver its POST and body, so it was the
  // redirect that dropped them.
  r.url = server.url("/echo");
  EXPECT_EQ(outcome(http_fetch(r)), "200 POST data");
}

TEST(HttpClient, TimeOutsAndLyingLengths) {
  ScriptedServer server;
  FetchRequest held = get(server.url("/held"));
  // No byte ever comes from "/held", so the total limit has to end it; the stalled request keeps
  // the 30 seconds from get() and has to be ended by its one-second stall limit instead.
  held.total = std::chrono::milliseconds(300);
  FetchRequest stalled = get(server.url("/part"));
  stalled.stall = std::chrono::seconds(1);
  struct Case {
    std::string name;
    FetchRequest request;
    std::string want;
  };
  // "/long" sends 14 bytes after announcing 10, and the fetch succeeds with the first 10; "/short"
  // ends after 4 of 10, which is an error and not a short success.
  const std::vector<Case> cases = {
      {"the total time-out", held, "timeout"},
      {"a stalled body", stalled, "timeout"},
      {"a body shorter than its length", get(server.url("/short")), "partial"},
      {"a body longer than its length is cut at it", get(server.url("/long")), "200 abcdefghij"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(http_fetch(c.request)), c.want) << c.name;

  auto timed_out = http_fetch(held);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().reason, "Timeout was reached");
  // Only a fragment of the detail is matched, so the rest of its wording may vary; the reason
  // above is compared whole.
  EXPECT_NE(timed_out.error().detail.find("timed out"), std::string::npos) << timed_out.error().detail;
}

TEST(HttpClient, TheSizeCapHoldsWhileTheBodyArrives) {
  ScriptedServer server;
  struct Case {
    std::string path;
    std::uint64_t cap;
    std::string want;
  };
  // The cap is inclusive: 262144 bytes pass under a cap of 262144 and fail under 262143.
  // "/unsized" has no length to be refused by, so there the bytes must be counted as they come.
  const std::vector<Case> cases = {
      {"/sized", 256 * 1024, "200 " + std::string(256 * 1024, 's')},
      {"/sized", 256 * 1024 - 1, "too large"},  // refused by its announced length
      {"/unsized", 256 * 1024 - 1, "too large"},
      {"/flood", 1 << 20, "too large"},  // a body without end is cut off at the cap
  };
  for (const auto& c : cases) {
    FetchRequest r = get(server.url(c.path));
    r.max_bytes = c.cap;
    std::uint64_t kept = 0;
    HttpSink sink;
    // Counts what reaches the sink, so that the check at the end of the loop also holds for
    // refused bodies: nothing beyond the cap may be handed over before the error.
    sink.write = [&](std::string_view chunk) {
      kept += chunk.size();
      return true;
    };
    auto got = http_stream(r, sink);
    if (c.want.starts_with("200")) {
      // Streaming returns the head without the body, so a second, collecting fetch under the same
      // cap compares the content.
      EXPECT_EQ(outcome(http_fetch(r)), c.want) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(fault_name(got.error().fault), c.want) << c.path;
    }
    EXPECT_LE(kept, c.cap) << c.path;
  }
}

TEST(HttpClient, ProgressCountsAgainstTheAnnouncedLength) {
  ScriptedServer server;
  // std::pair turns both path literals, which differ in length, into const char*, so the list has
  // a single element type. The empty optional stands for a body whose length was not announced.
  for (const auto& [path, total] : {std::pair{"/sized", std::optional<std::uint64_t>(256 * 1024)},
                                    std::pair{"/unsized", std::optional<std::uint64_t>()}}) {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
    std::optional<HttpHead> started;
    HttpSink sink;
    sink.started = [&](const HttpHead& h) { started = h; };
    sink.progress = [&](std::uint64_t got, std::optional<std::uint64_t> of) { seen.emplace_back(got, of); };
    ASSERT_TRUE(http_stream(get(server.url(path)), sink)) << path;
    ASSERT_TRUE(started) << path;
    EXPECT_EQ(started->length, total) << path;
    ASSERT_FALSE(seen.empty()) << path;
    // The first report comes with zero bytes and the last with the full 256 KiB; in between the
    // count may repeat but must not fall. The total stays the announced one, or empty, at both
    // ends.
    EXPECT_EQ(seen.front(), std::pair(std::uint64_t{0}, total)) << path;
    EXPECT_EQ(seen.back(), std::pair(std::uint64_t{256 * 1024}, total)) << path;
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first) << path;
  }
}

TEST(HttpClient, CancelEndsATransferInTheMiddleOfItsBody) {
  ScriptedServer server;
  std::atomic<bool> cancel = false;
  std::mutex m;
  std::condition_variable arrived;
  bool first = false;
  HttpSink sink;
  sink.cancel = &cancel;
  // Signals that body bytes have arrived, so that the cancel below falls within the body and not
  // before the connection or the head.
  sink.write = [&](std::string_view) {
    std::lock_guard l(m);
    first = true;
    arrived.notify_all();
    return true;
  };
  FetchRequest r = get(server.url("/part"));
  r.total = std::chrono::minutes(5);  // the cancel, not a time-out, ends it
  // Written by the fetching thread and read here after join(), so it needs no lock.
  HttpResult<HttpHead> got;
  std::thread fetcher([&] { got = http_stream(r, sink); });
  {
    std::unique_lock l(m);
    // The predicate covers a first chunk that arrives before this wait begins; the notification
    // alone would be missed.
    arrived.wait(l, [&] { return first; });
  }
  // "/part" has gone quiet by now or soon will, so the transfer must notice the flag without
  // further data to prompt it.
  cancel = true;
  fetcher.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(fault_name(got.error().fault), "cancelled");
}

TEST(HttpClient, ASinkThatRefusesEndsTheTransfer) {
  ScriptedServer server;
  HttpSink sink;
  // "/flood" has far more to send, so the transfer ends because of the refusal and not because the
  // body ran out.
  sink.write = [](std::string_view) { return false; };
  auto got = http_stream(get(server.url("/flood")), sink);
  ASSERT_FALSE(got);
  EXPECT_EQ(fault_name(got.error().fault), "sink failed");
}

// A transport that answers from a table and records what it was asked for.
TEST(HttpClient, AnInjectedTransportSeesOnlyTheHopsThePolicyAllows) {
  std::vector<std::string> asked;
  // The chain goes from http to https and back to http. The first address shows that https_only
  // leaves the starting request alone, and the last has no entry because it must not be asked for.
  const std::map<std::string, HopAnswer> answers = {
      {"http://a.test/start", {{302, "Found", {}, {{"location", "https://a.test/next"}}, {}}, "https://a.test/next"}},
      {"https://a.test/next", {{302, "Found", {}, {{"location", "http://a.test/last"}}, {}}, "http://a.test/last"}},
  };
  HttpTransport fake = [&](const HttpHop& hop, const HopEvents& events) -> HttpResult<HopAnswer> {
    asked.push_back(hop.protocols + " " + hop.url);
    // at() throws for an address outside the table, so an unexpected hop cannot get a made-up
    // answer.
    const HopAnswer& a = answers.at(hop.url);
    // The body is offered only if the head callback agrees and there is a data callback at all.
    if (events.head(a.head) && events.data) events.data("ignored");
    return a;
  };
  FetchRequest r = get("http://a.test/start");
  r.redirects.max_hops = 5;
  r.redirects.https_only = true;
  auto got = http_fetch(r, nullptr, fake);
  EXPECT_EQ(outcome(got), "redirect http://a.test/last");
  // The allowed protocols are part of each hop: the start may use both, while the hop after a
  // redirect is narrowed to https.
  EXPECT_EQ(asked, (std::vector<std::string>{"http,https http://a.test/start", "https https://a.test/next"}));
}

// A keep-alive server on raw sockets that logs "<connection> <method> <target> <body>" per request. On the
// first connection it takes a request to "/drop" whole and closes without answering, as a server does that
// ends a kept connection just as the next request comes.
class KeptServer {
 public:
  KeptServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one and getsockname() reads it back into
    // `at`. Listening starts before the thread does, so a client can connect as soon as the
    // constructor returns.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof at;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), n);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &n);
    port_ = ntohs(at.sin_port);
    // Connections are served one after another: a second one waits in the backlog until serve()
    // returns for the first. Their numbers start at 1 and show in the log which connection carried
    // a request.
    thread_ = std::thread([this] {
      for (int connection = 1;; ++connection) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        serve(fd, connection);
        ::close(fd);
      }
    });
  }
  // Shutting the listener down wakes a blocked accept(), whose failure ends the thread. The join
  // also waits for a connection still being served, so the client's side has to be closed by then.
  ~KeptServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(std::string_view target) const { return fmt::format("http://127.0.0.1:{}{}", port_, target); }
  // Copies under the lock, since the serving thread may be appending.
  std::vector<std::string> log() {
    std::lock_guard hold(lock_);
    return log_;
  }

 private:
  void serve(int fd, int connection) {
    std::string in;
    // False means that the peer closed or the read failed; serve() then gives up the connection,
    // even in the middle of a request.
    auto more = [&] {
      char buffer[65536];
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) in.append(buffer, static_cast<std::size_t>(n));
      return n > 0;
    };
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos)
        if (!more()) return;
      const std::string head = in.substr(0, end);
      // Bytes past the blank line are the start of the body and stay in the buffer, just as bytes
      // past the body stay for the next request.
      in.erase(0, end + 4);
      std::size_t length = 0;
      // The name with its colon and space is 16 characters long. Without the header the length
      // stays 0 and the body is empty.
      if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
      const std::string line = head.substr(0, head.find("\r\n"));
      // Takes what lies between the first and the last space: in "PUT /upload HTTP/1.1" these are
      // at 3 and 11, which leaves the 7 characters of "/upload".
      const std::string target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
      while (in.size() < length)
        if (!more()) return;
      // Comes after the body was read and before the log entry, so the client has sent everything
      // and the dropped attempt leaves no trace in the log.
      if (target == "/drop" && connection == 1) return;
      const std::string body = in.substr(0, length);
      in.erase(0, length);
      {
        // Logged before the answer goes out, so a client that has its answer will find its request
        // in log().
        std::lock_guard hold(lock_);
        log_.push_back(fmt::format("{} {} {}", connection, line.substr(0, line.find(' ')) + " " + target, body));
      }
      // The length lets the client see where the answer ends while the connection stays open.
      const std::string answer = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }

  int listener_ = -1;
  unsigned port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> log_;
};

// A streamed body of `text`, with the rewind a kept connection may ask for.
struct StreamedBody {
  std::string text;
  std::size_t at = 0;
  int rewinds = 0;
  // The callbacks keep a pointer to this object, so it must stay in place, with its text
  // unchanged, for as long as the request is in use.
  void into(FetchRequest& r) {
    r.method = "PUT";
    r.body_length = text.size();
    r.body_reader = [this](std::span<char> out) -> std::optional<std::size_t> {
      // Gives at most what is left: 16 bytes into a buffer of 10 go as 10, then 6, then 0, and 0
      // means the end.
      const std::size_t n = std::min(out.size(), text.size() - at);
      std::copy_n(text.data() + at, n, out.data());
      at += n;
      return n;
    };
    // Goes back to the first byte and counts, so a test can tell whether the body was sent anew.
    r.body_rewind = [this] {
      ++rewinds;
      at = 0;
      return true;
    };
  }
};

TEST(HttpClient, ABodyAndSecretsGoToNoOtherOriginAfterARedirect) {
  ScriptedServer first, second;
  enum class Sends { Nothing, Secrets, Body, SecretsAndBody, Streamed };
  struct Ask {
    std::string name, method;
    Sends sends;
  };
  const std::vector<Ask> asks = {
      {"a GET", "GET", Sends::Nothing},
      {"a GET with secrets", "GET", Sends::Secrets},
      {"a POST with a body", "POST", Sends::Body},
      {"a PUT with a body", "PUT", Sends::Body},
      {"a POST with secrets and a body", "POST", Sends::SecretsAndBody},
      {"a streamed PUT", "PUT", Sends::Streamed},
  };
  // What another origin answers, or "redirect" when it is never asked: a body goes nowhere else, and a
  // 307/308 (which repeats the request whole) takes no secrets there. 301/302 turn only a POST into a GET.
  auto has_body = [](const Ask& a) {
    return a.sends == Sends::Body || a.sends == Sends::SecretsAndBody || a.sends == Sends::Streamed;
  };
  // The order of the checks matters: a request that turns into a GET has lost its body and may go
  // on. So a POST with a body after a 302 gives "200 GET ", while a PUT with one gives "redirect".
  // A bodiless GET with secrets is followed after a 302, without them, and refused after a 307.
  auto elsewhere = [&](const Ask& a, int status) -> std::string {
    const bool body = has_body(a);
    const bool secrets = a.sends == Sends::Secrets || a.sends == Sends::SecretsAndBody;
    const bool to_get = status == 303 || ((status == 301 || status == 302) && a.method == "POST");
    if (to_get) return "200 GET ";
    if (body || (secrets && status >= 307)) return "redirect";
    return "200 " + a.method + " ";
  };
  for (int status : {301, 302, 303, 307, 308})
    for (const auto& a : asks)
      for (bool same : {true, false}) {
        const std::string name = fmt::format("{} after a {} to {}", a.name, status, same ? "itself" : "another origin");
        const std::string target = (same ? first : second).url("/echo");
        FetchRequest r = get(first.url(fmt::format("/to{}?{}", status, target)));
        r.method = a.method;
        r.redirects.max_hops = 2;
        r.headers = {{"Accept", "application/json"}};
        if (a.sends == Sends::Secrets || a.sends == Sends::SecretsAndBody) {
          r.headers.emplace_back("X-Api-Key", "tracker-token");
          r.secret_headers = {"x-api-key"};
        }
        if (a.sends == Sends::Body || a.sends == Sends::SecretsAndBody) r.body = "password=hunter2";
        // Made anew for each round so that reading starts at the first byte, and declared here so
        // that it outlives the fetch that reads it.
        StreamedBody streamed{"password=hunter2"};
        if (a.sends == Sends::Streamed) streamed.into(r);
        std::string want = elsewhere(a, status);
        // Within one origin nothing is refused: the request is repeated with its method and body.
        // A streamed PUT after a 307 thus has to echo its text from the second request, which
        // takes a rewind once the first has read it.
        if (same && want == "redirect")
          want = fmt::format("200 {} {}", a.method, has_body(a) ? "password=hunter2" : "");
        if (want == "redirect") want += " " + target;
        EXPECT_EQ(outcome(http_fetch(r)), want) << name;
      }
  // Whatever was followed, another origin saw none of it.
  for (const auto& head : second.heads()) {
    EXPECT_EQ(head.find("tracker-token"), std::string::npos) << head;
    EXPECT_EQ(head.find("hunter2"), std::string::npos) << head;
    EXPECT_TRUE(has_header(head, "Accept: application/json")) << head;
  }
  // Without this, the loop above would pass on an empty list if no redirect had been followed to
  // the other origin.
  EXPECT_FALSE(second.asked().empty());
}

TEST(HttpClient, AKeptConnectionCarriesEveryRequestOfASession) {
  KeptServer server;
  // Declared after the server and so destroyed before it: the server's destructor waits for a
  // thread that, "/drop" aside, leaves a connection only when its recv() ends.
  HttpSession session;
  auto post = get(server.url("/offer"));
  post.method = "POST";
  post.body = R"({"items":[]})";
  // 300 KiB is more than the server's 64 KiB read buffer, so the body takes several reads on the
  // way.
  StreamedBody body{std::string(300 * 1024, 'b')};
  auto put = get(server.url("/upload"));
  body.into(put);
  for (const auto* r : {&post, &put}) ASSERT_TRUE(http_fetch(*r, nullptr, session.transport()));
  ASSERT_TRUE(http_fetch(get(server.url("/state")), nullptr, session.transport()));
  const auto log = server.log();
  ASSERT_EQ(log.size(), 3u);
  // The leading 1 in all three entries is the connection number, which proves that none of the
  // requests opened another.
  EXPECT_EQ(log[0], R"(1 POST /offer {"items":[]})");
  EXPECT_EQ(log[1], "1 PUT /upload " + body.text);
  EXPECT_EQ(log[2], "1 GET /state ");
  // The connection was kept in good order, so the body had no cause to be sent twice.
  EXPECT_EQ(body.rewinds, 0);
}

TEST(HttpClient, AStreamedBodyGoesAgainWhenItsKeptConnectionDies) {
  KeptServer server;
  HttpSession session;
  // Opens connection 1 and leaves it to the session, so that the upload starts on a connection
  // that is already in use.
  ASSERT_TRUE(http_fetch(get(server.url("/first")), nullptr, session.transport()));
  StreamedBody body{std::string(300 * 1024, 'r')};
  auto put = get(server.url("/drop"));
  body.into(put);
  auto got = http_fetch(put, nullptr, session.transport());
  ASSERT_TRUE(got) << got.error().detail;
  EXPECT_EQ(got->body, body.text);  // all of it, from the first byte, on a new connection
  // One rewind means two attempts: the one lost with connection 1 and the one logged on connection
  // 2, where "/drop" is answered like any other target.
  EXPECT_EQ(body.rewinds, 1);
  EXPECT_EQ(server.log().back(), "2 PUT /drop " + body.text);
}

}  // namespace
}  // namespace pln
