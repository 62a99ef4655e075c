#include "share/routes.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/percent.hpp"
#include "core/record_fields.hpp"
#include "platform/read_file.hpp"
#include "share/context.hpp"
#include "share/offers.hpp"
#include "share/receiving.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr auto kPullProgressEvery = std::chrono::milliseconds(250);

HttpResponse json_reply(unsigned status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

HttpResponse error_reply(unsigned status, std::string_view text) {
  return json_reply(status, Json{{"error", std::string(text)}});
}

HttpResponse busy_reply() { return http_text(503, "Server busy"); }

// Whether the caller may act on an offer that came from `ip` and proved `fp`: the same address, and over
// TLS with the same certificate when the offer proved one.
bool same_sender(const ShareCaller& caller, const IncomingOffer& offer) {
  if (!caller.ip || caller.ip != offer.client_ip) return false;
  return !offer.from.fp || caller.cert_sha256 == offer.from.fp;
}

// --- offers -------------------------------------------------------------------------------------------

HttpResponse offer_route(HttpRequest& req, ShareContext& ctx, const ShareCaller& caller) {
  auto body = req.read_body(kOfferBodyLimit);
  if (!body) return error_reply(400, "bad offer");
  auto read = parse_record(*body, kOfferBodyRecord);
  if (!read) return error_reply(400, "bad offer");
  auto from = device_from_json((*read)["from"]);
  const Json& items = (*read)["items"];
  if (!from || items.empty() || items.size() > kOfferItemLimit || from->id == ctx.device.id)
    return error_reply(400, "bad offer");
  IncomingOffer offer;
  for (const auto& item : items) {
    offer.items.push_back(offer_item_from(item));
    if (offer.items.back().size > std::numeric_limits<std::uint64_t>::max() - offer.total)
      return error_reply(400, "bad offer");
    offer.total += offer.items.back().size;
  }

  bool known = false;
  {
    std::lock_guard hold(ctx.peers.lock);
    auto it = ctx.peers.entries.find(from->id);
    known = it != ctx.peers.entries.end() && it->second.peer.addr;
  }
  if (!known && upsert_peer(ctx.peers, ctx.device.id, *from, caller.ip, ctx.now())) ctx.emit("share:peers", nullptr);

  // Trust is bound to the key the sender proved, never to what its body claims.
  offer.from = *from;
  offer.from.fp = caller.cert_sha256;
  if (!caller.cert_sha256) offer.from.tls.reset();
  offer.id = new_share_id();
  offer.created = ctx.now();
  offer.client_ip = caller.ip;
  offer.footprint = offer_footprint(offer);
  offer.trusted = caller.cert_sha256 && share_trusted(ctx, from->id, *caller.cert_sha256);
  Json event;
  {
    std::lock_guard hold(ctx.incoming_lock);
    expire_pending_offers(ctx);
    // Strangers' offers count against the table and their address; a trusted device's against its own share.
    std::size_t pending = 0, bytes = 0, mine = 0, my_bytes = 0;
    for (const auto& [id, o] : ctx.incoming) {
      if (o.status != "pending") continue;
      if (!o.trusted) {
        ++pending;
        bytes += o.footprint;
      }
      const bool same =
          offer.trusted ? o.trusted && o.from.id == offer.from.id : !o.trusted && o.client_ip == caller.ip;
      if (same) {
        ++mine;
        my_bytes += o.footprint;
      }
    }
    const bool over_mine = mine >= kPendingPerAddress || my_bytes + offer.footprint > kPendingBytesPerAddress;
    const bool over_all = pending >= kPendingLimit || bytes + offer.footprint > kPendingBytes;
    if (over_mine || (!offer.trusted && over_all)) return busy_reply();
    keep_finished_offers(ctx, kFinishedKept - 1);
    ctx.incoming[offer.id] = offer;
    event = incoming_offer_json(offer);
  }
  ctx.emit("share:offer", event);
  return json_reply(200, Json{{"id", offer.id}});
}

HttpResponse presence_route(HttpRequest& req, ShareContext& ctx, const ShareCaller& caller) {
  auto body = req.read_body(kSmallBodyLimit);
  if (!body) return error_reply(400, "bad device");
  auto read = parse_record(*body, kDeviceRecord);
  if (!read) return error_reply(400, "bad device");
  auto device = device_from_json(*read);
  if (!device) return error_reply(400, "bad device");
  if (upsert_peer(ctx.peers, ctx.device.id, *device, caller.ip, ctx.now())) ctx.emit("share:peers", nullptr);
  std::uint64_t inbox = 0;
  if (caller.ip) {
    std::lock_guard hold(ctx.outbox_lock);
    for (const auto& [id, e] : ctx.outbox)
      if (e.target_id == device->id && e.target_ip == caller.ip && e.status == "pending") ++inbox;
  }
  return json_reply(200, Json{{"device", device_json(ctx.device)}, {"inbox", inbox}});
}

HttpResponse offer_state_route(ShareContext& ctx, const std::string& id) {
  std::lock_guard hold(ctx.incoming_lock);
  auto it = ctx.incoming.find(id);
  if (it == ctx.incoming.end()) return error_reply(404, "no such offer");
  const auto& o = it->second;
  return json_reply(200, Json{{"received", o.received}, {"skipped", o.skipped}, {"status", o.status}});
}

HttpResponse sender_cancel_route(ShareContext& ctx, const std::string& id, const ShareCaller& caller) {
  std::lock_guard hold(ctx.incoming_lock);
  auto it = ctx.incoming.find(id);
  if (it != ctx.incoming.end() && same_sender(caller, it->second) &&
      (it->second.status == "pending" || it->second.status == "accepted")) {
    it->second.status = "cancelled";
    ctx.emit("share:incoming", incoming_offer_json(it->second));
  }
  return json_reply(200, Json{{"ok", true}});
}

// --- uploads ------------------------------------------------------------------------------------------

// Splits "<id>/<index>".
std::optional<std::pair<std::string, std::uint64_t>> offer_and_index(std::string_view rest) {
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto index = parse_item_index(rest.substr(slash + 1));
  if (!index) return std::nullopt;
  return std::pair{std::string(rest.substr(0, slash)), *index};
}

bool listed(const std::vector<std::uint64_t>& list, std::uint64_t i) {
  return std::find(list.begin(), list.end(), i) != list.end();
}

std::uint64_t received_bytes(const IncomingOffer& o) {
  std::uint64_t sum = 0;
  for (auto i : o.received) sum += o.items[i].size;
  return sum;
}

Json received_summary(const IncomingOffer& o) {
  std::set<std::string> series;
  for (const auto& i : o.items) series.insert(i.series);
  return Json{{"count", o.received.size()}, {"from", device_json(o.from)}, {"id", o.id}, {"series", series}};
}

HttpResponse upload_route(HttpRequest& req, ShareContext& ctx, std::string_view rest, const ShareCaller& caller) {
  auto target = offer_and_index(rest);
  if (!target) return error_reply(400, "bad upload");
  const auto& [id, index] = *target;
  fs::path destination;
  std::uint64_t offered = 0;
  {
    std::lock_guard hold(ctx.incoming_lock);
    auto it = ctx.incoming.find(id);
    if (it == ctx.incoming.end() || !same_sender(caller, it->second)) return error_reply(404, "no such offer");
    auto& o = it->second;
    if (o.status != "accepted") return error_reply(409, "offer not accepted");
    if (listed(o.received, index) || listed(o.skipped, index)) return json_reply(200, Json{{"skipped", true}});
    if (index >= o.destinations.size() || !o.destinations[index]) return error_reply(404, "no such item");
    destination = *o.destinations[index];
    // One upload into a destination at a time, whichever offer it comes from: the same volume offered
    // twice, or two names that clean to one.
    if (listed(o.receiving, index) || ctx.receiving_into.contains(destination))
      return error_reply(409, "item is being received");
    o.receiving.push_back(index);
    ctx.receiving_into.insert(destination);
    offered = o.items[index].size;
  }
  auto done_receiving = [&](IncomingOffer& o) { std::erase(o.receiving, index); };
  auto received =
      receive_upload(req, ctx.temps, destination, offered, [&](std::uint64_t so_far) -> std::optional<std::string> {
        std::lock_guard hold(ctx.incoming_lock);
        auto it = ctx.incoming.find(id);
        if (it == ctx.incoming.end()) return "offer gone";
        if (it->second.status != "accepted") return "cancelled";
        it->second.bytes = so_far + received_bytes(it->second);
        ctx.emit("share:incoming", incoming_offer_json(it->second));
        return std::nullopt;
      });
  const bool skipped = received && *received == Received::Skipped;
  std::optional<HttpResponse> failed;
  if (!received) failed = error_reply(400, received.error());

  std::optional<Json> summary;
  {
    std::lock_guard hold(ctx.incoming_lock);
    ctx.receiving_into.erase(destination);
    auto it = ctx.incoming.find(id);
    if (it == ctx.incoming.end()) return failed ? std::move(*failed) : json_reply(200, Json{{"ok", true}});
    auto& o = it->second;
    done_receiving(o);
    if (failed) return std::move(*failed);
    (skipped ? o.skipped : o.received).push_back(index);
    o.bytes = received_bytes(o);
    if (o.received.size() + o.skipped.size() >= o.items.size()) o.status = "done";
    ctx.emit("share:incoming", incoming_offer_json(o));
    if (o.status == "done") summary = received_summary(o);
  }
  if (summary) ctx.emit("share:received", *summary);
  return json_reply(200, Json{{"ok", true}, {"skipped", skipped}});
}

// --- pull mode ----------------------------------------------------------------------------------------

bool outbox_caller(const OutboxEntry& e, std::string_view device, const ShareCaller& caller) {
  return e.target_id == device && e.target_ip && caller.ip && e.target_ip == caller.ip;
}

HttpResponse inbox_route(ShareContext& ctx, std::string_view query, const ShareCaller& caller) {
  const std::string device = query_device_param(query);
  if (device.empty()) return error_reply(400, "device required");
  {
    std::lock_guard hold(ctx.peers.lock);
    auto it = ctx.peers.entries.find(device);
    if (it != ctx.peers.entries.end() && it->second.client_ip && it->second.client_ip == caller.ip)
      it->second.peer.last_seen = ctx.now();
  }
  Json offers = Json::array();
  std::lock_guard hold(ctx.outbox_lock);
  for (const auto& [id, e] : ctx.outbox) {
    if (!outbox_caller(e, device, caller) || (e.status != "pending" && e.status != "accepted")) continue;
    Json items = Json::array();
    for (const auto& i : e.items) items.push_back(offer_item_json(offer_item_of(i)));
    offers.push_back(
        Json{{"done", e.done}, {"from", device_json(ctx.device)}, {"id", id}, {"items", items}, {"status", e.status}});
  }
  return json_reply(200, Json{{"offers", offers}});
}

HttpResponse inbox_answer_route(HttpRequest& req, ShareContext& ctx, const std::string& id, const ShareCaller& caller) {
  auto body = req.read_body(kSmallBodyLimit);
  if (!body) return error_reply(400, "bad answer");
  auto read = parse_record(*body, kInboxAnswerRecord);
  if (!read) return error_reply(400, "bad answer");
  const std::string device = (*read)["device"], status = (*read)["status"];
  std::optional<std::string> staging;
  {
    std::lock_guard hold(ctx.outbox_lock);
    auto it = ctx.outbox.find(id);
    if (it == ctx.outbox.end() || !outbox_caller(it->second, device, caller)) return error_reply(404, "no such offer");
    auto& e = it->second;
    const bool allowed = (e.status == "pending" && (status == "accepted" || status == "declined")) ||
                         (e.status == "accepted" && (status == "declined" || status == "done"));
    if (!allowed) return error_reply(409, "offer is " + e.status);
    e.status = status;
    if (status != "accepted") staging = std::exchange(e.staging, std::nullopt);
  }
  if (staging) remove_staging(*staging);
  update_transfer(ctx, id, [&](Transfer& t) { t.status = status == "accepted" ? "sending" : status; });
  return json_reply(200, Json{{"ok", true}});
}

// Content-Disposition for any name: an ASCII fallback and the UTF-8 name (RFC 6266).
std::string attachment_header(std::string_view name) {
  std::string ascii;
  bool plain = true;
  for (unsigned char c : name) {
    if (c >= 0x80 || c < 0x20 || c == 0x7f) {
      plain = false;
      if (c < 0x80 || (c & 0xc0) != 0x80) ascii += '_';
      continue;
    }
    ascii += c == '"' ? '\'' : (c == '\\' ? '_' : static_cast<char>(c));
  }
  std::string value = "attachment; filename=\"" + ascii + "\"";
  if (!plain) value += "; filename*=UTF-8''" + percent_encode(name);
  return value;
}

HttpResponse pull_route(ShareContext& ctx, std::string_view rest, std::string_view query, const ShareCaller& caller) {
  auto target = offer_and_index(rest);
  if (!target) return error_reply(400, "bad request");
  const auto& [id, index] = *target;
  const std::string device = query_device_param(query);
  SendItem item;
  std::uint64_t before = 0;
  {
    std::lock_guard hold(ctx.outbox_lock);
    auto it = ctx.outbox.find(id);
    if (it == ctx.outbox.end() || !outbox_caller(it->second, device, caller) || it->second.status != "accepted" ||
        index >= it->second.items.size())
      return error_reply(404, "no such item");
    item = it->second.items[index];
    for (std::uint64_t i = 0; i < index; ++i) before += it->second.items[i].size;
  }
  auto file = ReadableFile::open(item.path);
  if (!file) return error_reply(410, "file is gone");
  update_transfer(ctx, id, [&](Transfer& t) { t.current = item.name; });

  HttpResponse r;
  r.headers.push_back({"Content-Type", "application/octet-stream"});
  r.headers.push_back({"Content-Disposition", attachment_header(item.name)});
  // At most the offered size: a file that grew since is cut there, one that shrank ends the answer early.
  HttpFileBody body{std::move(*file).into_descriptor(), 0, item.size};
  auto last = std::make_shared<std::chrono::steady_clock::time_point>(system_clock().steady());
  body.progress = [&ctx, id = id, index = index, before, size = item.size, last](std::uint64_t sent) {
    {
      std::lock_guard hold(ctx.cancelled_lock);
      if (ctx.cancelled.contains(id)) return false;
    }
    const auto now = system_clock().steady();
    if (sent == size) {
      // The whole item: the transfer counts the distinct items fetched, so a second fetch adds nothing.
      std::optional<std::uint64_t> done;
      {
        std::lock_guard hold(ctx.outbox_lock);
        if (auto it = ctx.outbox.find(id); it != ctx.outbox.end()) {
          if (!listed(it->second.done, index)) it->second.done.push_back(index);
          done = it->second.done.size();
        }
      }
      *last = now;
      update_transfer(ctx, id, [&](Transfer& t) {
        t.bytes = before + sent;
        if (done) t.done = *done;
      });
    } else if (now - *last >= kPullProgressEvery) {
      *last = now;
      update_transfer(ctx, id, [&](Transfer& t) { t.bytes = before + sent; });
    }
    return true;
  };
  r.body = std::move(body);
  return r;
}

}  // namespace

