/*
 * Answers HTTP requests between devices: route_share_request works out who is calling, matches
 * method and path, and hands over to one handler. A handler that takes a small JSON body reads it
 * under a byte limit and parses it by a record table before it touches shared state. Offers live
 * in `ctx.ledger`, whose changes come back as events for `ctx.tell`; known devices live in
 * `ctx.peers`. A pushed offer is filed, perhaps opened with a nonce, polled for its state and then
 * uploaded item by item. A pull device instead lists its inbox, answers an offer and downloads the
 * items.
 */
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
#include "share/pairing.hpp"
#include "share/receiving.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Shortest gap between two progress events of one download; the event for the complete item
// doesn't wait for it.
constexpr auto kPullProgressEvery = std::chrono::milliseconds(250);

// The `replace` handler matters for names that aren't valid UTF-8: dump puts U+FFFD in place of
// the bad bytes, where the default handler would throw and the request would get no JSON answer.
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

// --- offers -------------------------------------------------------------------------------------------

HttpResponse offer_route(HttpRequest& req, ShareContext& ctx, const ShareCaller& caller) {
  // The checks down to the size sum all come before the peer list or the ledger is changed, so a
  // body refused there leaves neither a peer entry nor an offer behind.
  auto body = req.read_body(kOfferBodyLimit);
  if (!body) return error_reply(400, "bad offer");
  auto read = parse_record(*body, kOfferBodyRecord);
  if (!read) return error_reply(400, "bad offer");
  auto from = device_from_json((*read)["from"]);
  const Json& items = (*read)["items"];
  if (!from || items.empty() || items.size() > kOfferItemLimit || is_own_echo(ctx.device, from->id, caller.cert_sha256))
    return error_reply(400, "bad offer");
  // The sender's nonce comes only after our commitment, in its own request: one sent with the offer could be
  // answered by a nonce chosen to steer the code.
  if ((*read).contains("nonce")) return error_reply(400, "the nonce comes after the commitment");
  // An absent commitment becomes "", which further down means that no code was asked for. One that
  // is present must have the form of a pair word, so a present but empty one can't pass for absent
  // unless is_pair_word takes it.
  const std::string commit = (*read).value("commit", "");
  if ((*read).contains("commit") && !is_pair_word(commit)) return error_reply(400, "bad offer");
  IncomingOffer offer;
  for (const auto& item : items) {
    offer.items.push_back(offer_item_from(item));
    // Compares with the room left, since the sum itself would wrap. With a total of 10, a size of
    // 2^64-11 still fits and gives 2^64-1; a size of 2^64-10 is refused.
    if (offer.items.back().size > std::numeric_limits<std::uint64_t>::max() - offer.total)
      return error_reply(400, "bad offer");
    offer.total += offer.items.back().size;
  }

  // What the id is bound to before this request could pin it.
  const std::optional<std::string> trusted = share_trusted_fp(ctx, from->id);
  const std::optional<std::string> bound = bound_certificate(ctx.peers, from->id, trusted);
  bool known = false;
  {
    // An entry without a direct address counts as unknown, so the device data in this offer still
    // goes to upsert_peer. The lock is released before that call.
    std::lock_guard hold(ctx.peers.lock);
    auto it = ctx.peers.entries.find(from->id);
    known = it != ctx.peers.entries.end() && it->second.peer.addr;
  }
  if (!known && upsert_peer(ctx.peers, ctx.device.id, *from, caller.ip, ctx.now(), caller.cert_sha256, trusted))
    ctx.emit("share:peers", nullptr);

  // Trust is bound to the key the sender proved, never to what its body claims.
  offer.from = *from;
  offer.from.fp = caller.cert_sha256;
  // With no proven certificate `fp` was just emptied, so the claimed TLS port goes too: the record
  // doesn't keep a port without a fingerprint.
  if (!caller.cert_sha256) offer.from.tls.reset();
  offer.id = new_share_id();
  offer.created = ctx.now();
  offer.client_ip = caller.ip;
  // A code needs both certificates: a sender proving none, or a device serving no TLS, gets no commitment.
  std::optional<PairSecret> ours;
  // Our half of the exchange is stored with the offer, because the sender's nonce arrives in a
  // later request and reveal_route has just the id to find it by.
  if (!commit.empty() && caller.cert_sha256 && ctx.device.fp) {
    ours = new_pair_secret(*ctx.device.fp);
    offer.their_commit = commit;
    offer.own_nonce = ours->nonce;
  }
  // Measured after the sender, the items and the pair words are filled in, so that they count
  // towards the footprint.
  offer.footprint = offer_footprint(offer);
  // The first test is needed because two empty optionals compare equal: without it, a sender
  // proving nothing under an id nobody trusts would come out as trusted.
  offer.trusted = caller.cert_sha256 && trusted == caller.cert_sha256;
  // An id bound to nothing is new, not changed. An id bound to one certificate is changed both
  // when the caller proves another and when it proves none.
  offer.changed = bound && bound != caller.cert_sha256;
  // Copied out first, since the offer is moved into the ledger on the next line and the reply
  // still needs its id.
  const std::string id = offer.id;
  // The events are told before the outcome is looked at, so whatever filing changed is announced
  // even when the offer itself is turned away with 503.
  auto filed = ctx.ledger.file_offer(std::move(offer), ctx.now());
  ctx.tell(filed.events);
  if (!filed.outcome) return busy_reply();
  Json reply{{"id", id}};
  // The sender goes on to reveal its nonce when it finds this commitment in the reply; without it,
  // it goes straight to waiting for an answer.
  if (ours) reply["commit"] = ours->commit;
  return json_reply(200, reply);
}

