// What the tests of receiving over a running Share share: a receiver on loopback that records its events
// and sends raw requests, and readers of what lands in its library.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "net/testing/raw_http.hpp"
#include "platform/temp_file.hpp"
#include "platform/testing/scoped_env.hpp"
#include "share/identity.hpp"
#include "share/server.hpp"

namespace pln::share_receiving {

namespace fs = std::filesystem;
using testing::RawAnswer;
using testing::RawClient;
using testing::TempDir;

inline const std::string kOwn = "0123456789abcdef";
inline const std::string kSender = "fedcba9876543210";

using testing::read_file;
using testing::write_file;

inline std::string request(std::string_view method, std::string_view target, std::string_view body = {},
                           std::string_view extra = {}) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
         std::string(extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline Json device(std::string id = kSender, std::string name = "Study PC") {
  return Json{{"id", id}, {"name", name}, {"platform", "linux"}, {"version", "0.11.0"}};
}

inline Json item(std::string series, std::string kind, std::string name, std::uint64_t size) {
  return Json{{"series", series}, {"kind", kind}, {"name", name}, {"size", size}};
}

// Whether an upload into `destination` is being written: one of our temporaries for it lies beside it.
inline bool receiving(const fs::path& destination) {
  std::error_code ec;
  for (fs::directory_iterator it(destination.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (temp_writer(name) && name.starts_with("." + destination.filename().native() + ".")) return true;
  }
  return false;
}

// What a folder holds: each entry's name and, for a file, its bytes (a folder's are "<folder>"); nothing
// when it is missing.
inline std::map<std::string, std::string> holdings(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out[it->path().filename().string()] = it->is_directory() ? "<folder>" : read_file(it->path());
  return out;
}

// Whether anything named by our temporaries' rule lies anywhere below `folder`.
inline bool temporaries_below(const fs::path& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (temp_writer(e.path().filename().native())) return true;
  return false;
}

struct Receiver {
  TempDir library;
  TempDir local;  // the local data folder, with the ledger of temporaries
  RunningShare running;
  RecordingEmitter recorded;

  explicit Receiver(const Clock* clock = &system_clock()) {
    auto started =
        start_running_share([this](std::string_view name, const Json& payload) { recorded.emit(name, payload); }, kOwn,
                            "Desk", {library.path().string()}, *make_share_identity(),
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
  std::vector<Json> events_named(std::string_view name) { return recorded.payloads(name); }
  IncomingOffer incoming(const std::string& id) { return ctx().ledger.offer(id).value(); }
};

}  // namespace pln::share_receiving