bool share_loopback(std::string_view ip) { return ip.starts_with("127.") || ip == "::1"; }

ShareCaller share_caller(const HttpRequest& req, const RelayPeers& relayed) {
  ShareCaller caller;
  const auto& ip = req.peer_ip();
  if (!ip) return caller;
  caller.ip = ip;
  if (!share_loopback(*ip)) return caller;
  if (auto port = req.peer_port())
    if (auto peer = relayed.find(*port)) {
      caller.ip = peer->ip;
      caller.cert_sha256 = peer->cert_sha256;
    }
  return caller;
}

std::string query_device_param(std::string_view query) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (auto eq = piece.find('='); eq != std::string_view::npos && piece.substr(0, eq) == "device")
      return std::string(piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::optional<std::uint64_t> parse_item_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

HttpResponse route_share_request(HttpRequest& req, ShareContext& ctx) {
  // A web page may post to any address without a preflight: requests of pages are refused.
  if (req.header("Origin")) return error_reply(403, "forbidden");
  const std::string_view target = req.target();
  const auto q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  const std::string_view method = req.method();
  const ShareCaller caller = share_caller(req, *ctx.relay_ports);

  if (method == "POST" && path == "/share/offer") return offer_route(req, ctx, caller);
  if (method == "POST" && path == "/share/presence") return presence_route(req, ctx, caller);
  if (method == "GET" && (path == "/share" || path == "/share/hello")) return json_reply(200, device_json(ctx.device));
  if (method == "GET" && path == "/share/inbox") return inbox_route(ctx, query, caller);
  if (path.size() < 13 && path.size() != 12) return error_reply(404, "not found");
  if (path.starts_with("/share/offer/")) {
    const std::string_view rest = path.substr(13);
    if (path.ends_with("/cancel") && rest.size() >= 7) {
      if (method != "POST") return error_reply(405, "method not allowed");
      return sender_cancel_route(ctx, std::string(rest.substr(0, rest.size() - 7)), caller);
    }
    if (method != "GET") return error_reply(405, "method not allowed");
    return offer_state_route(ctx, std::string(rest));
  }
  if ((method == "POST" || method == "PUT") && path.starts_with("/share/upload/"))
    return upload_route(req, ctx, path.substr(14), caller);
  if (method == "POST" && path.starts_with("/share/inbox/"))
    return inbox_answer_route(req, ctx, std::string(path.substr(13)), caller);
  if (method == "GET" && path.starts_with("/share/pull/")) return pull_route(ctx, path.substr(12), query, caller);
  return error_reply(404, "not found");
}

}  // namespace pln
