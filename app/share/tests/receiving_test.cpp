// Receiving over a running Share on loopback: names and save places, the router's answers, offers and
// their limits, proven senders over TLS, and a pull device's side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/sha256.hpp"
#include "core/testing/eventually.hpp"
#include "library/chapters.hpp"
#include "net/testing/raw_http.hpp"
#include "net/testing/tls_client.hpp"
#include "platform/disk_space.hpp"
#include "platform/durable_file.hpp"
#include "platform/temp_file.hpp"
#include "platform/testing/scoped_env.hpp"
#include "share/offers.hpp"
#include "share/receiving.hpp"
#include "share/routes.hpp"
#include "share/sending.hpp"
#include "share/server.hpp"
#include "share/tests/receiver.hpp"

namespace pln {
namespace {

using namespace share_receiving;
using testing::eventually;

TEST(ShareReceiving, NamesAndSavePlaces) {
  // Spaces and dots are cut from both ends and forbidden characters inside become underscores: " .
  // One/Two . " loses its ends and then its slash, giving "One_Two". A name with nothing left,
  // like "...", gives no name at all. A tab is replaced, not trimmed, so " \t" still leaves "_".
  const struct {
    std::string in;
    std::optional<std::string> out;
  } names[] = {
      {"a:b\"c\".cbz", "a_b_c_.cbz"},
      {" . One/Two . ", "One_Two"},
      {"...", std::nullopt},
      {" \t", "_"},  // the tab is a control character
      {std::string("x\0y", 3) + ".cbz", "x_y.cbz"},
      {"tab\there|?*<>\\.pdf", "tab_here______.pdf"},
      // Bidirectional controls, which would show the name in another order, go as C0 and C1 controls do.
      {"Vol 1\u202Ezbc.exe", "Vol 1_zbc.exe"},
      {"\u202A\u202B\u202C\u202Dx\u2066\u2067\u2068\u2069.cbz", "____x____.cbz"},
      {"a\u2029b\u202Fc\u2065d\u206A.cbz", "a\u2029b\u202Fc\u2065d\u206A.cbz"},  // their neighbours stay
  };
  for (const auto& c : names) EXPECT_EQ(sanitize_share_name(c.in), c.out) << c.in;
  std::string cjk;
  // Each round adds one character of three UTF-8 bytes, 900 bytes in all. With four bytes kept for
  // ".cbz", 236 of the 240 remain, which hold 78 whole characters, 234 bytes; a cut at the byte
  // limit itself would split the 79th.
  for (int i = 0; i < 300; ++i) cjk += "\xe6\xbc\xab";
  auto cut = sanitize_share_name(cjk + ".cbz");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->ends_with(".cbz"));
  EXPECT_LE(cut->size(), kShareNameBytes);
  EXPECT_EQ(cut->size(), 78 * 3 + 4u);  // whole characters within 240 bytes, the extension kept
  // A second limit applies to names of one-byte characters: 204 become 180. It can't be counting
  // bytes, since the name above kept 238 of them in 82 characters.
  EXPECT_EQ(sanitize_share_name(std::string(200, 'x') + ".cbz")->size(), 180u);

