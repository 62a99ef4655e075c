// The pair code's exchange from the receiving side, over its TLS front: the sender's nonce is taken only after
// our commitment went out, ours only once the sender's opened the commitment it made, each once; and the pieces
// the exchange rests on.
#include "share/pairing.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/sha256.hpp"
#include "net/testing/tls_client.hpp"
#include "share/tests/receiver.hpp"

namespace pln {
namespace {

using share_receiving::device;
using share_receiving::item;
using share_receiving::Receiver;
using share_receiving::request;

TEST(SharePairing, CommitmentsOpenOnlyWithTheirNonceAndCertificate) {
  const std::string fp(64, 'a'), other(64, 'b');
  const PairSecret s = new_pair_secret(fp);
  EXPECT_TRUE(is_pair_word(s.nonce));
  EXPECT_TRUE(is_pair_word(s.commit));
  EXPECT_NE(new_pair_secret(fp).nonce, s.nonce);
  std::string upper = s.nonce;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    const char* what;
    std::string nonce, fp;
    bool opens;
  } cases[] = {
      {"its nonce and certificate", s.nonce, fp, true},        {"another certificate", s.nonce, other, false},
      {"another nonce", new_pair_secret(fp).nonce, fp, false}, {"the nonce in capitals", upper, fp, false},
      {"the commitment itself", s.commit, fp, false},          {"nothing", "", fp, false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_commit(s.commit, c.nonce, c.fp), c.opens) << c.what;

  const std::string n1 = new_pair_secret(fp).nonce, n2 = new_pair_secret(fp).nonce;
  const std::string code = pair_code(fp, other, n1, n2);
  EXPECT_TRUE(std::regex_match(code, std::regex(R"(\d{3} \d{3})"))) << code;
  EXPECT_EQ(pair_code(fp, other, n1, n2), code);
}

struct Answer {
  int status = 0;
  Json body;
};

// One request over TLS from 127.0.0.9, proving `who`.
Answer over_tls(Receiver& r, const testing::TlsClientIdentity& who, std::string_view target, const Json& body) {
  const std::string raw =
      testing::tls_request(r.running.tls_port, request("POST", target, body.dump()), "127.0.0.9", who);
  Answer a;
  if (raw.starts_with("HTTP/1.1 ")) a.status = std::atoi(raw.c_str() + 9);
  if (auto at = raw.find("\r\n\r\n"); at != std::string::npos) a.body = Json::parse(raw.substr(at + 4), nullptr, false);
  return a;
}

struct Pairing : ::testing::Test {
  Receiver r;
  testing::TlsClientIdentity sender = testing::make_test_identity("Study PC");
  std::string sender_fp = sha256_hex(sender.cert_der);
  std::string own_fp = *r.ctx().device.fp;
  Json offer_body(const Json& extra = Json::object()) {
    Json body{{"from", device()}, {"items", Json::array({item("S", "volume", "v1.cbz", 10)})}};
    body.update(extra);
    return body;
  }
  Answer offer(const Json& extra) { return over_tls(r, sender, "/share/offer", offer_body(extra)); }
  Answer reveal(const std::string& id, const std::string& nonce, const testing::TlsClientIdentity* who = nullptr) {
    return over_tls(r, who ? *who : sender, "/share/offer/" + id + "/reveal", Json{{"nonce", nonce}});
  }
};

TEST_F(Pairing, ANonceBeforeOurCommitmentIsRefused) {
  const PairSecret ours = new_pair_secret(sender_fp);
  for (const Json& extra : {Json{{"nonce", ours.nonce}}, Json{{"commit", ours.commit}, {"nonce", ours.nonce}}}) {
    auto a = offer(extra);
    EXPECT_EQ(a.status, 400) << extra.dump();
    EXPECT_EQ(a.body["error"], "the nonce comes after the commitment");
  }
  EXPECT_EQ(offer(Json{{"commit", "not hex"}}).status, 400);
  EXPECT_TRUE(r.events_named("share:offer").empty());  // nothing was filed
}

TEST_F(Pairing, TheSendersNonceMustOpenItsCommitmentOnce) {
  const PairSecret ours = new_pair_secret(sender_fp);
  auto filed = offer(Json{{"commit", ours.commit}});
  ASSERT_EQ(filed.status, 200);
  const std::string id = filed.body["id"], theirs = filed.body["commit"];
  EXPECT_TRUE(is_pair_word(theirs));
  EXPECT_FALSE(r.incoming(id).code);

  // Another device can't open it, nor stop it.
  const auto stranger = testing::make_test_identity("Study PC");
  EXPECT_EQ(reveal(id, ours.nonce, &stranger).status, 404);
  EXPECT_EQ(r.incoming(id).status, OfferState::Pending);

  // The sender's nonce opens its commitment: ours comes back, opening ours, and the offer has the code.
  auto opened = reveal(id, ours.nonce);
  ASSERT_EQ(opened.status, 200) << opened.body.dump();
  const std::string nonce = opened.body["nonce"];
  EXPECT_TRUE(opens_commit(theirs, nonce, own_fp));
  const auto code = r.incoming(id).code;
  EXPECT_EQ(code, pair_code(sender_fp, own_fp, ours.nonce, nonce));
  EXPECT_EQ(r.events_named("share:incoming").back()["code"], *code);
  // One reveal an offer: a second, even of the right nonce, changes nothing.
  EXPECT_EQ(reveal(id, ours.nonce).status, 409);
  EXPECT_EQ(r.incoming(id).code, code);

  // The same commitment and nonce offered again meet a fresh nonce of ours: the sender alone fixes no code.
  auto again = offer(Json{{"commit", ours.commit}});
  auto reopened = reveal(again.body["id"], ours.nonce);
  ASSERT_EQ(reopened.status, 200);
  EXPECT_NE(reopened.body["nonce"], nonce);
}

TEST_F(Pairing, ANonceThatDoesntOpenTheCommitmentStopsTheOffer) {
  const PairSecret ours = new_pair_secret(sender_fp);
  // A nonce chosen after seeing our commitment, and one committed for another certificate.
  const PairSecret elsewhere = new_pair_secret(std::string(64, 'e'));
  for (const auto& [commit, nonce] :
       {std::pair{ours.commit, new_pair_secret(sender_fp).nonce}, std::pair{elsewhere.commit, elsewhere.nonce}}) {
    auto filed = offer(Json{{"commit", commit}});
    ASSERT_EQ(filed.status, 200);
    const std::string id = filed.body["id"];
    auto a = reveal(id, nonce);
    EXPECT_EQ(a.status, 409);
    EXPECT_FALSE(a.body.contains("nonce"));
    const IncomingOffer o = r.incoming(id);
    EXPECT_EQ(o.status, OfferState::Cancelled);
    EXPECT_FALSE(o.code);
    EXPECT_EQ(o.error,
              "The pair code with Study PC didn't check out, so nothing was received: another device may be in "
              "between.");
    // No second try, the right nonce included.
    EXPECT_EQ(reveal(id, ours.nonce).status, 409);
    EXPECT_FALSE(r.incoming(id).code);
  }
}

TEST_F(Pairing, NoCodeWithoutBothCertificates) {
  const PairSecret ours = new_pair_secret(sender_fp);
  // Over the plain port the sender proves no certificate: no commitment of ours, nothing to reveal.
  auto plain = r.post("/share/offer", offer_body(Json{{"commit", ours.commit}}));
  ASSERT_EQ(plain.status, 200);
  const Json body = Json::parse(plain.body);
  EXPECT_FALSE(body.contains("commit"));
  EXPECT_EQ(r.post("/share/offer/" + body["id"].get<std::string>() + "/reveal", Json{{"nonce", ours.nonce}}).status,
            409);
  // A sender that makes no commitment gets none either.
  auto older = offer(Json::object());
  ASSERT_EQ(older.status, 200);
  EXPECT_FALSE(older.body.contains("commit"));
  EXPECT_EQ(reveal(older.body["id"], ours.nonce).status, 409);
  EXPECT_FALSE(r.incoming(older.body["id"]).code);
}

}  // namespace
}  // namespace pln
