// Receiving over a running Share on loopback: names and save places, the router's answers, offers and
// their limits, uploads into the library, proven senders over TLS, and a pull device's side.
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

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::RawAnswer;
using testing::RawClient;
using testing::TempDir;

const std::string kOwn = "0123456789abcdef";
const std::string kSender = "fedcba9876543210";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string request(std::string_view method, std::string_view target, std::string_view body = {},
                    std::string_view extra = {}) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
         std::string(extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

Json device(std::string id = kSender, std::string name = "Study PC") {
  return Json{{"id", id}, {"name", name}, {"platform", "linux"}, {"version", "0.11.0"}};
}

Json item(std::string series, std::string kind, std::string name, std::uint64_t size) {
  return Json{{"series", series}, {"kind", kind}, {"name", name}, {"size", size}};
}

// Whether an upload into `destination` is being written: one of our temporaries for it lies beside it.
bool receiving(const fs::path& destination) {
  std::error_code ec;
  for (fs::directory_iterator it(destination.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (temp_writer(name) && name.starts_with("." + destination.filename().native() + ".")) return true;
  }
  return false;
}

// What a folder holds: each entry's name and, for a file, its bytes (a folder's are "<folder>"); nothing
// when it is missing.
std::map<std::string, std::string> holdings(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out[it->path().filename().string()] = it->is_directory() ? "<folder>" : read_file(it->path());
  return out;
}

// Whether anything named by our temporaries' rule lies anywhere below `folder`.
bool temporaries_below(const fs::path& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (temp_writer(e.path().filename().native())) return true;
  return false;
}

struct Receiver {
  TempDir library;
  TempDir local;  // the local data folder, with the ledger of temporaries
  RunningShare running;
  std::mutex lock;
  std::vector<std::pair<std::string, Json>> events;

  explicit Receiver(const Clock* clock = &system_clock()) {
    auto started = start_running_share(
        [this](std::string_view name, const Json& payload) {
          std::lock_guard hold(lock);
          events.emplace_back(std::string(name), payload);
        },
        kOwn, "Desk", {library.path().string()}, *make_share_identity(),
        ShareStartOptions{.port = 0,
                          .tls_port = 0,
                          .address = "127.0.0.1",
                          .discovery = false,
                          .clock = clock,
                          .temps = TempLedger(local.path() / "temp-folders")});
    EXPECT_TRUE(started) << started.error();
    running = std::move(*started);
  }
  ~Receiver() { stop_running_share(running); }
  ShareContext& ctx() { return *running.context; }
  std::uint16_t port() const { return running.port; }

  RawAnswer send(const std::string& bytes, const char* from = "127.0.0.1") {
    RawClient c(port(), "127.0.0.1", from);
    c.send(bytes);
    return c.read_answer();
  }
  RawAnswer post(std::string_view target, const Json& body, const char* from = "127.0.0.1") {
    return send(request("POST", target, body.dump()), from);
  }
  std::string offer(const Json& items, const char* from = "127.0.0.1") {
    auto a = post("/share/offer", Json{{"from", device()}, {"items", items}}, from);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.status == 200 ? Json::parse(a.body)["id"].get<std::string>() : "";
  }
  std::vector<Json> events_named(std::string_view name) {
    std::lock_guard hold(lock);
    std::vector<Json> out;
    for (const auto& [n, p] : events)
      if (n == name) out.push_back(p);
    return out;
  }
  IncomingOffer incoming(const std::string& id) {
    std::lock_guard hold(ctx().incoming_lock);
    return ctx().incoming.at(id);
  }
};

TEST(ShareReceiving, NamesAndSavePlaces) {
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
  for (int i = 0; i < 300; ++i) cjk += "\xe6\xbc\xab";
  auto cut = sanitize_share_name(cjk + ".cbz");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->ends_with(".cbz"));
  EXPECT_LE(cut->size(), kShareNameBytes);
  EXPECT_EQ(cut->size(), 78 * 3 + 4u);  // whole characters within 240 bytes, the extension kept
  EXPECT_EQ(sanitize_share_name(std::string(200, 'x') + ".cbz")->size(), 180u);

  TempDir a, b;
  fs::create_directories(b.path() / "one-two");
  fs::create_directories(a.path() / "Has Volumes" / "volumes");
  write_file(a.path() / "Has Volumes" / "volumes" / "v01.cbr", "x");
  write_file(a.path() / "Folders" / "Ch 1" / "01.png", "x");
  write_file(a.path() / "Folders" / "Ch 3.CBR" / "01.png", "x");
  const std::vector<std::string> roots{a.path().string(), b.path().string()};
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
  EXPECT_EQ(received_item_path({}, places[0].item), std::nullopt);

  // A series folder that is a link out of the library takes nothing.
  TempDir outside;
  fs::create_directory_symlink(outside.path(), a.path() / "linked");
  EXPECT_EQ(received_item_path(roots, OfferItem{"linked", "chapter", "c.cbz", 1}), std::nullopt);
}

TEST(ShareReceiving, RouterAnswers) {
  Receiver r;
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
    if (!c.body.empty()) EXPECT_EQ(a.body, c.body) << c.bytes;
  }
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
  auto offer_status = [&](const std::string& body, const char* from = "127.0.0.3") {
    return r.send(request("POST", "/share/offer", body), from).status;
  };
  const std::string from = device().dump();
  const std::string padded =
      R"({"from":)" + from + R"(,"items":[{"series":"S","kind":"chapter","name":"c.cbz","size":1}],"x":")";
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
  const std::string one = Json{{"from", device()}, {"items", items(1)}}.dump();
  for (std::size_t i = 0; i < kPendingPerAddress; ++i)
    EXPECT_EQ(fresh.send(request("POST", "/share/offer", one), "127.0.0.4").status, 200) << i;
  auto busy = fresh.send(request("POST", "/share/offer", one), "127.0.0.4");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "Server busy");
  EXPECT_EQ(fresh.send(request("POST", "/share/offer", one), "127.0.0.5").status, 200);
}

