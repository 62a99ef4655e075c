/*
 * Asks YouTube for search results and oEmbed details, and serves the local page that hosts the
 * embedded player. Both requests share one path: youtube_request sets the limits, http_fetch runs
 * them, the status is checked, and parse_answer bounds the nesting before parsing. Search results
 * are then gathered by collect_video_results, which hands each "videoRenderer" value to candidate
 * for filtering. The player page is separate: player_page fills in the template, and
 * player_page_url starts its server once and keeps address and server in the caller's
 * PlayerServer.
 */
#include "media/youtube.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/percent.hpp"
#include "core/unicode_space.hpp"
#include "net/http_server.hpp"
#include "net/service_origin.hpp"

namespace pln {
namespace {

constexpr std::chrono::milliseconds kLimit{10'000};
// 8 MiB, or 8,388,608 bytes; a larger answer fails with the words in client_error.
constexpr std::uint64_t kMaxAnswer = 8u << 20;
// Deeper answers are refused before they are parsed: YouTube's own nest a few dozen levels.
constexpr std::size_t kMaxDepth = 256;

FetchRequest youtube_request(std::string method, std::string url) {
  FetchRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.total = kLimit;
  // The same as the total, so connecting may use up the whole ten seconds but gets no time beyond
  // them.
  r.connect = kLimit;
  r.max_bytes = kMaxAnswer;
  return r;
}

std::string client_error(const HttpFailure& f) {
  if (f.fault == HttpFault::TooLarge) return "YouTube's answer is too large.";
  return f.detail.empty() ? f.reason : f.detail;
}

Result<Json> parse_answer(const std::string& body) {
  // Works on the raw text, so a document that nests too deeply is turned away before a tree is
  // built from it.
  if (!json_nesting_within(body, kMaxDepth)) return fail("YouTube's answer is nested too deeply.");
  // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
  // turns into a failure.
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return fail("YouTube's answer is not valid JSON.");
  return doc;
}

// "simpleText", else runs[0].text.
std::optional<std::string> text_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // A "simpleText" that is no string does not end the search; the runs are still tried.
  if (auto it = v.find("simpleText"); it != v.end() && it->is_string()) return it->get<std::string>();
  if (auto runs = v.find("runs"); runs != v.end() && runs->is_array() && !runs->empty()) {
    // Only the first run is read, so a text split over several runs yields its first piece.
    const Json& first = (*runs)[0];
    if (first.is_object())
      if (auto t = first.find("text"); t != first.end() && t->is_string()) return t->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> member_text(const Json& o, const char* key) {
  auto it = o.find(key);
  // A missing member and one without readable text give the same result, so callers need a single
  // test for both.
  return it == o.end() ? std::nullopt : text_of(*it);
}

// "1:02:03" → 3723; none for an empty part, another character or an overflow.
std::optional<std::uint32_t> length_seconds(std::string_view text) {
  // Each part multiplies what came before by 60: "1:02:03" goes 1, then 62, then 3723. Parts are
  // not held below 60, so "1:75" gives 135. The sums are 64 bits wide and checked against the
  // 32-bit limit after every step, so they cannot wrap before the check.
  std::uint64_t total = 0;
  while (true) {
    auto colon = text.find(':');
    // Without a colon the position is npos and substr takes all that is left, which makes this the
    // last part.
    std::string_view part = trim_unicode_space(text.substr(0, colon));
    // One plus is accepted per part; "+" alone then fails as an empty part.
    if (part.starts_with("+")) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
      if (n > UINT32_MAX) return std::nullopt;
    }
    total = total * 60 + n;
    if (total > UINT32_MAX) return std::nullopt;
    if (colon == std::string_view::npos) break;
    // After a trailing colon, as in "5:", the text is now empty and the next round refuses it.
    text.remove_prefix(colon + 1);
  }
  return static_cast<std::uint32_t>(total);
}

// Appends the record only if it has a string id, a readable length and a title; anything less is
// dropped silently, since an answer may hold entries that cannot be played. The checks before the
// append leave the list untouched.
void candidate(const Json& r, std::vector<VideoResult>& out) {
  if (!r.is_object()) return;
  auto id = r.find("videoId");
  if (id == r.end() || !id->is_string()) return;
  auto length_text = member_text(r, "lengthText");
  if (!length_text) return;
  auto duration = length_seconds(*length_text);
  if (!duration) return;
  auto title = member_text(r, "title");
  if (!title) return;
  // The owner's text wins over the byline. Unlike the title, a missing author does not drop the
  // video; it stays empty.
  std::string author = member_text(r, "ownerText").value_or(member_text(r, "longBylineText").value_or(""));
  std::string vid = id->get<std::string>();
  // Tested last, so an incomplete record does not use up its id and a later complete one can still
  // be added. The search covers what the caller already had in the list, and takes time in
  // proportion to its length.
  if (std::any_of(out.begin(), out.end(), [&](const VideoResult& v) { return v.id == vid; })) return;
  out.push_back({vid, *title, author, *duration});
}

// The page takes commands by postMessage from its parent frame and replies to the origin of the
// last accepted message. Commands that arrive before the player is ready wait in a queue and run
// in order of arrival; "hello" is not queued. "expand" loads a playlist in a second, off-screen
// player, asks for its ids every 400 ms and gives up after 15 seconds with an empty list. The
// @TEST_ORIGINS@ mark must be replaced before the page is served, as the script does not parse
// with it.
const char* kPlayerPage = R"pln(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Pagelin · YouTube</title>
<meta name="referrer" content="strict-origin-when-cross-origin">
<style>
html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
#player { position: fixed; inset: 0; width: 100%; height: 100%; }
#scratch { position: absolute; left: -10000px; top: -10000px; width: 200px; height: 200px; overflow: hidden; }
</style>
</head>
<body>
<div id="player"></div>
<div id="scratch"></div>
<script>
(() => {
  "use strict";
  const TEST_ORIGINS = @TEST_ORIGINS@;
  const allowed = (o) => o === "app://localhost" ||
    (TEST_ORIGINS && /^http:\/\/(localhost|127\.0\.0\.1)(:\d+)?$/.test(o));
  let replyTo = null, player = null, ready = false, queue = [], ticker = null;
  const send = (msg) => { if (replyTo) parent.postMessage(msg, replyTo); };
  const num = (f) => { try { const v = Number(f()); return Number.isFinite(v) ? v : 0; } catch { return 0; } };
  const time = () => send({ type: "time", t: num(() => player.getCurrentTime()), d: num(() => player.getDuration()) });
  function expand(req, list) {
    const el = document.createElement("div");
    document.getElementById("scratch").appendChild(el);
    let done = false, poll = null, second = null;
    const idsNow = () => { try { const l = second && second.getPlaylist(); return Array.isArray(l) ? l.slice() : []; } catch { return []; } };
    const finish = (ids, error) => {
      if (done) return;
      done = true;
      clearInterval(poll);
      clearTimeout(limit);
      const msg = { type: "playlist", req, ids };
      if (error !== undefined) msg.error = error;
      send(msg);
      try { if (second) second.destroy(); } catch {}
      el.remove();
    };
    const limit = setTimeout(() => finish([], "timeout"), 15000);
    second = new YT.Player(el, {
      width: 200, height: 200, playerVars: { listType: "playlist", list },
      events: {
        onReady: () => { poll = setInterval(() => { const ids = idsNow(); if (ids.length) finish(ids); }, 400); },
        onError: (e) => { const ids = idsNow(); if (ids.length) finish(ids); else finish([], e.data); },
      },
    });
  }
  function run(m) {
    switch (m.cmd) {
      case "load": {
        const args = { videoId: String(m.id), startSeconds: Number(m.start) || 0 };
        if (m.autoplay) player.loadVideoById(args); else player.cueVideoById(args);
        break;
      }
      case "play": player.playVideo(); break;
      case "pause": player.pauseVideo(); break;
      case "stop": player.stopVideo(); break;
      case "seek": player.seekTo(Number(m.t) || 0, true); time(); break;
      case "volume": player.setVolume(Math.round(Number(m.v) * 100)); break;
      case "mute": if (m.on) player.mute(); else player.unMute(); break;
      case "expand": expand(m.req, String(m.list)); break;
    }
  }
  window.addEventListener("message", (e) => {
    if (e.source !== window.parent || window.parent === window || !allowed(e.origin)) return;
    const m = e.data;
    if (!m || typeof m !== "object" || typeof m.cmd !== "string") return;
    replyTo = e.origin;
    if (m.cmd === "hello") { if (ready) send({ type: "ready" }); return; }
    if (!ready) { queue.push(m); return; }
    run(m);
  });
  window.onYouTubeIframeAPIReady = () => {
    player = new YT.Player("player", {
      width: "100%", height: "100%",
      playerVars: { playsinline: 1, rel: 0, modestbranding: 1, origin: location.origin },
      events: {
        onReady: () => {
          ready = true;
          send({ type: "ready" });
          const waiting = queue;
          queue = [];
          waiting.forEach(run);
        },
        onStateChange: (e) => {
          send({ type: "state", state: e.data });
          clearInterval(ticker);
          ticker = null;
          if (e.data === 1) {
            let d = {};
            try { d = player.getVideoData() || {}; } catch {}
            send({ type: "meta", id: d.video_id || "", title: d.title || "", author: d.author || "" });
            ticker = setInterval(time, 500);
          }
          time();
        },
        onError: (e) => send({ type: "error", code: e.data }),
      },
    });
  };
  const api = document.createElement("script");
  api.src = "https://www.youtube.com/iframe_api";
  document.head.appendChild(api);
})();
</script>
</body>
</html>
)pln";

}  // namespace

Json to_json(const VideoResult& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["title"] = v.title;
  j["author"] = v.author;
  j["duration"] = v.duration;
  return j;
}

Json to_json(const OEmbedInfo& o) {
  Json j = Json::object();
  j["title"] = o.title;
  j["author"] = o.author;
  j["thumbnail"] = o.thumbnail;
  return j;
}

std::string youtube_base() { return base_override("PAGELIN_YOUTUBE_API").value_or("https://www.youtube.com"); }

// Appends to the list without clearing it, so results of several answers can be gathered, still
// once per id. The stack holds pointers into the answer, which must stay unchanged during the
// walk.
void collect_video_results(const Json& answer, std::vector<VideoResult>& out) {
  // (value, is a candidate): members and elements pushed last first, so they come off in walk order.
  std::vector<std::pair<const Json*, bool>> todo{{&answer, false}};
  while (!todo.empty()) {
    auto [v, is_candidate] = todo.back();
    todo.pop_back();
    // A candidate's own members are not walked, so a "videoRenderer" inside another one is not
    // found, whether or not the outer one was accepted.
    if (is_candidate) {
      candidate(*v, out);
    } else if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) todo.emplace_back(&*it, false);
    } else if (v->is_object()) {
      std::vector<std::pair<const std::string*, const Json*>> members;
      for (auto it = v->begin(); it != v->end(); ++it) members.emplace_back(&it.key(), &it.value());
      // Sorting by key makes the walk order, and so which duplicate wins, independent of how the
      // JSON object orders its members. Pointers are sorted, which spares copying keys and values.
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      for (auto it = members.rbegin(); it != members.rend(); ++it)
        todo.emplace_back(it->second, *it->first == "videoRenderer");
    }
  }
}