HttpResponse reveal_route(HttpRequest& req, ShareContext& ctx, const std::string& id, const ShareCaller& caller) {
  auto body = req.read_body(kSmallBodyLimit);
  if (!body) return error_reply(400, "bad nonce");
  auto read = parse_record(*body, kPairRevealRecord);
  if (!read) return error_reply(400, "bad nonce");
  // The ledger checks the nonce against the commitment stored with the offer. Our own nonce leaves
  // this device just in the Opened case below; the other answers end with an error and without it.
  auto revealed = ctx.ledger.reveal(id, caller, (*read)["nonce"].get<std::string>(), ctx.device.fp.value_or(""));
  ctx.tell(revealed.events);
  switch (revealed.outcome.answer) {
    case RevealAnswer::NoOffer: return error_reply(404, "no such offer");
    case RevealAnswer::NothingToOpen: return error_reply(409, "nothing to reveal");
    case RevealAnswer::Mismatch: return error_reply(409, "the nonce doesn't open the commitment");
    case RevealAnswer::Opened: break;
  }
  return json_reply(200, Json{{"nonce", revealed.outcome.nonce}});
}

HttpResponse presence_route(HttpRequest& req, ShareContext& ctx, const ShareCaller& caller) {
  auto body = req.read_body(kSmallBodyLimit);
  if (!body) return error_reply(400, "bad device");
  auto read = parse_record(*body, kDeviceRecord);
  if (!read) return error_reply(400, "bad device");
  auto device = device_from_json(*read);
  if (!device) return error_reply(400, "bad device");
  // The peer entry is refreshed before the inbox is counted, and the interface hears of it just
  // when upsert_peer reports a change, so a device that checks in again and again doesn't cause an
  // event each time.
  if (upsert_peer(ctx.peers, ctx.device.id, *device, caller.ip, ctx.now(), caller.cert_sha256,
                  share_trusted_fp(ctx, device->id)))
    ctx.emit("share:peers", nullptr);
  const std::uint64_t inbox = ctx.ledger.inbox_count(device->id, caller);
  return json_reply(200, Json{{"device", device_json(ctx.device)}, {"inbox", inbox}});
}

// Read by the sender's poll: `status` tells it to wait, stop or start uploading, and `skipped`
// holds the indexes of the items it then passes over.
HttpResponse offer_state_route(ShareContext& ctx, const std::string& id) {
  const auto o = ctx.ledger.offer(id);
  if (!o) return error_reply(404, "no such offer");
  return json_reply(200, Json{{"received", o->received}, {"skipped", o->skipped}, {"status", state_text(o->status)}});
}

// The reply is the same whatever the ledger did, so a sender may cancel an offer that is unknown
// or already over without getting an error.
HttpResponse sender_cancel_route(ShareContext& ctx, const std::string& id, const ShareCaller& caller) {
  ctx.tell(ctx.ledger.sender_cancel(id, caller));
  return json_reply(200, Json{{"ok", true}});
}

// --- uploads ------------------------------------------------------------------------------------------

// Splits "<id>/<index>".
std::optional<std::pair<std::string, std::uint64_t>> offer_and_index(std::string_view rest) {
  // Cuts at the first slash: "ab/3" gives "ab" and 3, while "ab/3/x" fails because "3/x" is no
  // index. An empty id passes here and is left for the ledger to look up.
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto index = parse_item_index(rest.substr(slash + 1));
  if (!index) return std::nullopt;
  return std::pair{std::string(rest.substr(0, slash)), *index};
}