TEST(ShareReceiving, AcceptedOfferLandsInTheLibrary) {
  Receiver r;
  fs::create_directories(r.library.path() / "one-two");
  const std::string volume(300'000, 'v'), chapter(1000, 'c'), second(10, 's');
  auto id = r.offer(Json::array({item(" . One/Two . ", "volume", "a:b\"c\".cbz", volume.size()),
                                 item(" . One/Two . ", "chapter", "Ch 1.cbz", chapter.size()),
                                 Json::array({" . One/Two . ", "chapter", "Ch 2.zip", second.size()}),
                                 item(" . One/Two . ", "poster", "p.cbz", 5)}));
  ASSERT_EQ(r.events_named("share:offer").size(), 1u);
  EXPECT_EQ(r.events_named("share:offer")[0]["id"], id);
  EXPECT_FALSE(r.events_named("share:offer")[0]["from"].contains("fp"));  // plain HTTP proves no key

  // Uploads before the answer are refused.
  EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", volume)).status, 409);
  auto answered = respond_to_offer(r.ctx(), id, true);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ((*answered)["status"], "accepted");
  EXPECT_EQ((*answered)["skipped"], Json::array({3}));
  const fs::path series = r.library.path() / "one-two";
  EXPECT_EQ((*answered)["folders"], Json::array({(series / "volumes cbz").string(), series.string()}));
  EXPECT_EQ(respond_to_offer(r.ctx(), id, true).error(), kOfferAnswered);
  EXPECT_EQ(respond_to_offer(r.ctx(), "nope", false).error(), kOfferGone);

  for (auto [index, bytes] : {std::pair{0, &volume}, {1, &chapter}, {2, &second}}) {
    auto a = r.send(request(index == 1 ? "POST" : "PUT", "/share/upload/" + id + "/" + std::to_string(index), *bytes));
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, R"({"ok":true,"skipped":false})");
  }
  EXPECT_EQ(read_file(series / "volumes cbz" / "a_b_c_.cbz"), volume);
  EXPECT_EQ(read_file(series / "Ch 1.cbz"), chapter);
  EXPECT_EQ(read_file(series / "Ch 2.zip"), second);
  auto o = r.incoming(id);
  EXPECT_EQ(o.status, "done");
  EXPECT_EQ(o.bytes, volume.size() + chapter.size() + second.size());
  auto received = r.events_named("share:received");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["count"], 3);
  EXPECT_EQ(received[0]["series"], Json::array({" . One/Two . "}));
  EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", volume)).status, 409);  // done
  for (const auto& e : fs::recursive_directory_iterator(r.library.path()))
    EXPECT_FALSE(temp_writer(e.path().filename().native())) << e.path();

  // Lists and forgetting what is finished.
  EXPECT_EQ(list_incoming(r.ctx()).size(), 1u);
  clear_finished(r.ctx());
  EXPECT_EQ(list_incoming(r.ctx()).size(), 0u);
  Receiver empty_roots;
  {
    std::lock_guard hold(empty_roots.ctx().roots_lock);
    empty_roots.ctx().roots.clear();
  }
  auto later = empty_roots.offer(Json::array({item("S", "chapter", "c.cbz", 1)}));
  EXPECT_EQ(respond_to_offer(empty_roots.ctx(), later, true).error(), kNoLibraryRoot);
  EXPECT_EQ((*respond_to_offer(empty_roots.ctx(), later, false))["status"], "declined");
}