  // The roots' order matters: a series already in some root is found there, even in the second
  // one, while a new series goes to the first. The folder "one-two" also has to be found for the
  // cleaned name "One_Two", so case and the kind of separator don't count.
  TempDir a, b;
  fs::create_directories(b.path() / "one-two");
  fs::create_directories(a.path() / "Has Volumes" / "volumes");
  write_file(a.path() / "Has Volumes" / "volumes" / "v01.cbr", "x");
  write_file(a.path() / "Folders" / "Ch 1" / "01.png", "x");
  // A folder, despite its archive-like name. The incoming "Ch 3.zip" must match it by stem and be
  // placed on it rather than beside it.
  write_file(a.path() / "Folders" / "Ch 3.CBR" / "01.png", "x");
  const std::vector<std::string> roots{a.path().string(), b.path().string()};
  // An empty place means the item is refused: a type not taken for that kind, no extension, an
  // unknown kind, or a series name with nothing left after cleaning. Just the last extension is
  // dropped for a chapter folder, so "Ch 2.5.cbz" becomes "Ch 2.5".
  const struct {
    OfferItem item;
    std::optional<fs::path> at;
  } places[] = {
      {{" . One/Two . ", "volume", "a:b\"c\".cbz", 1}, b.path() / "one-two" / "volumes cbz" / "a_b_c_.cbz"},
      {{" . One/Two . ", "volume", "v2.pdf", 1}, b.path() / "one-two" / "volumes pdf" / "v2.pdf"},
      {{" . One/Two . ", "chapter", "Ch 1.cbz", 1}, b.path() / "one-two" / "Ch 1.cbz"},
      {{"Has Volumes", "volume", "v02.cbz", 1}, a.path() / "Has Volumes" / "volumes" / "v02.cbz"},
      {{"New", "chapter", "c.7z", 1}, a.path() / "New" / "c.7z"},
      // A series of chapter folders takes a chapter as a folder named by its stem, one not named like an
      // archive or a book; one already there by its stem is placed on what is there.
      {{"Folders", "chapter", "Ch 2.5.cbz", 1}, a.path() / "Folders" / "Ch 2.5"},
      {{"Folders", "chapter", "Ch 2.pdf.cbz", 1}, a.path() / "Folders" / "Ch 2.pdf.cbz"},
      {{"Folders", "chapter", "Ch 2.epub", 1}, a.path() / "Folders" / "Ch 2.epub"},
      {{"Folders", "chapter", "Ch 1.7z", 1}, a.path() / "Folders" / "Ch 1"},
      {{"Folders", "chapter", "Ch 3.zip", 1}, a.path() / "Folders" / "Ch 3.CBR"},
      {{"New", "volume", "c.zip", 1}, std::nullopt},
      {{"New", "chapter", "noext", 1}, std::nullopt},
      {{"New", "poster", "p.cbz", 1}, std::nullopt},
      {{"..", "chapter", "c.cbz", 1}, std::nullopt},
  };
  for (const auto& p : places) EXPECT_EQ(received_item_path(roots, p.item), p.at) << p.item.name;
  // The first item has a place when there are roots, so the missing answer here comes from the
  // empty list alone.
  EXPECT_EQ(received_item_path({}, places[0].item), std::nullopt);

