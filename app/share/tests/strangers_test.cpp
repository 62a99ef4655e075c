// A running Share on loopback against one stranger who floods it: silent TLS connections, offers dripped
// byte by byte, and offers that are never answered. A device the user trusts goes on being served meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/sha256.hpp"
#include "core/testing/eventually.hpp"
#include "net/testing/raw_http.hpp"
#include "net/testing/tls_client.hpp"
#include "platform/testing/scoped_env.hpp"
#include "share/offers.hpp"
#include "share/routes.hpp"
#include "share/server.hpp"

namespace pln {
namespace {

using testing::eventually;
using testing::RawClient;
using testing::TlsClient;
using testing::TlsClientIdentity;

const std::string kOwn = "0123456789abcdef";

std::string request(std::string_view method, std::string_view target, std::string_view body = {}) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

Json offer_body(const std::string& from_id, std::size_t items = 1, std::size_t name_length = 8) {
  Json list = Json::array();
  for (std::size_t i = 0; i < items; ++i)
    list.push_back(Json{{"series", "S"},
                        {"kind", "chapter"},
                        {"name", std::to_string(i) + std::string(name_length, 'n') + ".cbz"},
                        {"size", 1}});
  return Json{{"from", Json{{"id", from_id}, {"name", "PC " + from_id}, {"platform", "linux"}, {"version", "0.11.0"}}},
              {"items", list}};
}

int status_of(const std::string& answer) { return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0; }

// Keeps calling `attempt` on its own thread until destroyed, counting the calls.
class Stranger {
 public:
  explicit Stranger(std::function<void()> attempt)
      : thread_([this, attempt = std::move(attempt)] {
          while (!stop_) {
            attempt();
            ++tries_;
          }
        }) {}
  ~Stranger() {
    stop_ = true;
    thread_.join();
  }
  int tries() const { return tries_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> tries_{0};
  std::thread thread_;
};

struct Receiver {
  RunningShare running;
  explicit Receiver(const Clock* clock = &system_clock()) {
    auto started = start_running_share(
        [](std::string_view, const Json&) {}, kOwn, "Desk", {"/nowhere"}, *make_share_identity(),
        ShareStartOptions{.port = 0, .tls_port = 0, .address = "127.0.0.1", .discovery = false, .clock = clock});
    EXPECT_TRUE(started) << started.error();
    running = std::move(*started);
  }
  ~Receiver() { stop_running_share(running); }
  ShareContext& ctx() { return *running.context; }
  // An offer over TLS from `source`, proving `identity`: its status.
  int offer_over_tls(const Json& body, const char* source, const TlsClientIdentity& identity) {
    return status_of(
        testing::tls_request(running.tls_port, request("POST", "/share/offer", body.dump()), source, identity));
  }
  int offer_plain(const Json& body, const char* source) {
    RawClient c(running.port, "127.0.0.1", source);
    c.send(request("POST", "/share/offer", body.dump()));
    return c.read_answer().status;
  }
};

// Silent connections to the TLS port and offers dripped into both ports, all from one address, while a known
// device sends its offers over TLS and plain requests are answered.
TEST(ShareStrangers, FloodsFromOneAddressLeaveOthersServed) {
  Receiver r;
  const auto tls = r.running.tls_port, plain = r.running.port;
  const std::string head = "POST /share/offer HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n{\"from\":";

  std::vector<std::unique_ptr<RawClient>> dripping;
  for (int i = 0; i < 40; ++i) {
    dripping.push_back(std::make_unique<RawClient>(plain, "127.0.0.1", "127.0.0.5"));
    dripping.back()->send(head);
  }
  // Offers said to be large: the first few take the address's share of the early budget, the others are
  // turned away at once.
  const std::string large =
      "POST /share/offer HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kOfferBodyLimit) +
      "\r\n\r\n{\"from\":";
  for (int i = 0; i < 10; ++i) {
    dripping.push_back(std::make_unique<RawClient>(plain, "127.0.0.1", "127.0.0.5"));
    dripping.back()->send(large);
  }
  std::vector<std::unique_ptr<TlsClient>> dripping_tls;
  for (int i = 0; i < 8; ++i) {
    dripping_tls.push_back(std::make_unique<TlsClient>(tls, "127.0.0.5"));
    dripping_tls.back()->send(head);
  }
  std::vector<std::unique_ptr<RawClient>> silent_held;
  for (int i = 0; i < 40; ++i) silent_held.push_back(std::make_unique<RawClient>(tls, "127.0.0.1", "127.0.0.5"));
  Stranger silent([&] { RawClient c(tls, "127.0.0.1", "127.0.0.5"); });
  Stranger drips([&] {
    RawClient c(plain, "127.0.0.1", "127.0.0.5");
    c.send(head);
  });
  ASSERT_TRUE(eventually([&] { return silent.tries() > 40 && drips.tries() > 40; }));

  const auto known = testing::make_test_identity("Study PC");
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(r.offer_over_tls(offer_body("fedcba9876543210"), "127.0.0.2", known), 200) << i;
    EXPECT_EQ(testing::raw_request(plain, testing::get_request("/share", plain)).status, 200) << i;
  }
}

// Large offers from ten addresses, never answered, fill the table by what they hold, not only by their
// number; a device the user trusts by its proven certificate still gets its offers in, and the listing
// stays a summary.
TEST(ShareStrangers, UnansweredOffersAreBoundedInBytesAndTrustedDevicesGetIn) {
  Receiver r;
  const auto known = testing::make_test_identity("Study PC");
  const auto other = testing::make_test_identity("Claims to be Study PC");
  const std::string known_id = "fedcba9876543210";
  {
    std::lock_guard hold(r.ctx().trusted_lock);
    r.ctx().trusted[known_id] = sha256_hex(known.cert_der);
  }
  const Json large = offer_body("5555555555555555", 2000, 200);
  int taken = 0;
  for (int round = 0; round < 5; ++round)  // the bytes run out in the third
    for (int a = 1; a <= 10; ++a)
      if (r.offer_plain(large, ("127.0.3." + std::to_string(a)).c_str()) == 200) ++taken;
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 128);  // the bytes ran out long before the count
  std::size_t held = 0;
  for (const auto& o : r.ctx().ledger.offers_newest_first(r.ctx().now()).outcome) held += o.footprint;
  EXPECT_LE(held, kPendingBytes);
  EXPECT_GT(held, kPendingBytes / 2);