// An acceptance that would not fit the library's disk is refused with its sentence and writes nothing; the
// offer waits for another answer. Items already in the library don't count.
TEST(ShareReceiving, AnOfferLargerThanTheFreeSpaceIsRefusedBeforeAnyWrite) {
  const std::uint64_t beyond_any_disk = 1ull << 60;
  struct Case {
    std::string what;
    std::function<Json(const Receiver&, std::uint64_t free)> items;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"one item beyond the disk",
       [&](const Receiver&, std::uint64_t) { return Json::array({item("S", "chapter", "huge.cbz", beyond_any_disk)}); },
       false},
      {"items that each fit but not together",
       [](const Receiver&, std::uint64_t free) {
         return Json::array({item("S", "chapter", "a.cbz", free / 4 * 3), item("S", "volume", "b.cbz", free / 4 * 3)});
       },
       false},
      {"a huge item the library already has",
       [&](const Receiver& r, std::uint64_t) {
         write_file(r.library.path() / "S" / "had.cbz", "x");
         return Json::array({item("S", "chapter", "had.cbz", beyond_any_disk), item("S", "chapter", "new.cbz", 1)});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    auto free = free_space_bytes(r.library.path().string());
    ASSERT_TRUE(free) << free.error();
    auto id = r.offer(c.items(r, *free));
    auto answered = respond_to_offer(r.ctx(), id, true);
    if (c.accepted) {
      ASSERT_TRUE(answered) << answered.error();
      EXPECT_EQ((*answered)["status"], "accepted");
      continue;
    }
    ASSERT_FALSE(answered);
    EXPECT_TRUE(answered.error().starts_with("There isn't enough free space to receive this: it needs "))
        << answered.error();
    EXPECT_TRUE(answered.error().ends_with(" MB free. Free up space, then accept again.")) << answered.error();
    EXPECT_EQ(r.incoming(id).status, "pending");
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", "x")).status, 409);
    EXPECT_TRUE(fs::is_empty(r.library.path()));
    EXPECT_EQ((*respond_to_offer(r.ctx(), id, false))["status"], "declined");
  }
}

TEST(ShareReceiving, UploadFailuresLeaveNothingBehind) {
  Receiver r;
  const std::string bytes(400'000, 'b');
  auto id = r.offer(Json::array({item("S", "chapter", "one.cbz", bytes.size()), item("S", "chapter", "two.cbz", 4),
                                 item("S", "chapter", "three.cbz", bytes.size())}));
  ASSERT_TRUE(respond_to_offer(r.ctx(), id, true));
  const fs::path one = r.library.path() / "S" / "one.cbz";
  const std::string upload = "/share/upload/" + id + "/";

  const struct {
    std::string body;
    int status;
    std::string answer;
  } attempts[] = {
      {bytes + "x", 400, R"({"error":"more data than offered"})"},
      {bytes.substr(1), 400, R"({"error":"got 399999 of 400000 bytes"})"},
  };
  for (const auto& a : attempts) {
    auto got = r.send(request("PUT", upload + "0", a.body));
    EXPECT_EQ(got.status, a.status);
    EXPECT_EQ(got.body, a.answer);
    EXPECT_FALSE(fs::exists(one));
    EXPECT_FALSE(receiving(one));
  }
  EXPECT_EQ(r.send(request("PUT", upload + "0", bytes), "127.0.0.2").status, 404);  // another address
  EXPECT_EQ(r.send(request("PUT", upload + "0", bytes)).body, R"({"ok":true,"skipped":false})");
  EXPECT_EQ(read_file(one), bytes);
  EXPECT_EQ(r.send(request("PUT", upload + "0", bytes)).body, R"({"skipped":true})");

  // A file that appears at the destination while the upload runs stays as it is.
  const fs::path two = r.library.path() / "S" / "two.cbz";
  {
    RawClient c(r.port());
    c.send("PUT " + upload + "1 HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nConnection: close\r\n\r\nab");
    ASSERT_TRUE(eventually([&] { return receiving(two); }));
    // A second upload of the same item meanwhile is refused.
    EXPECT_EQ(r.send(request("PUT", upload + "1", "abcd")).body, R"({"error":"item is being received"})");
    write_file(two, "mine");
    c.send("cd");
    EXPECT_EQ(c.read_answer().body, R"({"ok":true,"skipped":true})");
  }
  EXPECT_EQ(read_file(two), "mine");
  EXPECT_FALSE(receiving(two));

  // The sender cancels while it uploads: the upload stops at its next progress check.
  RawClient c(r.port());
  c.send("PUT " + upload + "2 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bytes.size()) +
         "\r\nConnection: close\r\n\r\nxx");
  ASSERT_TRUE(eventually([&] { return receiving(r.library.path() / "S" / "three.cbz"); }));
  EXPECT_EQ(r.send(request("POST", "/share/offer/" + id + "/cancel"), "127.0.0.2").body, R"({"ok":true})");
  EXPECT_EQ(r.incoming(id).status, "accepted");  // not the sender's address: nothing changes
  EXPECT_EQ(r.send(request("POST", "/share/offer/" + id + "/cancel")).body, R"({"ok":true})");
  EXPECT_EQ(r.incoming(id).status, "cancelled");
  // Data keeps arriving until the server stops reading: with its answer, or a reset that can overtake it
  // (the rest of the body is never read).
  int status = 0;
  ASSERT_TRUE(eventually([&] {
    c.send(std::string(1000, 'x'));
    status = c.read_status(std::chrono::milliseconds(1));
    return status != 0 || c.closed_within(std::chrono::milliseconds(1));
  }));
  if (status) {
    EXPECT_EQ(c.read_answer().body, R"({"error":"cancelled"})");
  }
  EXPECT_FALSE(fs::exists(r.library.path() / "S" / "three.cbz"));
  EXPECT_TRUE(eventually([&] { return !receiving(r.library.path() / "S" / "three.cbz"); }));
}

// Two uploads into one destination never cross: the second is turned away while the first runs, a first
// broken off leaves nothing, and the one that finishes is what the library holds.
TEST(ShareReceiving, OneUploadIntoADestinationAtATime) {
  const std::string first(1000, 'f'), second(1000, 's');
  const struct {
    const char* what;
    Json first_items, second_items;  // no second offer: both items are the first offer's
    std::string landed;
  } cases[] = {
      {"the same volume offered twice", Json::array({item("S", "volume", "v01.cbz", 1000)}),
       Json::array({item("S", "volume", "v01.cbz", 1000)}), "S/volumes cbz/v01.cbz"},
      {"two names that clean to one",
       Json::array({item("S", "chapter", "a:b.cbz", 1000), item("S", "chapter", "a?b.cbz", 1000)}), Json(),
       "S/a_b.cbz"},
  };
  for (const auto& c : cases) {
    Receiver r;
    const std::string a = r.offer(c.first_items);
    ASSERT_TRUE(respond_to_offer(r.ctx(), a, true));
    std::string b = a, second_upload = "/share/upload/" + a + "/1";
    if (!c.second_items.is_null()) {
      b = r.offer(c.second_items);
      ASSERT_TRUE(respond_to_offer(r.ctx(), b, true));
      second_upload = "/share/upload/" + b + "/0";
    }
    const fs::path landed = r.library.path() / c.landed;
    {
      RawClient broken(r.port());
      broken.send("PUT /share/upload/" + a + "/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" +
                  first.substr(0, 300));
      ASSERT_TRUE(eventually([&] { return receiving(landed); })) << c.what;
      EXPECT_EQ(r.send(request("PUT", second_upload, second)).body, R"({"error":"item is being received"})") << c.what;
      broken.shutdown_send();
      EXPECT_EQ(broken.read_answer().body, R"({"error":"bad body"})") << c.what;
    }
    EXPECT_FALSE(fs::exists(landed)) << c.what;
    EXPECT_FALSE(receiving(landed)) << c.what;
    EXPECT_EQ(r.send(request("PUT", second_upload, second)).body, R"({"ok":true,"skipped":false})") << c.what;
    EXPECT_EQ(read_file(landed), second) << c.what;
    // The first sent again finds the destination taken: it stays as the finished upload left it.
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + a + "/0", first)).body, R"({"ok":true,"skipped":true})")
        << c.what;
    EXPECT_EQ(read_file(landed), second) << c.what;
    EXPECT_FALSE(receiving(landed)) << c.what;
    // The temporaries' folder was recorded for the start-up sweep.
    EXPECT_FALSE(fs::is_empty(r.local.path() / "temp-folders")) << c.what;
  }
}