  // A series folder that is a link out of the library takes nothing.
  TempDir outside;
  // As text, the path through the link still lies inside the first root; the refusal depends on
  // where the link leads.
  fs::create_directory_symlink(outside.path(), a.path() / "linked");
  EXPECT_EQ(received_item_path(roots, OfferItem{"linked", "chapter", "c.cbz", 1}), std::nullopt);
}

TEST(ShareReceiving, RouterAnswers) {
  Receiver r;
  // Paths match exactly, with case and a trailing slash counting. A known path with the wrong
  // method gives 405, an unknown one 404. An upload's index must fit 64 bits: 18446744073709551616
  // is one too many and gives 400, while "+1" is read as a number and gets as far as the offer
  // lookup, hence 404. Cancelling an unknown offer still answers ok. A request with an Origin
  // header, which browsers add to cross-site requests, is refused, "null" included.
  const struct {
    std::string bytes;
    int status;
    std::string body;
  } cases[] = {
      {request("HEAD", "/share"), 404, ""},
      {request("POST", "/share/hello"), 404, R"({"error":"not found"})"},
      {request("FOO", "/share"), 404, R"({"error":"not found"})"},
      {request("GET", "/share/"), 404, R"({"error":"not found"})"},
      {request("GET", "/Share"), 404, R"({"error":"not found"})"},
      {request("GET", "/shar"), 404, R"({"error":"not found"})"},
      {request("GET", "/share/offer/abc/cancel"), 405, R"({"error":"method not allowed"})"},
      {request("POST", "/share/offer/abc"), 405, R"({"error":"method not allowed"})"},
      {request("GET", "/share/offer/zzz?x=1"), 404, R"({"error":"no such offer"})"},
      {request("POST", "/share/offer/zzz/cancel"), 200, R"({"ok":true})"},
      {request("GET", "/share/inbox?other=1"), 400, R"({"error":"device required"})"},
      {request("GET", "/share/pull/abc?device=x"), 400, R"({"error":"bad request"})"},
      {request("PUT", "/share/upload/abc"), 400, R"({"error":"bad upload"})"},
      {request("POST", "/share/upload/abc/+-1"), 400, R"({"error":"bad upload"})"},
      {request("POST", "/share/upload/abc/1a"), 400, R"({"error":"bad upload"})"},
      {request("POST", "/share/upload/abc/18446744073709551616"), 400, R"({"error":"bad upload"})"},
      {request("POST", "/share/upload/abc/+1"), 404, R"({"error":"no such offer"})"},
      {request("POST", "/share/presence", "{"), 400, R"({"error":"bad device"})"},
      {request("POST", "/share/inbox/abc", "[]"), 400, R"({"error":"bad answer"})"},
      {request("GET", "/share", "", "Origin: http://evil.example\r\n"), 403, R"({"error":"forbidden"})"},
      {request("POST", "/share/offer", "{}", "Origin: null\r\n"), 403, R"({"error":"forbidden"})"},
  };
  for (const auto& c : cases) {
    auto a = r.send(c.bytes);
    EXPECT_EQ(a.status, c.status) << c.bytes;
    // An empty expected body means it isn't compared, as for HEAD.
    if (!c.body.empty()) EXPECT_EQ(a.body, c.body) << c.bytes;
  }
  // The query is left out when the path is matched, so this is still the plain device request.
  EXPECT_EQ(r.send(request("GET", "/share?x=1")).body, device_json(r.ctx().device).dump());
  auto presence = r.post("/share/presence", device("1111111111111111", "Phone"));
  EXPECT_EQ(presence.status, 200);
  EXPECT_EQ(Json::parse(presence.body)["inbox"], 0);
}

TEST(ShareReceiving, OfferLimits) {
  Receiver r;
  auto items = [](std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(item("S", "chapter", "c" + std::to_string(i) + ".cbz", 1));
    return list;
  };
  // The cases come from one address and each accepted offer stays pending against its limit. Three
  // are accepted now, well under the 16 allowed; many more accepted cases would start to answer
  // 503 instead of 200.
  auto offer_status = [&](const std::string& body, const char* from = "127.0.0.3") {
    return r.send(request("POST", "/share/offer", body), from).status;
  };
  const std::string from = device().dump();
  // Left open inside the string of an unknown key, so that a case can fill it to an exact size.
  // The closing quote and brace are the 2 taken off in the cases: padded + (limit - padded - 2) +
  // 2 is the limit itself, which is accepted, and one byte more is not.
  const std::string padded =
      R"({"from":)" + from + R"(,"items":[{"series":"S","kind":"chapter","name":"c.cbz","size":1}],"x":")";
  // The two sizes in "sizes past 64 bits" each fit, but 18446744073709551615 + 1 would wrap round
  // to 0, so the sum has to be checked for overflow. In "from twice" the items use the array form
  // that the last case shows accepted, which leaves the repeated key as the reason for the 400.
  const struct {
    std::string what, body;
    int status;
  } cases[] = {
      {"2000 items", Json{{"from", device()}, {"items", items(2000)}}.dump(), 200},
      {"2001 items", Json{{"from", device()}, {"items", items(2001)}}.dump(), 400},
      {"no items", Json{{"from", device()}, {"items", Json::array()}}.dump(), 400},
      {"own id", Json{{"from", device(kOwn)}, {"items", items(1)}}.dump(), 400},
      {"2 MiB + 1", padded + std::string(kOfferBodyLimit + 1 - padded.size() - 2, 'x') + "\"}", 400},
      {"just 2 MiB", padded + std::string(kOfferBodyLimit - padded.size() - 2, 'x') + "\"}", 200},
      {"sizes past 64 bits",
       Json{{"from", device()},
            {"items",
             Json::array({item("S", "chapter", "a.cbz", 18446744073709551615ull), item("S", "chapter", "b.cbz", 1)})}}
           .dump(),
       400},
      {"from twice", R"({"from":)" + from + R"(,"from":)" + from + R"(,"items":[["S","chapter","c.cbz",1]]})", 400},
      {"size 1.0", R"({"from":)" + from + R"(,"items":[{"series":"S","kind":"chapter","name":"c.cbz","size":1.0}]})",
       400},
      {"nested and truncated", R"({"from":{"id":)", 400},
      {"array forms", R"({"from":[")" + kSender + R"(","Study PC","linux"],"items":[["S","chapter","c.cbz",1]]})", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(offer_status(c.body), c.status) << c.what;

  // Pending offers per address: the 17th from one address is turned away, another address is served.
  Receiver fresh;
  // The same offer can be sent again and again: each one counts as a new pending offer, even from
  // the same device with the same item.
  const std::string one = Json{{"from", device()}, {"items", items(1)}}.dump();
  for (std::size_t i = 0; i < kPendingPerAddress; ++i)
    EXPECT_EQ(fresh.send(request("POST", "/share/offer", one), "127.0.0.4").status, 200) << i;
  // This refusal is plain text, unlike the router's JSON errors.
  auto busy = fresh.send(request("POST", "/share/offer", one), "127.0.0.4");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "Server busy");
  EXPECT_EQ(fresh.send(request("POST", "/share/offer", one), "127.0.0.5").status, 200);
}

TEST(ShareReceiving, TrustComesFromTheProvenCertificate) {
  Receiver r;
  const auto client = testing::make_test_identity("Study PC");
  Json claimed = device();
  claimed["tls"] = 4571;
  // A fingerprint written into the offer itself proves nothing. It must not show up in the list,
  // where the print comes from the TLS handshake or is missing.
  claimed["fp"] = std::string(64, 'e');
  const std::string body = Json{{"from", claimed}, {"items", Json::array({item("S", "chapter", "c.cbz", 1)})}}.dump();
  auto over_tls = testing::tls_request(r.running.tls_port, request("POST", "/share/offer", body), "127.0.0.6", client);
  ASSERT_NE(over_tls.find("200 OK"), std::string::npos) << over_tls;
  // The same body without TLS, so the certificate is the only thing that differs between the two
  // offers.
  ASSERT_EQ(r.post("/share/offer", Json::parse(body)).status, 200);
  auto offers = list_incoming(r.ctx());
  ASSERT_EQ(offers.size(), 2u);
  std::set<std::string> prints;
  for (const auto& o : offers) prints.insert(o["from"].value("fp", std::string("none")));
  EXPECT_EQ(prints, (std::set<std::string>{sha256_hex(client.cert_der), "none"}));
  // The id was first seen proving a certificate: the offer that claims it without one is marked.
  for (const auto& o : offers) EXPECT_EQ(o["changed"], !o["from"].contains("fp"));

  // Trusted by that certificate: an offer claiming the id with another one, or with none, is marked.
  {
    // The map is shared with the running Share, so it is changed under its lock. The block ends
    // before the next request, because holding the lock while waiting for an answer could block
    // the thread that has to give it.
    std::lock_guard hold(r.ctx().trusted_lock);
    r.ctx().trusted[kSender] = sha256_hex(client.cert_der);
  }
  auto impostor = testing::tls_request(r.running.tls_port, request("POST", "/share/offer", body), "127.0.0.7",
                                       testing::make_test_identity("Impostor"));
  ASSERT_NE(impostor.find("200 OK"), std::string::npos) << impostor;
  ASSERT_EQ(r.post("/share/offer", Json::parse(body)).status, 200);
  ASSERT_NE(testing::tls_request(r.running.tls_port, request("POST", "/share/offer", body), "127.0.0.6", client)
                .find("200 OK"),
            std::string::npos);
  // A multiset, because equal marks have to be counted. The five offers give: the client's print
  // twice, "none changed" twice and the impostor's print with " changed" once. Looking up the
  // client's print without the suffix also checks that neither of its offers is marked.
  std::multiset<std::string> marks;
  for (const auto& o : list_incoming(r.ctx()))
    marks.insert(o["from"].value("fp", std::string("none")).substr(0, 8) + (o["changed"] ? " changed" : ""));
  const std::string mine = sha256_hex(client.cert_der).substr(0, 8);
  ASSERT_EQ(marks.size(), 5u);
  EXPECT_EQ(marks.count(mine), 2u);  // before the trust and after it
  EXPECT_EQ(marks.count("none changed"), 2u);
  EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const std::string& m) { return m.ends_with(" changed"); }),
            3);  // the impostor's and the plain ones

  // Uploads to the proven offer count only over TLS with the same certificate.
  std::string proven;
  // This list was taken before the trust was set, so it holds just one offer with a print.
  for (const auto& o : offers)
    if (o["from"].contains("fp")) proven = o["id"];
  ASSERT_TRUE(respond_to_offer(r.ctx(), proven, true));
  const std::string upload = request("PUT", "/share/upload/" + proven + "/0", "z");
  // The two refused uploads come first, from the same address as the proven sender. They must
  // leave the item untouched, or the last upload would not be answered with "skipped":false.
  EXPECT_EQ(r.send(upload, "127.0.0.6").status, 404);
  EXPECT_NE(testing::tls_request(r.running.tls_port, upload, "127.0.0.6", testing::make_test_identity()).find("404"),
            std::string::npos);
  EXPECT_NE(
      testing::tls_request(r.running.tls_port, upload, "127.0.0.6", client).find(R"({"ok":true,"skipped":false})"),
      std::string::npos);
}