  Stranger stranger([&] { r.offer_plain(large, "127.0.3.11"); });
  ASSERT_TRUE(eventually([&] { return stranger.tries() > 3; }));
  const struct {
    const char* what;
    std::string id;
    const TlsClientIdentity& identity;
    int status;
  } cases[] = {
      {"the trusted device", known_id, known, 200},
      // Strangers of another network get in too: the flooding network's oldest offers lapse to make room.
      {"its id with another certificate", known_id, other, 200},
      {"another device over TLS", "4444444444444444", other, 200},
  };
  for (const auto& c : cases)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(r.offer_over_tls(offer_body(c.id, 2000, 200), "127.0.0.2", c.identity), c.status) << c.what;
  std::size_t lapsed = 0;
  for (const auto& o : r.ctx().ledger.offers_newest_first(r.ctx().now()).outcome)
    if (o.status == OfferState::Cancelled) {
      ++lapsed;
      EXPECT_TRUE(o.client_ip->starts_with("127.0.3.")) << *o.client_ip;
    }
  EXPECT_GT(lapsed, 0u);

  // The stranger's own later offers may get in too, by lapsing older ones of its network's busiest address.
  const Json listed = list_incoming(r.ctx());
  ASSERT_GE(listed.size(), static_cast<std::size_t>(taken) + 9);
  for (const auto& o : listed) {
    EXPECT_EQ(o["items"].size(), kListedItems);
    EXPECT_EQ(o["count"], 2000);
    EXPECT_EQ(o["volumes"], 0);
  }

  // Declined, they stay listed within a budget of their own: the oldest go first.
  for (const auto& o : listed)
    if (o["status"] == "pending") ASSERT_TRUE(respond_to_offer(r.ctx(), o["id"], false));
  EXPECT_EQ(r.offer_over_tls(offer_body(known_id), "127.0.0.2", known), 200);
  std::size_t finished = 0, kept = 0;
  for (const auto& o : r.ctx().ledger.offers_newest_first(r.ctx().now()).outcome)
    if (o.status == OfferState::Declined) {
      finished += o.footprint;
      ++kept;
    }
  EXPECT_LE(finished, kFinishedBytes);
  EXPECT_LT(kept, listed.size());
}

// Heads stating the largest offer hold nothing of the early-body budget until their bytes come; strangers
// who do send theirs, from four addresses, spend only the strangers' budget: the trusted device's offers are
// read in a budget of their own.
TEST(ShareStrangers, OffersArriveInBudgetsTheTrustedDeviceKeepsItsOwn) {
  Receiver r;
  const auto known = testing::make_test_identity("Study PC");
  {
    std::lock_guard hold(r.ctx().trusted_lock);
    r.ctx().trusted["fedcba9876543210"] = sha256_hex(known.cert_der);
  }
  const std::string head =
      "POST /share/offer HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kOfferBodyLimit) + "\r\n\r\n";
  const char* strangers[] = {"127.0.5.1", "127.0.5.2", "127.0.5.3", "127.0.5.4"};
  std::vector<std::unique_ptr<RawClient>> heads;
  for (int i = 0; i < 16; ++i) {
    heads.push_back(std::make_unique<RawClient>(r.running.port, "127.0.0.1", strangers[i % 4]));
    heads.back()->send(head);
  }
  EXPECT_EQ(r.offer_plain(offer_body("3333333333333333"), "127.0.6.1"), 200);  // heads alone hold nothing
  // Now the strangers send all but the last byte of theirs: the strangers' budget is spent.
  for (auto& h : heads) h->send(std::string(kOfferBodyLimit - 1, ' '));
  ASSERT_TRUE(eventually([&] { return r.offer_plain(offer_body("3333333333333333"), "127.0.6.1") != 200; }));
  EXPECT_EQ(r.offer_over_tls(offer_body("fedcba9876543210"), "127.0.0.2", known), 200);
}

}  // namespace
}  // namespace pln