TEST(ShareReceiving, TrustComesFromTheProvenCertificate) {
  Receiver r;
  const auto client = testing::make_test_identity("Study PC");
  Json claimed = device();
  claimed["tls"] = 4571;
  claimed["fp"] = std::string(64, 'e');
  const std::string body = Json{{"from", claimed}, {"items", Json::array({item("S", "chapter", "c.cbz", 1)})}}.dump();
  auto over_tls = testing::tls_request(r.running.tls_port, request("POST", "/share/offer", body), "127.0.0.6", client);
  ASSERT_NE(over_tls.find("200 OK"), std::string::npos) << over_tls;
  ASSERT_EQ(r.post("/share/offer", Json::parse(body)).status, 200);
  auto offers = list_incoming(r.ctx());
  ASSERT_EQ(offers.size(), 2u);
  std::set<std::string> prints;
  for (const auto& o : offers) prints.insert(o["from"].value("fp", std::string("none")));
  EXPECT_EQ(prints, (std::set<std::string>{sha256_hex(client.cert_der), "none"}));

  // Uploads to the proven offer count only over TLS with the same certificate.
  std::string proven;
  for (const auto& o : offers)
    if (o["from"].contains("fp")) proven = o["id"];
  ASSERT_TRUE(respond_to_offer(r.ctx(), proven, true));
  const std::string upload = request("PUT", "/share/upload/" + proven + "/0", "z");
  EXPECT_EQ(r.send(upload, "127.0.0.6").status, 404);
  EXPECT_NE(testing::tls_request(r.running.tls_port, upload, "127.0.0.6", testing::make_test_identity()).find("404"),
            std::string::npos);
  EXPECT_NE(
      testing::tls_request(r.running.tls_port, upload, "127.0.0.6", client).find(R"({"ok":true,"skipped":false})"),
      std::string::npos);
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
    std::lock_guard hold(r.ctx().outbox_lock);
    OutboxEntry e;
    e.target_id = phone;
    e.target_ip = "127.0.0.2";
    e.items = {SendItem{file.string(), "S", "volume", "Vol \"1\" \xc3\xa9.cbz", "", 10},
               SendItem{second.string(), "S", "volume", "Vol 2.cbz", "", 5}};
    e.staging = staging.path().string();
    r.ctx().outbox["o1"] = e;
  }
  {
    std::lock_guard hold(r.ctx().transfers_lock);
    r.ctx().transfers["o1"] = Transfer{"o1", phone, "Phone", "android", {}, "waiting", 0, 15, "", 0, 2, "", 1};
  }
  auto inbox = [&](const char* from) {
    return Json::parse(r.send(request("GET", "/share/inbox?x=1&device=" + phone), from).body)["offers"];
  };
  auto answer = [&](const char* status, const char* from = "127.0.0.2") {
    return r.post("/share/inbox/o1", Json{{"device", phone}, {"status", status}}, from);
  };
  auto pull = [&](const char* from = "127.0.0.2", int index = 0) {
    return r.send(request("GET", "/share/pull/o1/" + std::to_string(index) + "?device=" + phone), from);
  };
  // The transfer's count of items fetched whole, and its bytes, once they reach these.
  auto counted = [&](std::uint64_t done, std::uint64_t bytes) {
    return eventually([&] {
      std::lock_guard hold(r.ctx().transfers_lock);
      const auto& t = r.ctx().transfers.at("o1");
      return t.done == done && t.bytes == bytes;
    });
  };
  EXPECT_EQ(Json::parse(r.post("/share/presence", device(phone, "Phone"), "127.0.0.2").body)["inbox"], 1);
  EXPECT_EQ(Json::parse(r.post("/share/presence", device(phone, "Phone"), "127.0.0.3").body)["inbox"], 0);
  EXPECT_EQ(inbox("127.0.0.2").size(), 1u);
  EXPECT_EQ(inbox("127.0.0.3").size(), 0u);
  EXPECT_EQ(pull().status, 404);  // not accepted yet
  auto early = answer("done");
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.body, R"({"error":"offer is pending"})");
  EXPECT_EQ(answer("accepted", "127.0.0.3").status, 404);
  EXPECT_EQ(answer("accepted").status, 200);
  EXPECT_EQ(r.ctx().transfers.at("o1").status, "sending");

  // The offered size exactly, even from a file that grew; done once however often it is fetched.
  write_file(file, "0123456789 and more");
  for (int i = 0; i < 2; ++i) {
    auto got = pull();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "0123456789");
    EXPECT_EQ(got.headers["content-disposition"],
              "attachment; filename=\"Vol '1' _.cbz\"; filename*=UTF-8''Vol%20%221%22%20%C3%A9.cbz");
  }
  EXPECT_EQ(pull("127.0.0.3").status, 404);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard hold(r.ctx().outbox_lock);
    return r.ctx().outbox.at("o1").done == std::vector<std::uint64_t>{0};
  }));
  EXPECT_EQ(inbox("127.0.0.2")[0]["done"], Json::array({0}));
  EXPECT_TRUE(counted(1, 10));
  EXPECT_EQ(pull("127.0.0.2", 1).body, "abcde");
  EXPECT_TRUE(counted(2, 15));
  EXPECT_EQ(inbox("127.0.0.2")[0]["done"], Json::array({0, 1}));
  fs::remove(file);
  EXPECT_EQ(pull().status, 410);
  EXPECT_EQ(answer("done").status, 200);
  EXPECT_EQ(r.ctx().transfers.at("o1").status, "done");
  EXPECT_FALSE(fs::exists(staging.path()));
  EXPECT_EQ(answer("declined").body, R"({"error":"offer is done"})");
  EXPECT_EQ(inbox("127.0.0.2").size(), 0u);
}