// Two devices made from one image share a machine id, so an id: the certificate each proves tells them apart.
TEST(ShareReceiving, AnOfferUnderThisDevicesIdIsAnotherDeviceWithAnotherCertificate) {
  // The same bytes are sent twice, first plain and then with a certificate that isn't this
  // device's own. The refused one must leave nothing behind, so a single offer is listed at the
  // end.
  Receiver r;
  const std::string offer =
      request("POST", "/share/offer",
              Json{{"from", device(kOwn)}, {"items", Json::array({item("S", "chapter", "c.cbz", 1)})}}.dump());
  EXPECT_EQ(r.send(offer, "127.0.0.6").status, 400);  // unproven: taken for this device's own
  const auto twin = testing::make_test_identity("Desk");
  auto over_tls = testing::tls_request(r.running.tls_port, offer, "127.0.0.6", twin);
  ASSERT_NE(over_tls.find("200 OK"), std::string::npos) << over_tls;
  auto offers = list_incoming(r.ctx());
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0]["from"]["id"], kOwn);
  EXPECT_EQ(offers[0]["from"]["fp"], sha256_hex(twin.cert_der));
}

TEST(ShareReceiving, PullDevice) {
  Receiver r;
  TempDir staging;
  const fs::path file = staging.path() / "Vol 1.cbz";
  write_file(file, "0123456789");
  const fs::path second = staging.path() / "Vol 2.cbz";
  write_file(second, "abcde");
  const std::string phone = "2222222222222222";
  {
    // The entry is put straight into the ledger, with no sending device involved. The transfer
    // below has the same id, "o1", which ties them together: answers move its state and downloads
    // raise its counts. Its 15 is the two sizes added, 10 + 5.
    OutboxEntry e;
    e.target_id = phone;
    e.target_ip = "127.0.0.2";
    e.items = {SendItem{file.string(), "S", "volume", "Vol \"1\" \xc3\xa9.cbz", "", 10},
               SendItem{second.string(), "S", "volume", "Vol 2.cbz", "", 5}};
    e.staging = staging.path().string();
    r.ctx().ledger.file_outbox("o1", e);
    r.ctx().ledger.add_transfer(
        Transfer{"o1", phone, "Phone", "android", {}, TransferState::Waiting, 0, 15, "", 0, 2, "", 1});
  }
  auto inbox = [&](const char* from) {
    return Json::parse(r.send(request("GET", "/share/inbox?x=1&device=" + phone), from).body)["offers"];
  };
  auto answer = [&](const char* status, const char* from = "127.0.0.2") {
    return r.post("/share/inbox/o1", Json{{"device", phone}, {"status", status}}, from);
  };
  // The device's id alone is not enough: requests must also come from the address the entry was
  // filed for, so the helpers let a test send the right id from another address.
  auto pull = [&](const char* from = "127.0.0.2", int index = 0) {
    return r.send(request("GET", "/share/pull/o1/" + std::to_string(index) + "?device=" + phone), from);
  };
  // The transfer's count of items fetched whole, and its bytes, once they reach these.
  auto counted = [&](std::uint64_t done, std::uint64_t bytes) {
    // The server may note a download after the client has already read the last byte, so the
    // counts are polled for instead of read once.
    return eventually([&] {
      const auto t = r.ctx().ledger.transfer("o1");
      return t->done == done && t->bytes == bytes;
    });
  };
  EXPECT_EQ(Json::parse(r.post("/share/presence", device(phone, "Phone"), "127.0.0.2").body)["inbox"], 1);
  EXPECT_EQ(Json::parse(r.post("/share/presence", device(phone, "Phone"), "127.0.0.3").body)["inbox"], 0);
  EXPECT_EQ(inbox("127.0.0.2").size(), 1u);
  EXPECT_EQ(inbox("127.0.0.3").size(), 0u);
  EXPECT_EQ(pull().status, 404);  // not accepted yet
  // An answer out of order is a conflict and changes nothing: the offer can still be accepted
  // below. The same goes for the accept from the wrong address.
  auto early = answer("done");
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.body, R"({"error":"offer is pending"})");
  EXPECT_EQ(answer("accepted", "127.0.0.3").status, 404);
  EXPECT_EQ(answer("accepted").status, 200);
  EXPECT_EQ(r.ctx().ledger.transfer("o1")->status, TransferState::Sending);

  // The offered size exactly, even from a file that grew; done once however often it is fetched.
  write_file(file, "0123456789 and more");
  for (int i = 0; i < 2; ++i) {
    auto got = pull();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "0123456789");
    // The quoted name is an ASCII fallback: double quotes become single ones and the two-byte é
    // one underscore. The exact name follows in percent-encoded UTF-8.
    EXPECT_EQ(got.headers["content-disposition"],
              "attachment; filename=\"Vol '1' _.cbz\"; filename*=UTF-8''Vol%20%221%22%20%C3%A9.cbz");
  }
  EXPECT_EQ(pull("127.0.0.3").status, 404);
  EXPECT_TRUE(eventually([&] { return r.ctx().ledger.outbox_entry("o1")->done == std::vector<std::uint64_t>{0}; }));
  EXPECT_EQ(inbox("127.0.0.2")[0]["done"], Json::array({0}));
  // Item 0 was fetched twice, yet it counts as one item and 10 bytes, not 20. The second item then
  // brings the totals to 2 and 15.
  EXPECT_TRUE(counted(1, 10));
  EXPECT_EQ(pull("127.0.0.2", 1).body, "abcde");
  EXPECT_TRUE(counted(2, 15));
  EXPECT_EQ(inbox("127.0.0.2")[0]["done"], Json::array({0, 1}));
  // A file that has vanished answers 410, so the device can tell it from an offer it may not
  // fetch, which is 404.
  fs::remove(file);
  EXPECT_EQ(pull().status, 410);
  // The device's "done" ends the offer: the transfer is closed, the staging folder is deleted with
  // the second file still in it, and later answers are refused.
  EXPECT_EQ(answer("done").status, 200);
  EXPECT_EQ(r.ctx().ledger.transfer("o1")->status, TransferState::Done);
  EXPECT_FALSE(fs::exists(staging.path()));
  EXPECT_EQ(answer("declined").body, R"({"error":"offer is done"})");
  EXPECT_EQ(inbox("127.0.0.2").size(), 0u);
}