HttpResponse upload_route(HttpRequest& req, ShareContext& ctx, std::string_view rest, const ShareCaller& caller) {
  auto target = offer_and_index(rest);
  if (!target) return error_reply(400, "bad upload");
  const auto& [id, index] = *target;
  // The ledger decides whether the item may be received and, if so, returns a slot that holds it.
  // receive_upload then stores the body, and finish() settles the item; a slot that ends without
  // finish() frees it for another try.
  auto begun = ctx.ledger.begin_upload(id, index, caller);
  if (auto* refused = std::get_if<UploadRefusal>(&begun)) {
    switch (*refused) {
      case UploadRefusal::NoOffer: return error_reply(404, "no such offer");
      case UploadRefusal::NotAccepted: return error_reply(409, "offer not accepted");
      // Answered with 200 because the item needs nothing more: the sender treats 400 and above as
      // a failed send, and would give up the remaining items.
      case UploadRefusal::Handled: return json_reply(200, Json{{"skipped", true}});
      case UploadRefusal::NoItem: return error_reply(404, "no such item");
      case UploadRefusal::Busy: return error_reply(409, "item is being received");
    }
  }
  // A reference into `begun`, which therefore has to live until the upload is finished.
  UploadSlot& slot = std::get<UploadSlot>(begun);
  auto received = receive_upload(req, ctx.temps, ctx.library_roots(), slot.destination(), slot.offered(),
                                 [&](std::uint64_t so_far) {
                                   auto step = slot.progress(so_far);
                                   ctx.tell(step.events);
                                   return step.outcome;
                                 });
  if (!received) return error_reply(400, received.error());  // the slot's end lets the item go
  const bool skipped = *received == Received::Skipped;
  auto finished = slot.finish(skipped);
  ctx.tell(finished.events);
  if (!finished.outcome) return json_reply(200, Json{{"ok", true}});
  return json_reply(200, Json{{"ok", true}, {"skipped", skipped}});
}

// --- pull mode ----------------------------------------------------------------------------------------

HttpResponse inbox_route(ShareContext& ctx, std::string_view query, const ShareCaller& caller) {
  const std::string device = query_device_param(query);
  if (device.empty()) return error_reply(400, "device required");
  {
    std::lock_guard hold(ctx.peers.lock);
    auto it = ctx.peers.entries.find(device);
    // Listing the inbox also counts as a sign of life, but just from the address recorded for that
    // device. The test for a recorded address comes first, so that two missing addresses don't
    // count as a match.
    if (it != ctx.peers.entries.end() && it->second.client_ip && it->second.client_ip == caller.ip)
      it->second.peer.last_seen = ctx.now();
  }
  Json offers = Json::array();
  for (const auto& [id, e] : ctx.ledger.inbox(device, caller)) {
    Json items = Json::array();
    // offer_item_of turns the item into its wire form, which has no field for the file's path or
    // label on this device.
    for (const auto& i : e.items) items.push_back(offer_item_json(offer_item_of(i)));
    offers.push_back(Json{{"done", e.done},
                          {"from", device_json(ctx.device)},
                          {"id", id},
                          {"items", items},
                          {"status", state_text(e.status)}});
  }
  return json_reply(200, Json{{"offers", offers}});
}

HttpResponse inbox_answer_route(HttpRequest& req, ShareContext& ctx, const std::string& id, const ShareCaller& caller) {
  auto body = req.read_body(kSmallBodyLimit);
  if (!body) return error_reply(400, "bad answer");
  auto read = parse_record(*body, kInboxAnswerRecord);
  if (!read) return error_reply(400, "bad answer");
  const std::string device = (*read)["device"], status = (*read)["status"];
  // A status word that isn't known arrives as none, and the ledger decides what that means for the
  // offer.
  auto answered = ctx.ledger.answer_inbox(id, device, caller, offer_state_from(status));
  if (answered.outcome.answer == InboxAnswer::NoOffer) return error_reply(404, "no such offer");
  if (answered.outcome.answer == InboxAnswer::NotAllowed)
    return error_reply(409, "offer is " + std::string(state_text(answered.outcome.state)));
  // The ledger just hands back the staging folder it no longer needs; the files are deleted here,
  // after its call has returned.
  if (answered.outcome.staging) remove_staging(*answered.outcome.staging);
  ctx.tell(answered.events);
  return json_reply(200, Json{{"ok", true}});
}

