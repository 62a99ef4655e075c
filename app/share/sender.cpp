/*
 * Sends volumes and chapters to another device. share_send checks the peer and the items, records
 * a transfer and returns its id at once; a spawned task then prepares the files. For a pull peer
 * the task files an outbox entry and leaves the fetching to that device. For the others send_offer
 * makes the offer, settles the pair code, polls until it is accepted and uploads the items in
 * order. Both report through `ctx.ledger` under the transfer's id, pass the events on to
 * `ctx.tell`, and learn of a cancel from the ledger's mark.
 */
#include "share/sender.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "core/log.hpp"
#include "core/record_fields.hpp"
#include "platform/durable_file.hpp"
#include "platform/read_file.hpp"
#include "share/context.hpp"
#include "share/identity.hpp"
#include "share/offers.hpp"
#include "share/pairing.hpp"
#include "share/sending.hpp"

namespace pln {

namespace {

constexpr auto kPoll = std::chrono::seconds(1);
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// 1 MiB, set on every request made here, so a peer can't make this device hold an endless reply.
constexpr std::uint64_t kReplyLimit = 1 << 20;

std::shared_ptr<spdlog::logger> share_log() { return logger("app_lib::share"); }

// One peer's base address and how it is reached.
struct Connection {
  // Ends in "/share" without a slash; the paths passed to request() bring their own.
  std::string base;
  // None for a peer reached over plain HTTP.
  std::optional<PinnedTls> pinned;
};

// The pin is copied into every request, so cancels, polls and uploads are held to the same
// certificate as the offer.
FetchRequest request(const Connection& c, std::string method, const std::string& path) {
  FetchRequest r;
  r.method = std::move(method);
  r.url = c.base + path;
  r.connect = std::chrono::seconds(5);
  r.total = std::chrono::milliseconds(0);
  r.max_bytes = kReplyLimit;
  r.pinned = c.pinned;
  return r;
}

// One send's requests, one at a time over one kept connection.
struct PeerLink {
  Connection c;
  HttpSession session;
  HttpResult<FetchResponse> fetch(const FetchRequest& r) { return http_fetch(r, nullptr, session.transport()); }
  // The result is dropped on purpose: the send is already ending for another reason, and a peer
  // that can't be told doesn't change that.
  void cancel(const std::string& offer) { (void)fetch(request(c, "POST", "/offer/" + offer + "/cancel")); }
};

std::string reason_of(const HttpFailure& f) { return f.detail.empty() ? f.reason : f.detail; }

// A reply body that isn't the JSON expected fails with the client's own words, as a decoding failure.
std::string undecodable(std::string_view why) { return "error decoding response body: " + std::string(why); }

// The upload body: the file in pieces of at most 256 KiB, progress every 250 ms, stopped by a cancel mark.
struct UploadBody {
  // The references and pointers are borrowed, so what they point to has to live until the fetch
  // using this body returns.
  ShareContext& ctx;
  const std::string& id;
  // One of `file` and `folder` is set and the other null; read() and rewind() look at `folder`
  // first.
  std::FILE* file;          // a file sent as it is
  FolderZipReader* folder;  // or a chapter folder's archive, made as it goes
  // Bytes of the items before this one, so progress counts over the whole send and not per item.
  std::uint64_t base;
  std::uint64_t sent = 0;
  std::chrono::steady_clock::time_point last;
  const Clock& clock;