TEST(ShareReceiving, UnansweredOffersLapseAndFinishedOnesAreCapped) {
  // Declared before the receiver, which keeps a pointer to it, so that the clock is destroyed
  // last.
  ManualClock clock;
  Receiver r(&clock);
  const Json one = Json::array({item("S", "chapter", "c.cbz", 1)});
  auto first = r.offer(one);
  // Checks both sides of the limit: one second short of it the offer is still pending, at the
  // limit itself it is cancelled. Accepting it after that fails as if it had been answered.
  clock.advance(std::chrono::seconds(kPendingSeconds - 1));
  EXPECT_EQ(list_incoming(r.ctx())[0]["status"], "pending");
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(list_incoming(r.ctx())[0]["status"], "cancelled");
  EXPECT_EQ(respond_to_offer(r.ctx(), first, true).error(), kOfferAnswered);

  // With the lapsed offer this makes kFinishedKept + 6 finished ones, so six must go. The clock
  // moves each time to give them different ages. Two addresses take turns, which shows that the
  // cap covers them together: counted per address, neither half would reach it.
  for (std::size_t i = 0; i < kFinishedKept + 5; ++i) {
    clock.advance(std::chrono::seconds(1));
    auto id = r.offer(one, i % 2 ? "127.0.2.1" : "127.0.2.2");
    ASSERT_TRUE(respond_to_offer(r.ctx(), id, false));
  }
  auto kept = list_incoming(r.ctx());
  EXPECT_EQ(kept.size(), kFinishedKept);
  EXPECT_NE(kept.back()["id"], first);  // the oldest went first
}

