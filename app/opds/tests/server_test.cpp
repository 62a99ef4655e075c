// The OPDS server as a phone or a web page meets it: lifecycle commands, the access guard, the route table
// and the client list, over real connections to 127.0.0.1.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/app.hpp"
#include "core/testing/eventually.hpp"
#include "net/testing/raw_http.hpp"
#include "opds/commands.hpp"
#include "opds/qr.hpp"
#include "opds/server.hpp"

namespace pln {
namespace {

using testing::get_request;
using testing::raw_request;
using testing::RawAnswer;

struct Outcome {
  bool ok = false;
  Json value;
};

class OpdsServerTest : public ::testing::Test {
 protected:
  OpdsServerTest() : app(emitter, Folders{}) {
    manage_opds_states(app);
    register_opds_commands(app.commands());
    auto state = app.state<OpdsServer>().lock();
    (*state)->any_free_port = true;
    (*state)->clock = &clock;
  }
  ~OpdsServerTest() override { call("opds_stop", Json::object()); }

  Outcome call(std::string_view name, const Json& args) {
    std::promise<Outcome> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
    return done.get();
  }

  // Starts on a free port; returns it.
  std::uint16_t start(std::string bind = "local", std::string user = "", std::string password = "") {
    auto r =
        call("opds_start",
             Json{{"roots", Json::array()}, {"port", 0}, {"username", user}, {"password", password}, {"bind", bind}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value.value("port", 0);
  }

  RawAnswer get(std::uint16_t port, std::string_view target, std::string_view headers = "",
                std::string_view method = "GET") {
    return raw_request(port, get_request(target, port, headers, method), method == "HEAD");
  }

  RecordingEmitter emitter;
  App app;
  ManualClock clock{1'700'000'000'000};
};

TEST_F(OpdsServerTest, LifecycleCommands) {
  EXPECT_EQ(call("opds_stop", Json::object()).value.dump(), R"({"running":false,"port":0,"auth":false,"urls":[]})");
  EXPECT_EQ(call("opds_status", Json::object()).value.dump(), R"({"running":false,"port":0,"auth":false,"urls":[]})");
  std::uint16_t port = start();
  auto status = call("opds_status", Json::object());
  EXPECT_EQ(status.value.dump(),
            fmt::format(R"({{"running":true,"port":{0},"auth":false,"urls":["http://127.0.0.1:{0}/opds"]}})", port));
  // Network sharing needs a password; a refused start leaves nothing running.
  for (auto [bind, user, password] :
       {std::tuple{"lan", "bob", ""}, {"Local", "bob", ""}, {"lan", "   ", ""}, {"lan", "", ""}}) {
    auto r =
        call("opds_start",
             Json{{"roots", Json::array()}, {"port", 0}, {"username", user}, {"password", password}, {"bind", bind}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Set a password before sharing on your network.");
  }
  EXPECT_FALSE(call("opds_status", Json::object()).value["running"].get<bool>());
  // A user of spaces and no password is no credentials; a password alone is.
  start("local", "  ", "");
  EXPECT_FALSE(call("opds_status", Json::object()).value["auth"].get<bool>());
  start("local", "", "pw");
  EXPECT_TRUE(call("opds_status", Json::object()).value["auth"].get<bool>());
  // Two starts on one port: the first server is gone before the second binds.
  auto again =
      call("opds_start",
           Json{{"roots", Json::array()}, {"port", port}, {"username", ""}, {"password", ""}, {"bind", "local"}});
  ASSERT_TRUE(again.ok) << again.value;
  again = call("opds_start",
               Json{{"roots", Json::array()}, {"port", port}, {"username", ""}, {"password", ""}, {"bind", "local"}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(get(port, "/opds/caps").status, 200);
  auto bad =
      call("opds_start",
           Json{{"roots", Json::array()}, {"port", 70000}, {"username", ""}, {"password", ""}, {"bind", "local"}});
  EXPECT_FALSE(bad.ok);
}

TEST_F(OpdsServerTest, PortInUseIsReported) {
  std::uint16_t port = start();
  OpdsServer other;
  auto r = opds_start(other, nullptr, OpdsStartArgs{{}, port, "", "", "local"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fmt::format("Could not start OPDS server on port {}: Address already in use", port));
}

TEST_F(OpdsServerTest, RoutesAndClientBookkeeping) {
  std::uint16_t port = start();
  auto caps = get(port, "/opds/caps/");
  EXPECT_EQ(caps.body, R"({"features":["music","chapters","clear","volumes","rejected"]})");
  EXPECT_EQ(caps.headers["content-type"], "application/json");
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/opds/remote/xyz", 404, "not found"},
      {"GET", "/opds/xyz", 404, "Not found"},
      {"GET", "/opds/download", 404, "Not found"},  // the queue route is POST only
      {"GET", "http://127.0.0.1/opds/caps", 404, "Not found"},
  };
  for (const auto& c : cases) {
    auto a = get(port, c.target, "", c.method);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
    EXPECT_EQ(a.headers["content-type"], "text/plain; charset=UTF-8");
  }
  auto clients = call("opds_clients", Json::object()).value;
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0]["ip"], "127.0.0.1");
  EXPECT_EQ(clients[0]["requests"], 3);  // caps and /opds/remote/xyz are not counted

  get(port, "/opds/file/abc/Vol%2001.cbz", "X-Pagelin-Device: Tab\r\n");
  get(port, "/opds/file/abc", "X-Pagelin-Device: Tab\r\n");
  get(port, "/opds/", "X-Pagelin-Device:  " + std::string(70, 'p') + " \r\n");
  clients = call("opds_clients", Json::object()).value;
  ASSERT_EQ(clients.size(), 3u);
  Json tab, longname;
  for (const auto& c : clients) {
    if (c["name"] == "Tab") tab = c;
    if (c["name"].get<std::string>().starts_with("p")) longname = c;
  }
  EXPECT_EQ(tab.dump(), R"({"ip":"127.0.0.1","name":"Tab","last_seen":1700000000,"requests":2,"downloads":2,)"
                        R"("last_activity":"Downloading abc"})");
  EXPECT_EQ(longname["name"], std::string(60, 'p'));
  EXPECT_EQ(longname["last_activity"], "Browsing the library");

  // Device names that are not UTF-8 are repaired.
  get(port, "/", "X-Pagelin-Device: T\xff\r\n");
  bool repaired = false;
  for (const auto& c : call("opds_clients", Json::object()).value) repaired |= c["name"] == "T\xEF\xBF\xBD";
  EXPECT_TRUE(repaired);

  // Disconnecting forgets the client; the next request counts it again from scratch.
  auto bye = get(port, "/opds/disconnect", "X-Pagelin-Device: Tab\r\n", "POST");
  EXPECT_EQ(bye.body, R"({"ok":true})");
  for (const auto& c : call("opds_clients", Json::object()).value) EXPECT_NE(c["name"], "Tab");
  get(port, "/opds/series/blue%20sky", "X-Pagelin-Device: Tab\r\n");
  for (const auto& c : call("opds_clients", Json::object()).value)
    if (c["name"] == "Tab") {
      EXPECT_EQ(c["requests"], 1);
      EXPECT_EQ(c["last_activity"], "Browsing blue sky");
    }
  // A feed made on the event thread, without a request thread, is counted once as well.
  EXPECT_EQ(get(port, "/opds", "X-Pagelin-Device: Tab\r\n").status, 200);
  for (const auto& c : call("opds_clients", Json::object()).value)
    if (c["name"] == "Tab") {
      EXPECT_EQ(c["requests"], 2);
    }

  // Clients older than five minutes are hidden, newest first otherwise.
  clock.advance(std::chrono::seconds(299));
  get(port, "/opds", "X-Pagelin-Device: Late\r\n");
  clock.advance(std::chrono::seconds(2));
  clients = call("opds_clients", Json::object()).value;
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0]["name"], "Late");
  // A restart empties the table.
  start();
  EXPECT_EQ(call("opds_clients", Json::object()).value.size(), 0u);
  call("opds_stop", Json::object());
  EXPECT_EQ(call("opds_clients", Json::object()).value.dump(), "[]");
}

// Bodies dripped into a POST route from the owner's own address hold no request slot: the reader on the
// same address is answered throughout.
TEST_F(OpdsServerTest, DrippedBodiesLeaveTheOwnersRequestsServed) {
  const std::uint16_t port = start();
  const std::string head =
      "POST /opds/control HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 50\r\n\r\n{\"";
  std::vector<std::unique_ptr<testing::RawClient>> drips;
  for (int i = 0; i < 40; ++i) {
    drips.push_back(std::make_unique<testing::RawClient>(port));
    drips.back()->send(head);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> tries{0};
  // Bounded under the address's connection cap (256, with the drips): at the cap the server makes room by
  // closing this address's connections that have sent no head yet, and on a loaded machine the reader's own
  // may not have been read by then.
  std::thread more([&] {
    while (!stop && tries < 200) {
      testing::RawClient c(port);
      c.send(head);
      ++tries;
    }
  });
  EXPECT_TRUE(testing::eventually([&] { return tries > 40; }));  // the stranger is joined either way
  for (int i = 0; i < 35; ++i) EXPECT_EQ(get(port, "/opds/caps/").status, 200) << i;
  stop = true;
  more.join();
}

// Large bodies dripped from three addresses of one network, and more coming all along, hold no request slot:
// each is read before its request takes one, and holds of the body budget only what has arrived of it, so
// seventy heads stating 256 KiB each leave the rest of their network, the reader and other networks served.
// (Past the budget by bytes that came, a body is turned away: the HTTP server's own tests.)
TEST_F(OpdsServerTest, LargeBodiesDrippedFromThreeAddressesLeaveTheReaderServed) {
  const std::uint16_t port = start();
  auto post = [&](std::size_t length) {
    return fmt::format(
        "POST /opds/control HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\n\r\n",
        port, length);
  };
  const std::string drip = post(256 << 10) + "{\"";
  const char* strangers[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  std::vector<std::unique_ptr<testing::RawClient>> drips;
  for (int i = 0; i < 70; ++i) {
    drips.push_back(std::make_unique<testing::RawClient>(port, "127.0.0.1", strangers[i % 3]));
    drips.back()->send(drip);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> tries{0};
  std::thread more([&] {  // bounded under the addresses' connection caps
    while (!stop && tries < 200) {
      testing::RawClient c(port, "127.0.0.1", strangers[tries % 3]);
      c.send(drip);
      ++tries;
    }
  });
  EXPECT_TRUE(testing::eventually([&] { return tries > 40; }));  // the stranger is joined either way
  for (int i = 0; i < 35; ++i) EXPECT_EQ(get(port, "/opds/caps/").status, 200) << i;
  for (const char* from : {"127.0.0.5", "127.0.1.2"}) {  // the same network, and another
    testing::RawClient c(port, "127.0.0.1", from);
    c.send(post(2) + "{}");
    EXPECT_EQ(c.read_status(), 400) << from;  // read, and refused for what it says
  }
  stop = true;
  more.join();
}

TEST_F(OpdsServerTest, ClientTableIsBounded) {
  ClientTable table;
  for (std::uint64_t i = 0; i < kMaxClients + 10; ++i)
    record_client(table, "10.0.0.1", "d" + std::to_string(i), 1000 + i, "", false);
  auto listed = recent_clients(table, 1000 + kMaxClients + 10);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), kMaxClients);
  EXPECT_EQ(listed->back().name, "d10");  // the ten seen longest ago were dropped
}

TEST(OpdsQr, DrawsTheSmallestSymbol) {
  auto empty = qr_svg("");  // version 1: 21 modules and the quiet zone at 7 pixels each
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->starts_with(R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg")"));
  EXPECT_NE(empty->find(R"(width="203" height="203" viewBox="0 0 203 203" shape-rendering="crispEdges")"),
            std::string::npos);
  auto url = qr_svg("http://192.168.1.20:4568/opds");  // version 2 with mixed modes: 25 modules at 6 pixels
  ASSERT_TRUE(url);
  EXPECT_NE(url->find(R"(width="198")"), std::string::npos);
  EXPECT_EQ(qr_svg(std::string(3000, 'a')).error(), "data too long");
}

}  // namespace
}  // namespace pln