  // Returns the bytes put into the span, 0 at the end of the file, and none to break off, either
  // for a cancel or for a read error.
  std::optional<std::size_t> read(std::span<char> into) {
    if (ctx.ledger.cancel_asked(id)) return std::nullopt;
    into = into.first(std::min<std::size_t>(into.size(), 256 * 1024));
    std::size_t n = 0;
    if (folder) {
      auto got = folder->read(into);
      if (!got) return std::nullopt;
      n = *got;
    } else {
      n = std::fread(into.data(), 1, into.size(), file);
      // Zero bytes alone mean the end of the file; with the error flag set the upload has to stop,
      // or a half-read file would look complete. A read that fails after some bytes still hands
      // those over.
      if (n == 0 && std::ferror(file)) return std::nullopt;
    }
    const std::uint64_t before = sent;
    sent += n;
    // The final empty read reports nothing. With a base of 1000 and a first piece of 262144 bytes,
    // the figure told is 263144, provided 250 ms have passed since the last one.
    if (const auto now = clock.steady(); n > 0 && now - last >= kProgressEvery) {
      last = now;
      ctx.tell(ctx.ledger.transfer_progress(id, base + before + n));
    }
    return n;
  }
  // The kept connection was found closed after the body began: it goes again from the start.
  bool rewind() {
    // Resetting the count matters as much as the file position: otherwise the bytes sent a second
    // time would be added to the first.
    sent = 0;
    if (folder) {
      folder->rewind();
      return true;
    }
    return std::fseek(file, 0, SEEK_SET) == 0;
  }
};

}  // namespace

// Done, Declined and Cancelled are ordinary ends and come back as values; an error carries the
// sentence shown to the user. The final state isn't recorded here: the task in share_send does
// that from the result.
Result<TransferState> send_offer(ShareContext& ctx, const std::string& id, const PeerEntry& peer,
                                 const PreparedSend& prepared, const SendDeps& deps) {
  const std::vector<SendItem>& items = prepared.items;
  const std::string& name = peer.peer.name;
  if (!peer.peer.addr) return fail("That device can't receive directly.");
  Json offered = Json::array();
  for (const auto& i : items) offered.push_back(offer_item_json(offer_item_of(i)));
  Json body{{"from", device_json(ctx.device)}, {"items", offered}};

  // A peer that advertises a usable fingerprint is reached over TLS pinned to it, or not at all: falling
  // back to plain HTTP would hand the send to whoever resets the TLS port.
  PeerLink to;
  // An alias into the link, so what is filled in below also serves to.cancel().
  Connection& c = to.c;
  if (peer.tls) {
    c.base = "https://" + peer.tls->addr + "/share";
    PinnedTls pin{peer.tls->fp, {}, {}};
    // Without an identity the peer is still checked against its pin, but this device proves
    // nothing, and the pair code is left out further down.
    if (ctx.identity) {
      pin.client_cert_der = ctx.identity->cert_der;
      pin.client_key_der = ctx.identity->key_der;
    }
    c.pinned = std::move(pin);
  } else {
    c.base = "http://" + *peer.peer.addr + "/share";
  }
  // The technical reason goes to the log, and the user gets advice that fits any network failure.
  auto unreachable = [&](const std::string& why) -> Result<TransferState> {
    share_log()->warn("Pagelin Share: {} unreachable: {}", name, why);
    return fail("Couldn't reach " + name + ". Check that both devices are on the same Wi\u2011Fi, then try again.");
  };

  // The pair code needs both certificates: this device proves its own over TLS.
  std::optional<PairSecret> ours;
  // The commitment is made over this device's own fingerprint, so it can't be offered on a
  // connection where that certificate isn't shown.
  if (c.pinned && ctx.identity) {
    ours = new_pair_secret(ctx.identity->fingerprint);
    body["commit"] = ours->commit;
  }
  auto offer_request = request(c, "POST", "/offer");
  offer_request.headers.emplace_back("Content-Type", "application/json");
  offer_request.body = body.dump();
  auto reply = to.fetch(offer_request);
  // Over TLS the causes are told apart, as the user has to act differently: a wrong certificate
  // first, then a port that can't be reached or fails the handshake. Anything else falls through
  // to the general message.
  if (!reply && c.pinned) {
    if (reply.error().tls_refused) {
      share_log()->warn("Pagelin Share: {} presented an unexpected certificate: {}", name, reason_of(reply.error()));
      return fail(name +
                  " isn't the device it says it is (its security certificate changed). Turn Share off and on "
                  "there, then try again.");
    }
    if (reply.error().unreached || reply.error().handshake_failed) {
      share_log()->warn("Pagelin Share: {} has no TLS port reachable ({})", name, reason_of(reply.error()));
      return fail(name + " can't be reached securely. Turn Share off and on there, then try again.");
    }
  }
  if (!reply) return unreachable(reason_of(reply.error()));
  if (reply->head.status >= 400) return unreachable("status " + std::to_string(reply->head.status));
  auto parsed = parse_record_text(reply->body);
  if (!parsed) return fail(undecodable(parsed.error()));
  if (!parsed->is_object() || !parsed->contains("id") || !(*parsed)["id"].is_string())
    return fail("The other device couldn't take the offer. Update Pagelin on both devices, then try again.");
  const std::string offer = (*parsed)["id"];
  // Our nonce goes only to a peer bound by its commitment, and its nonce must open it: a peer in between can
  // then neither choose its nonce after seeing ours nor hand on another device's.
  if (ours && parsed->contains("commit")) {
    const Json& theirs = (*parsed)["commit"];
    // Cancels on the peer before failing, so the offer doesn't stay open there after this side has
    // given up.
    auto mismatch = [&]() -> Result<TransferState> {
      to.cancel(offer);
      return fail("The pair code with " + name +
                  " didn't check out, so nothing was sent: another device may be in between. Try again.");
    };
    // Checked before the reveal, since a malformed commitment binds the peer to nothing and our
    // nonce must not go out for it.
    if (!theirs.is_string() || !is_pair_word(theirs.get<std::string>())) return mismatch();
    auto reveal = request(c, "POST", "/offer/" + offer + "/reveal");
    reveal.headers.emplace_back("Content-Type", "application/json");
    reveal.body = Json{{"nonce", ours->nonce}}.dump();
    auto opened = to.fetch(reveal);
    if (!opened) return unreachable(reason_of(opened.error()));
    // A peer that refuses our nonce has stopped the offer: its commitment or ours didn't hold.
    if (opened->head.status != 200) return mismatch();
    auto read = parse_record(opened->body, kPairRevealRecord);
    if (!read) return mismatch();
    const std::string nonce = (*read)["nonce"];
    // `peer.tls` and `ctx.identity` can be used without a test here: `ours` exists just when the
    // connection is pinned and there is an identity.
    if (!opens_commit(theirs.get<std::string>(), nonce, peer.tls->fp)) return mismatch();
    // Arguments go sender first, in the fingerprints and in the nonces alike; the receiver has to
    // keep that order for both screens to show the same code.
    ctx.tell(ctx.ledger.transfer_code(id, pair_code(ctx.identity->fingerprint, peer.tls->fp, ours->nonce, nonce)));
  }
  ctx.tell(ctx.ledger.transfer_state(id, TransferState::Waiting));
  // Taken after the code exchange, so its requests don't use up the time the other user has to
  // accept.
  const auto wait_start = deps.clock->steady();

  std::vector<std::uint64_t> skipped;
  for (;;) {
    // Looked at once per round, so a cancel during the wait takes effect after the current sleep
    // and poll, about a second later.
    if (ctx.ledger.cancel_asked(id)) {
      to.cancel(offer);
      return TransferState::Cancelled;
    }
    deps.clock->sleep_for(kPoll);
    auto state = to.fetch(request(c, "GET", "/offer/" + offer));
    if (!state) return unreachable(reason_of(state.error()));
    auto read = parse_record(state->body, kOfferStateRecord);
    if (!read) return fail(undecodable(read.error()));
    const std::string status = (*read)["status"];
    const auto state_read = offer_state_from(status);
    // A word that isn't known reads as none, which equals none of these states, so it passes every
    // test and ends at the warning after them.
    if (state_read == OfferState::Pending) {
      if (deps.clock->steady() - wait_start > deps.accept_limit) {
        to.cancel(offer);
        return fail(name + " didn't accept in time. Ask them to open Share, then send again.");
      }
      continue;
    }
    if (state_read == OfferState::Declined) return TransferState::Declined;
    if (state_read == OfferState::Cancelled) return TransferState::Cancelled;
    // Done is handled like Accepted: items not listed in `skipped` are still sent, and a receiver
    // that already has one answers 200.
    if (state_read == OfferState::Accepted || state_read == OfferState::Done) {
      skipped = (*read)["skipped"].get<std::vector<std::uint64_t>>();
      break;
    }
    share_log()->warn("Pagelin Share: unexpected offer state {}", status);
    return fail(name +
                " sent an answer this version doesn't understand. Update Pagelin on both devices, then try again.");
  }

  ctx.tell(ctx.ledger.transfer_state(id, TransferState::Sending));
  // A running total, passed on as such. For sizes 100, 50 and 30 with the second skipped, the
  // calls get 100, 150 and 180: skipped items count too, so a finished send reaches its full
  // total.
  std::uint64_t base = 0;
  auto item_done = [&](std::uint64_t bytes) { ctx.tell(ctx.ledger.transfer_item_done(id, bytes)); };
  // The index names the item to the peer, in `skipped` and in the upload path, so the list must
  // keep the order in which it was offered.
  for (std::uint64_t index = 0; index < items.size(); ++index) {
    const SendItem& item = items[index];
    if (std::find(skipped.begin(), skipped.end(), index) != skipped.end()) {
      base += item.size;
      item_done(base);
      continue;
    }
    ctx.tell(ctx.ledger.transfer_current(id, item.name));
    std::optional<FolderZipReader> folder;
    std::FILE* file = nullptr;
    // `folders` may be shorter than `items`, so the length is tested first; an item without a
    // folder there is sent from its file.
    if (index < prepared.folders.size() && prepared.folders[index]) {
      folder.emplace(*prepared.folders[index]);
    } else {
      auto opened = ReadableFile::open(item.path);
      if (!opened) return fail("\u201c" + item.name + "\u201d can't be read.");
      file = std::move(*opened).into_stream();
      if (!file) return fail("\u201c" + item.name + "\u201d can't be read.");
    }
    // Lives on the stack and is captured by reference, which holds because the fetch runs to its
    // end before this round of the loop does.
    UploadBody upload{ctx, id, file, folder ? &*folder : nullptr, base, 0, deps.clock->steady(), *deps.clock};
    auto put = request(c, "PUT", "/upload/" + offer + "/" + std::to_string(index));
    put.body_reader = [&upload](std::span<char> into) { return upload.read(into); };
    put.body_rewind = [&upload] { return upload.rewind(); };
    // The size from the offer is announced as the body's length, for an archive made on the way as
    // well, so the reader has to produce exactly that many bytes.
    put.body_length = item.size;
    auto sent = to.fetch(put);
    // Closed before any of the checks below can return, so no path leaves it open.
    if (file) std::fclose(file);
    // Asked before the result of the fetch: changed pages can break the upload, and the user
    // should then hear about the pages and not about the network.
    if (folder && folder->changed()) {
      to.cancel(offer);
      return fail("The pages of \u201c" + item.name + "\u201d changed while it was being sent. Send it again.");
    }
    // A cancel makes read() break off, which looks like a failed request. Testing the mark first
    // ends the transfer as cancelled and not as failed.
    if (ctx.ledger.cancel_asked(id)) {
      to.cancel(offer);
      return TransferState::Cancelled;
    }
    if (!sent || sent->head.status >= 400) {
      share_log()->warn("Pagelin Share: sending {} failed: {}", item.name,
                        sent ? "status " + std::to_string(sent->head.status) : reason_of(sent.error()));
      return fail("Sending \u201c" + item.name +
                  "\u201d stopped. Check that both devices are still on the same Wi\u2011Fi, then send again.");
    }
    base += item.size;
    item_done(base);
  }
  return TransferState::Done;
}

// Errors returned from here mean no transfer was recorded. Once one is, failures show up in its
// own state and the caller has its id.
Result<std::string> share_send(const std::shared_ptr<ShareContext>& ctx, const std::string& peer_id,
                               std::vector<SendItem> items, SendDeps deps) {
  PeerEntry peer;
  {
    std::lock_guard hold(ctx->peers.lock);
    auto it = ctx->peers.entries.find(peer_id);
    if (it == ctx->peers.entries.end())
      return fail("That device is no longer on this network. Check that Share is on there, then try again.");
    // Copied under the lock, so the task works with the peer as it was now, even if the entry
    // changes or goes away meanwhile.
    peer = it->second;
  }
  // An announcement that broke the pin leaves the peer unusable: the certificate that once answered for
  // its id is the only one a send goes to.
  if (peer.peer.changed)
    return fail(peer.peer.name +
                "'s security certificate changed, so Pagelin won't send to it. If that device was set up again, "
                "turn Share off and on here, then try again.");
  if (items.empty()) return fail("Pick at least one volume or chapter.");
  if (items.size() > kSendItemLimit) return fail("Send at most 2000 items at a time.");
  Transfer t;
  t.id = new_share_id();
  t.peer = peer.peer.id;
  t.peer_name = peer.peer.name;
  t.peer_platform = peer.peer.platform;
  for (const auto& i : items) t.items.push_back(offer_item_of(i));
  t.count = items.size();
  t.created = ctx->now();
  // A pull peer isn't pushed to at all, so a missing TLS address doesn't make its transfer plain.
  t.plain = !peer.peer.pull && !peer.tls;
  const std::string id = t.id;
  ctx->tell(ctx->ledger.add_transfer(std::move(t)));
  // The shared pointer to the context is captured by value and keeps it alive until the task ends;
  // the peer, the items and `deps` are the task's own as well.
  deps.spawn([ctx, id, peer, items = std::move(items), deps] {
    // A pull peer fetches later and by path, so its chapter folders have to be archived to files
    // beforehand. A push can make each archive while sending it.
    auto prepared = prepare_send_items(id, items, peer.peer.pull ? ChapterFolders::Staged : ChapterFolders::Streamed);
    if (!prepared) return ctx->tell(ctx->ledger.transfer_failed(id, prepared.error()));
    ctx->tell(ctx->ledger.transfer_prepared(id, prepared->items));
    if (peer.peer.pull) {
      OutboxEntry entry;
      entry.target_id = peer.peer.id;
      entry.target_ip = peer.client_ip;
      // Looked up when the entry is filed and not taken from the copied peer, so a certificate
      // bound during the preparation counts.
      entry.target_fp = bound_certificate(ctx->peers, peer.peer.id, share_trusted_fp(*ctx, peer.peer.id));
      entry.items = prepared->items;
      if (prepared->staging) entry.staging = prepared->staging->string();
      // Filed before the state changes, so a transfer shown as waiting already has its entry for
      // the peer to find.
      ctx->ledger.file_outbox(id, std::move(entry));
      return ctx->tell(ctx->ledger.transfer_state(id, TransferState::Waiting));
    }
    // A push makes its chapter folders' archives as it sends them: nothing was staged to remove.
    auto end = send_offer(*ctx, id, peer, *prepared, deps);
    ctx->tell(end ? ctx->ledger.transfer_state(id, *end) : ctx->ledger.transfer_failed(id, end.error()));
  });
  return id;
}

}  // namespace pln