TEST(ShareReceiving, UnansweredOffersLapseAndFinishedOnesAreCapped) {
  ManualClock clock;
  Receiver r(&clock);
  const Json one = Json::array({item("S", "chapter", "c.cbz", 1)});
  auto first = r.offer(one);
  clock.advance(std::chrono::seconds(kPendingSeconds - 1));
  EXPECT_EQ(list_incoming(r.ctx())[0]["status"], "pending");
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(list_incoming(r.ctx())[0]["status"], "cancelled");
  EXPECT_EQ(respond_to_offer(r.ctx(), first, true).error(), kOfferAnswered);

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
  std::vector<std::string> ids(200);
  std::vector<std::thread> threads;
  // 200 senders at once from 16 addresses: offer, answer, polls and upload; more than 32 requests at once are
  // turned away with 503, and a sender tries again.
  for (std::size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      const std::string from = "127.0.1." + std::to_string(i % 16 + 1);
      const std::string body =
          Json{{"from", device()}, {"items", Json::array({item("S", "chapter", "c" + std::to_string(i) + ".cbz", 3)})}}
              .dump();
      RawAnswer offered;
      while ((offered = r.send(request("POST", "/share/offer", body), from.c_str())).status == 503) {
      }
      ASSERT_EQ(offered.status, 200);
      ids[i] = Json::parse(offered.body)["id"];
      ASSERT_TRUE(respond_to_offer(r.ctx(), ids[i], true));
      for (int k = 0; k < 3; ++k) r.send(request("GET", "/share/offer/" + ids[i]), from.c_str());
      while (r.send(request("PUT", "/share/upload/" + ids[i] + "/0", "abc"), from.c_str()).status == 503) {
      }
      (void)list_incoming(r.ctx());
    });
  for (auto& t : threads) t.join();
  for (const auto& id : ids) EXPECT_EQ(r.incoming(id).status, "done") << id;
  EXPECT_EQ(r.events_named("share:received").size(), ids.size());
}