TEST(ShareReceiving, ConcurrentSendersAndAnswers) {
  Receiver r;
  // Given its full size before the threads start, so each thread writes its own element without a
  // lock and no element moves.
  std::vector<std::string> ids(200);
  std::vector<std::thread> threads;
  // 200 senders at once from 16 addresses: offer, answer, polls and upload; more than 32 requests at once are
  // turned away with 503, and a sender tries again.
  for (std::size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      // 200 senders over 16 addresses make at most 13 for each, below the limit of 16 pending
      // offers per address. With fewer addresses a 503 could also come from that limit.
      const std::string from = "127.0.1." + std::to_string(i % 16 + 1);
      const std::string body =
          Json{{"from", device()}, {"items", Json::array({item("S", "chapter", "c" + std::to_string(i) + ".cbz", 3)})}}
              .dump();
      RawAnswer offered;
      while ((offered = r.send(request("POST", "/share/offer", body), from.c_str())).status == 503) {
      }
      // In a thread, a failed ASSERT ends just this lambda; the other senders carry on.
      ASSERT_EQ(offered.status, 200);
      ids[i] = Json::parse(offered.body)["id"];
      ASSERT_TRUE(respond_to_offer(r.ctx(), ids[i], true));
      for (int k = 0; k < 3; ++k) r.send(request("GET", "/share/offer/" + ids[i]), from.c_str());
      // The upload's last answer isn't checked here; the offer's state after the join shows
      // whether it arrived. The three bytes match the size offered.
      while (r.send(request("PUT", "/share/upload/" + ids[i] + "/0", "abc"), from.c_str()).status == 503) {
      }
      (void)list_incoming(r.ctx());
    });
  for (auto& t : threads) t.join();
  for (const auto& id : ids) EXPECT_EQ(r.incoming(id).status, OfferState::Done) << id;
  // Each offer holds one item, so there must be exactly one event per offer: a lost or repeated
  // one changes the count.
  EXPECT_EQ(r.events_named("share:received").size(), ids.size());
}

}  // namespace
}  // namespace pln