// Posts the query as JSON and returns the playable videos of the answer. An answer in which
// nothing qualifies is a success with an empty list, not a failure.
Result<std::vector<VideoResult>> youtube_search(const YouTubeCall& call, const std::string& query) {
  Json body = Json::object();
  body["context"] = {{"client", {{"clientName", "WEB"}, {"clientVersion", "2.20241120.01.00"}, {"hl", "en"}}}};
  body["params"] = "EgIQAQ==";
  body["query"] = query;
  FetchRequest r = youtube_request("POST", call.base + "/youtubei/v1/search?prettyPrint=false");
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json_text(body);
  auto answer = http_fetch(r, nullptr, call.transport);
  if (!answer) return fail(client_error(answer.error()));
  long status = answer->head.status;
  // Checked before parsing, so an error page that is not JSON is still reported by its status.
  if (status < 200 || status > 299) return fail("YouTube answered " + status_with_reason(status));
  Json doc = TRY(parse_answer(answer->body));
  std::vector<VideoResult> out;
  collect_video_results(doc, out);
  return out;
}

Result<OEmbedInfo> youtube_oembed(const YouTubeCall& call, const std::string& url) {
  // The url is encoded as one value; otherwise an "&list=" inside it would be read as a parameter
  // of the oEmbed request itself.
  FetchRequest r =
      youtube_request("GET", call.base + "/oembed?url=" + percent_encode(url, "-._~", true) + "&format=json");
  auto answer = http_fetch(r, nullptr, call.transport);
  if (!answer) return fail(client_error(answer.error()));
  long status = answer->head.status;
  // Every status outside 2xx becomes this one word, whatever the body says; transport failures
  // keep their own text.
  if (status < 200 || status > 299) return fail("unavailable");
  Json doc = TRY(parse_answer(answer->body));
  // A field that is absent or no string becomes empty text. A 2xx answer that is valid JSON but no
  // object therefore succeeds with three empty fields.
  auto text = [&](const char* key) {
    if (!doc.is_object()) return std::string();
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return OEmbedInfo{text("title"), text("author_name"), text("thumbnail_url")};
}

std::string player_page() {
  std::string page = kPlayerPage;
  // Test builds also obey http://localhost and 127.0.0.1 pages (a browser test's parent page).
  constexpr bool kTestOrigins = PAGELIN_PLAYER_TEST_ORIGINS;
  const std::string mark = "@TEST_ORIGINS@";
  // The mark has to be present in the template: replace throws std::out_of_range when find returns
  // npos.
  page.replace(page.find(mark), mark.size(), kTestOrigins ? "true" : "false");
  return page;
}

Result<std::string> player_page_url(PlayerServer& state) {
  // The stored address is the sign that the server is running, so later calls return here without
  // starting a second one.
  if (state.url) return *state.url;
  HttpServerOptions options;
  options.address = "127.0.0.1";
  // Port 0 lets the system pick a free port, so the real number is read back from the server after
  // the start.
  options.port = 0;
  options.event_threads = 1;
  options.max_body = 0;
  HttpRoutes routes;
  // Every request is answered where its head arrives: the page, or an empty 404.
  routes.guard = [page = player_page()](HttpRequest& req) -> std::optional<HttpResponse> {
    std::string_view target = req.target();
    HttpResponse res;
    // Compares the path without its query; with no "?" the position is npos and the whole target
    // is compared. "/player?x=1" matches, "/player/" does not.
    if (target.substr(0, target.find('?')) == "/player") {
      res.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
      res.body = page;
    } else {
      res.status = 404;
      res.body = std::string();
    }
    return res;
  };
  // A failed start returns from here with the state unchanged, so the next call tries again.
  auto server = TRY(HttpServer::start(options, std::move(routes)));
  std::string url = fmt::format("http://127.0.0.1:{}/player", server->port());
  // Ownership moves into the caller's state, because a server left in the local variable would be
  // destroyed on return.
  state.server = std::move(server);
  state.url = url;
  return url;
}

}  // namespace pln