// A received chapter is stored in the form its series keeps, so the listing counts it with the rest: a folder
// among chapter folders (the pages as they were sent), the file among archives or beside both; one already
// there in either form is skipped.
TEST(ShareReceiving, AChapterTakesTheFormOfItsSeries) {
  // The chapter as a sender packs it from its folder: the pages and ComicInfo.xml, no dotfile, no Thumbs.db.
  TempDir source;
  const fs::path sent = source.path() / "Chapter 2";
  const std::map<std::string, std::string> pages{{"01.png", fixtures::make_png(4, 6, 1)},
                                                 {"02.PNG", fixtures::make_png(4, 6, 2)},
                                                 {"ComicInfo.xml", "<ComicInfo/>"}};
  for (const auto& [name, bytes] : pages) write_file(sent / name, bytes);
  write_file(sent / "Thumbs.db", "x");
  write_file(sent / ".hidden.png", "x");
  auto packed = prepare_send_items("t1", {SendItem{sent.string(), "S", "chapter", "Chapter 2.cbz", "", 0}});
  ASSERT_TRUE(packed) << packed.error();
  const std::string cbz = read_file(packed->items[0].path);
  ASSERT_EQ(packed->items[0].name, "Chapter 2.cbz");
  (void)remove_tree(*packed->staging);
  std::vector<fixtures::NamedBytes> rar_pages;
  for (const auto& [name, bytes] : pages) rar_pages.push_back({name, bytes});
  const std::string rar = fixtures::make_rar4(rar_pages);

  const std::string page = fixtures::make_png(4, 6, 9);
  const std::string archive = fixtures::make_zip({{"01.png", page}}).bytes;
  enum class Lands { AsFolder, AsFile, Skipped };
  const struct {
    const char* what;
    std::vector<std::string> present;  // a name with an extension is a chapter archive, else a chapter folder
    std::string name;
    const std::string* bytes;
    Lands lands;
    std::string at;
    std::size_t listed;  // chapters the listing counts afterwards
  } cases[] = {
      {"a series of chapter folders",
       {"Chapter 1", "Chapter 3"},
       "Chapter 2.cbz",
       &cbz,
       Lands::AsFolder,
       "Chapter 2",
       3},
      {"a RAR among chapter folders",
       {"Chapter 1", "Chapter 3"},
       "Chapter 2.cbr",
       &rar,
       Lands::AsFolder,
       "Chapter 2",
       3},
      {"a series of chapter archives",
       {"Chapter 1.cbz", "Chapter 3.cbz"},
       "Chapter 2.cbz",
       &cbz,
       Lands::AsFile,
       "Chapter 2.cbz",
       3},
      // The listing reads such a series by its archives alone: one more archive is one more chapter.
      {"a series of both", {"Chapter 1", "Chapter 3.cbz"}, "Chapter 2.cbz", &cbz, Lands::AsFile, "Chapter 2.cbz", 2},
      {"a new series", {}, "Chapter 2.cbz", &cbz, Lands::AsFile, "Chapter 2.cbz", 1},
      {"an archive of another kind among folders",
       {"Chapter 1", "Chapter 3"},
       "Chapter 2.pdf",
       &cbz,
       Lands::AsFile,
       "Chapter 2.pdf",
       2},
      {"already there as a folder",
       {"Chapter 1", "Chapter 2", "Chapter 3"},
       "Chapter 2.cbz",
       &cbz,
       Lands::Skipped,
       "",
       3},
      {"already there as an archive of another kind",
       {"Chapter 1.cbz", "Chapter 2.cbr", "Chapter 3.cbz"},
       "Chapter 2.cbz",
       &cbz,
       Lands::Skipped,
       "",
       3},
      {"already there as an archive among folders",
       {"Chapter 1", "Chapter 2.cbz", "Chapter 3"},
       "Chapter 2.cbz",
       &cbz,
       Lands::Skipped,
       "",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    const fs::path series = r.library.path() / "S";
    for (const auto& name : c.present)
      write_file(series / (name.find('.') == std::string::npos ? name + "/01.png" : name),
                 name.find('.') == std::string::npos ? page : archive);
    const auto before = holdings(series);
    const auto id = r.offer(Json::array({item("S", "chapter", c.name, c.bytes->size())}));
    auto answered = respond_to_offer(r.ctx(), id, true);
    ASSERT_TRUE(answered) << answered.error();
    if (c.lands == Lands::Skipped) {
      EXPECT_EQ((*answered)["skipped"], Json::array({0}));
      EXPECT_EQ((*answered)["status"], "done");
      EXPECT_EQ(holdings(series), before);
    } else {
      EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", *c.bytes)).body, R"({"ok":true,"skipped":false})");
      auto after = holdings(series);
      EXPECT_EQ(after.size(), before.size() + 1);
      if (c.lands == Lands::AsFolder) {
        EXPECT_EQ(after[c.at], "<folder>");
        EXPECT_EQ(holdings(series / c.at), pages);
      } else {
        EXPECT_EQ(after[c.at], *c.bytes);
      }
    }
    EXPECT_FALSE(temporaries_below(r.library.path()));
    const auto listed = analyze_series(series, true);
    EXPECT_EQ(listed.size(), c.listed);
    if (c.lands == Lands::AsFolder)
      for (const auto& chapter : listed) EXPECT_EQ(chapter.kind, ChapterKind::Folder) << chapter.label;
  }
}

// A chapter unpacked into a folder keeps only its pages, and an archive that can't be kept as pages fails
// with a sentence, leaving the series as it was and nothing of ours behind.
TEST(ShareReceiving, AChapterFolderTakesOnlyPagesFromItsArchive) {
  const std::string a = fixtures::make_png(4, 6, 1), b = fixtures::make_png(4, 6, 2);
  using Pages = std::map<std::string, std::string>;
  const struct {
    const char* what;
    std::string bytes;
    std::string answer;
    Pages kept;
  } cases[] = {
      {"pages of a sub-folder, other entries left out",
       fixtures::make_zip({{"Chapter 2/", ""},
                           {"Chapter 2/01.png", a},
                           {"Chapter 2/02.png", b, fixtures::Stored},
                           {"run.sh", "#!/bin/sh"},
                           {"Chapter 2/.hidden.png", a},
                           {"__MACOSX/Chapter 2/._01.png", "x"}})
           .bytes,
       R"({"ok":true,"skipped":false})",
       {{"01.png", a}, {"02.png", b}}},
      {"an entry named outside", fixtures::make_zip({{"01.png", a}, {"../../escape.png", b}}).bytes,
       R"({"error":"The chapter's archive holds an entry outside its folder: ../../escape.png"})"},
      {"an absolute entry", fixtures::make_zip({{"01.png", a}, {"/tmp/escape.png", b}}).bytes,
       R"({"error":"The chapter's archive holds an entry outside its folder: /tmp/escape.png"})"},
      {"two pages of one name", fixtures::make_zip({{"a/01.png", a}, {"b/01.png", b}}).bytes,
       R"({"error":"The chapter holds two pages named 01.png."})"},
      {"a page whose data is damaged",
       fixtures::make_zip({{"01.png", a}, {"02.png", b, 8, false, false, {}, {}, 1}}).bytes,
       R"({"error":"The page 02.png of the chapter can't be read."})"},
      {"a page past the size limit",
       fixtures::make_zero_page_bomb(1, std::uint32_t(kMaxEntryBytes + 1), {{"01.png", a}}).bytes,
       R"({"error":"The page zero-00.png of the chapter can't be read."})"},
      {"no page", fixtures::make_zip({{"notes.txt", "x"}}).bytes, R"({"error":"The chapter holds no pages."})"},
      {"not an archive", "GIF89a, not an archive",
       R"({"error":"The chapter isn't an archive of pages this program reads."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    const fs::path series = r.library.path() / "S";
    write_file(series / "Chapter 1" / "01.png", a);
    write_file(series / "Chapter 3" / "01.png", a);
    const auto id = r.offer(Json::array({item("S", "chapter", "Chapter 2.cbz", c.bytes.size())}));
    ASSERT_TRUE(respond_to_offer(r.ctx(), id, true));
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", c.bytes)).body, c.answer);
    if (c.kept.empty()) {
      EXPECT_EQ(holdings(series),
                (std::map<std::string, std::string>{{"Chapter 1", "<folder>"}, {"Chapter 3", "<folder>"}}));
      EXPECT_TRUE(r.incoming(id).received.empty());
    } else {
      EXPECT_EQ(holdings(series / "Chapter 2"), c.kept);
    }
    EXPECT_FALSE(temporaries_below(r.library.path()));
    for (const auto& e : fs::recursive_directory_iterator(r.library.path()))
      EXPECT_NE(e.path().filename(), "escape.png") << e.path();
    EXPECT_FALSE(fs::exists(r.library.path().parent_path() / "escape.png"));
  }
}

}  // namespace
}  // namespace pln