// Content-Disposition for any name: an ASCII fallback and the UTF-8 name (RFC 6266).
std::string attachment_header(std::string_view name) {
  // Builds the fallback byte by byte. The two UTF-8 bytes of "Ä" give one "_", so "Ä.zip" becomes
  // filename="_.zip", followed by the percent-encoded full name in filename*.
  std::string ascii;
  bool plain = true;
  for (unsigned char c : name) {
    if (c >= 0x80 || c < 0x20 || c == 0x7f) {
      plain = false;
      // One "_" per character: a control character or the first byte of a sequence adds it, and
      // continuation bytes (10xxxxxx) add nothing. Line breaks are replaced here too, so a name
      // can't end the header line.
      if (c < 0x80 || (c & 0xc0) != 0x80) ascii += '_';
      continue;
    }
    // A quote would close the quoted string and a backslash would escape what follows, so both are
    // swapped. They don't clear `plain`, so a name with just these gets no filename*.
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
  const auto pulled = ctx.ledger.pull_item(id, index, device, caller);
  if (!pulled) return error_reply(404, "no such item");
  const SendItem& item = pulled->item;
  const std::uint64_t before = pulled->before;
  auto file = ReadableFile::open(item.path);
  // Opened before the transfer's current item is set, so a missing file gives 410 and leaves the
  // transfer as it was.
  if (!file) return error_reply(410, "file is gone");
  ctx.tell(ctx.ledger.transfer_current(id, item.name));

  HttpResponse r;
  r.headers.push_back({"Content-Type", "application/octet-stream"});
  r.headers.push_back({"Content-Disposition", attachment_header(item.name)});
  // At most the offered size: a file that grew since is cut there, one that shrank ends the answer early.
  HttpFileBody body{std::move(*file).into_descriptor(), 0, item.size};
  // Shared because the callback runs after this function has returned and its captures are const:
  // the pointer lets it move the time forward. Everything else it needs is copied in, except
  // `ctx`, which has to outlive the response.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>(system_clock().steady());
  body.progress = [&ctx, id = id, index = index, before, size = item.size, last](std::uint64_t sent) {
    if (ctx.ledger.cancel_asked(id)) return false;
    const auto now = system_clock().steady();
    if (sent == size) {
      // The whole item: the transfer counts the distinct items fetched, so a second fetch adds nothing.
      *last = now;
      // With 1000 bytes before and a size of 500, this reports 1500 as soon as `sent` reaches 500,
      // however recent the last event. A file that shrank never reaches its size, so it isn't
      // counted as fetched.
      ctx.tell(ctx.ledger.pulled_whole(id, index, before + sent));
    } else if (now - *last >= kPullProgressEvery) {
      *last = now;
      ctx.tell(ctx.ledger.transfer_progress(id, before + sent));
    }
    return true;
  };
  r.body = std::move(body);
  return r;
}

}  // namespace

bool share_loopback(std::string_view ip) { return ip.starts_with("127.") || ip == "::1"; }

// TLS connections arrive from loopback through the relay, so the table is asked by address and
// port for the real peer and its certificate. A loopback connection not listed there keeps its own
// address, and a caller from elsewhere gets no certificate, since the relay is the one source of
// it.
ShareCaller share_caller(const HttpRequest& req, const RelayPeers& relayed) {
  ShareCaller caller;
  const auto& ip = req.peer_ip();
  if (!ip) return caller;
  caller.ip = ip;
  if (!share_loopback(*ip)) return caller;
  if (auto port = req.peer_port())
    if (auto peer = relayed.find(*ip, *port)) {
      caller.ip = peer->ip;
      caller.cert_sha256 = peer->cert_sha256;
    }
  return caller;
}

// The first `device` wins and nothing is decoded: "a=1&device=x%20y&device=z" gives "x%20y".
// "device=" gives "", which callers can't tell from a missing one.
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
    // Tests before multiplying. At n = 1844674407370955161 a next digit of 5 gives exactly 2^64-1
    // and passes; with 6 the bound drops to 1844674407370955160 and the index is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// Exact paths are tried first, then prefixes. A wrong method gets 405 under "/share/offer/" and
// 404 elsewhere.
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
  // Leaves paths of 12 characters or more: "/share/pull/" has 12 and is the shortest prefix
  // matched below.
  if (path.size() < 13 && path.size() != 12) return error_reply(404, "not found");
  if (path.starts_with("/share/offer/")) {
    const std::string_view rest = path.substr(13);
    // The length test keeps the suffix from borrowing the prefix's slash. In "/share/offer/cancel"
    // the rest is "cancel", 6 characters, so it is read as an offer id; "x/cancel" has 8 and
    // leaves the id "x".
    if (path.ends_with("/cancel") && rest.size() >= 7) {
      if (method != "POST") return error_reply(405, "method not allowed");
      return sender_cancel_route(ctx, std::string(rest.substr(0, rest.size() - 7)), caller);
    }
    if (path.ends_with("/reveal") && rest.size() >= 7) {
      if (method != "POST") return error_reply(405, "method not allowed");
      return reveal_route(req, ctx, std::string(rest.substr(0, rest.size() - 7)), caller);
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
