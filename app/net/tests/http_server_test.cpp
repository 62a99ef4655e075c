// The HTTP server layer against raw clients: framing, keep-alive, hostile heads, bodies and slow clients.
#include "net/http_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/testing/raw_http.hpp"
#include "net/tests/sample_server.hpp"

namespace pln {
namespace {

using testing::get_request;
using testing::open_descriptors;
using testing::raw_request;
using testing::RawClient;
using testing::start;

// Each row gives a request and the framing its answer must have. The switch falls between 32767
// bytes, sent with a length, and 32768, sent chunked. HTTP/1.0 and a TE of identity alone keep
// 40000 bytes unchunked, while a TE naming chunked with a non-zero weight makes even 10 bytes
// chunked.
TEST(HttpServer, FramesBodiesByLengthVersionAndTe) {
  auto server = start();
  struct Case {
    std::string request;
    bool head;
    bool chunked;
    // Bytes of body the client must receive; zero for HEAD, though its head is framed like the
    // matching GET's.
    std::size_t body;
  } cases[] = {
      {"GET /len/32767 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, false, 32767},
      {"GET /len/32768 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, true, 32768},
      {"GET /len/0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, false, 0},
      {"GET /len/40000 HTTP/1.0\r\n\r\n", false, false, 40000},
      {"GET /len/40000 HTTP/1.1\r\nTE: identity\r\nConnection: close\r\n\r\n", false, false, 40000},
      {"GET /len/10 HTTP/1.1\r\nTE: identity;q=0.5, chunked\r\nConnection: close\r\n\r\n", false, true, 10},
      {"GET /len/40000 HTTP/1.1\r\nTE: chunked;q=0, trailers\r\nConnection: close\r\n\r\n", false, true, 40000},
      {"HEAD /len/40000 HTTP/1.1\r\nConnection: close\r\n\r\n", true, true, 0},
      {"HEAD /len/10 HTTP/1.1\r\nConnection: close\r\n\r\n", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    RawClient client(server->port());
    client.send(c.request);
    // The flag says the request was a HEAD. Its answer may state a length of 10 with no bytes
    // after it, so a reader expecting a body would wait in vain.
    auto a = client.read_answer(c.head);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.chunked, c.chunked);
    // Exactly one framing is allowed: a chunked answer must carry no Content-Length, and an
    // unchunked one must carry it.
    EXPECT_EQ(a.headers.count("content-length") == 1, !c.chunked);
    EXPECT_EQ(a.body.size(), c.body);
    EXPECT_TRUE(a.headers.count("date"));
    // Nothing follows a HEAD answer: the server closes right after its head.
    if (c.head) {
      EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
    }
  }
}

TEST(HttpServer, KeepsConnectionsAliveAndPipelines) {
  auto server = start();
  RawClient client(server->port());
  // Both requests go out in one write. Their different lengths show that the answers come back in
  // request order, and the third request shows that the connection outlives the first two.
  client.send("GET /len/3 HTTP/1.1\r\nHost: x\r\n\r\nGET /len/4 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_answer().body, "xxx");
  EXPECT_EQ(client.read_answer().body, "xxxx");
  client.send("GET /len/5 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_answer().body, "xxxxx");
}

TEST(HttpServer, RefusesHostileHeads) {
  auto server = start();
  std::string big_head = "GET /len/1 HTTP/1.1\r\nHost: x\r\n";
  // Twenty fields of about 1000 bytes each push the head past 20000 bytes, which must be refused
  // with 431 rather than 400.
  for (int i = 0; i < 20; ++i) big_head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  big_head += "\r\n";
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {big_head, 431},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"GET /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    // Each case needs its own connection, because a refusal ends it: with conflicting lengths the
    // server cannot tell where a next request would begin.
    RawClient client(server->port());
    client.send(c.request);
    auto a = client.read_answer();
    EXPECT_EQ(a.status, c.status);
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
    // The server goes on serving.
    EXPECT_EQ(raw_request(server->port(), get_request("/len/2", 0)).body, "xx");
  }
}

TEST(HttpServer, ReadsBodiesOnlyWhenAskedAndWithinTheLimit) {
  HttpServerOptions options;
  // The bodies below are chosen around this limit: 5 and 900 bytes fit, 2000 and 5000 do not.
  options.max_body = 1000;
  auto server = start(options);
  {
    RawClient client(server->port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(client.read_answer().body, "hello");
    // Sent on the same connection, so it also shows that the first body was consumed exactly to
    // its end.
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(client.read_answer().body, "abc");
  }
  {  // a body too large for a route that reads it: refused, and the connection ends
    RawClient client(server->port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'b'));
    auto a = client.read_answer();
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
  }
  {  // an unread body within the limit is skipped; the next request on the connection is served
    RawClient client(server->port());
    // The 900 unread bytes stand between the two requests. Were they not skipped, the server would
    // parse them as the head of the second one.
    client.send("POST /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n" + std::string(900, 'b') +
                "GET /len/2 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.read_answer().body, "x");
    EXPECT_EQ(client.read_answer().body, "xx");
  }
  {  // an unread body past the limit closes the connection
    RawClient client(server->port());
    client.send("POST /len/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'));
    // The handler never reads the body, so its answer still arrives; only the connection is given
    // up, instead of 5000 bytes being skipped.
    EXPECT_EQ(client.read_answer().body, "x");
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(5)));
  }
}

TEST(HttpServer, StreamedBodiesArriveWholeAndInOrder) {
  auto server = start();
  std::string pattern;
  // The letters repeat every 26 bytes while chunks are 37 long, so neighbouring chunks start on
  // different letters and a swap or loss changes the result.
  for (int i = 0; i < 5000; ++i) pattern += static_cast<char>('a' + (i * 7) % 26);
  std::string chunked;
  for (std::size_t at = 0; at < pattern.size(); at += 37) {
    const auto piece = pattern.substr(at, 37);
    // Chunk sizes are written in hexadecimal, so 37 becomes 25. The 5000 bytes make 135 full
    // chunks and a last one of 5; the closing zero chunk is added in the case table.
    chunked += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  }
  const std::string head = "POST /stream HTTP/1.1\r\nHost: x\r\n";
  const struct {
    const char* name;
    std::vector<std::string> writes;
  } cases[] = {
      {"a length, all at once", {head + "Content-Length: 5000\r\n\r\n" + pattern}},
      {"a length, in three writes",
       {head + "Content-Length: 5000\r\n\r\n" + pattern.substr(0, 10), pattern.substr(10, 2500), pattern.substr(2510)}},
      {"many small chunks, all at once", {head + "Transfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n"}},
  };
  for (const auto& c : cases) {
    RawClient client(server->port());
    for (const auto& w : c.writes) client.send(w);
    auto answer = client.read_answer();
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.body, pattern) << c.name;
  }
}

TEST(HttpServer, SlowClientsHoldNoRequestThread) {
  HttpServerOptions options;
  options.head_timeout = std::chrono::milliseconds(1500);
  options.idle_timeout = std::chrono::milliseconds(1500);
  auto server = start(options);
  // Taken once the server is up, so its own descriptors are in the baseline. Client and server
  // share this process, so both ends of a connection count.
  std::size_t before = open_descriptors();
  std::vector<RawClient> slow;
  for (int i = 0; i < 200; ++i) {
    slow.emplace_back(server->port());
    // The head stops inside a field, without the blank line that would end it. 200 of these
    // outnumber the 64 default request slots, so the request below is served only if an unfinished
    // head takes none.
    slow.back().send("GET /len/1 HTTP/1.1\r\nHost: x\r\nX-Half: ");
  }
  auto a = raw_request(server->port(), get_request("/len/7", 0));
  EXPECT_EQ(a.body, "xxxxxxx");
  // Heads that never finish, and idle kept-alive connections, are closed after their time-outs.
  RawClient idle(server->port());
  // Without Connection: close this connection stays open after its answer, so it is the idle
  // time-out that must end it, not the one for heads.
  idle.send("GET /len/1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(idle.read_answer().status, 200);
  for (auto& c : slow) EXPECT_TRUE(c.closed_within(std::chrono::seconds(10)));
  EXPECT_TRUE(idle.closed_within(std::chrono::seconds(10)));
  slow.clear();
  // Assigning a new client lets go of the old socket; the one extra descriptor allowed below
  // leaves room for whatever the replacement holds.
  idle = RawClient(0);
  // The server lets go of its side as its event threads come round; the deadline only catches a leak.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (open_descriptors() > before + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Counted afresh, because the loop also ends when the deadline passes with descriptors still
  // open.
  EXPECT_LE(open_descriptors(), before + 1);
}

}  // namespace
}  // namespace pln
