/*
 * Keeps offers received, offers waiting for devices that pull, and transfers this device sends, in
 * three tables under one lock. The public methods lock, change or copy records, and return any
 * events they caused as JSON snapshots, for the caller to emit once the lock is free. Methods
 * ending in _locked expect the lock to be held. A received offer goes from file_offer through
 * accept to begin_upload, whose UploadSlot reserves one item until finish or its destructor. An
 * outbox entry and its transfer share one id, so an answer to the first also moves the second.
 */
#include "share/ledger.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "net/address_group.hpp"
#include "share/pairing.hpp"

namespace pln {

namespace {

bool listed(const std::vector<std::uint64_t>& list, std::uint64_t i) {
  return std::find(list.begin(), list.end(), i) != list.end();
}

// Whether the caller may act on an offer that came from `ip` and proved `fp`: the same address, and over
// TLS with the same certificate when the offer proved one.
bool same_sender(const ShareCaller& caller, const IncomingOffer& offer) {
  // Two absent addresses would compare equal, so a caller without one is refused first.
  if (!caller.ip || caller.ip != offer.client_ip) return false;
  return !offer.from.fp || caller.cert_sha256 == offer.from.fp;
}

// A pinned fingerprint decides alone, and the address is then ignored. Without one, both addresses
// must be known and equal, so an entry with neither matches nobody.
bool outbox_caller(const OutboxEntry& e, std::string_view device, const ShareCaller& caller) {
  if (e.target_id != device) return false;
  if (e.target_fp) return caller.cert_sha256 == e.target_fp;
  return e.target_ip && caller.ip && e.target_ip == caller.ip;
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

ShareEvent incoming_event(const IncomingOffer& o) { return {"share:incoming", incoming_offer_json(o)}; }

// Hands out copies, which stay valid after the lock is released. Records with the same creation
// time keep the map's order, that of their ids.
template <class Record>
std::vector<Record> newest_first(const std::map<std::string, Record>& table) {
  std::vector<Record> copies;
  for (const auto& [id, r] : table) copies.push_back(r);
  std::stable_sort(copies.begin(), copies.end(),
                   [](const Record& a, const Record& b) { return a.created > b.created; });
  return copies;
}

template <class Record>
std::optional<Record> copy_of(const std::map<std::string, Record>& table, const std::string& id) {
  auto it = table.find(id);
  return it == table.end() ? std::nullopt : std::optional<Record>(it->second);
}

void append(ShareEvents& to, ShareEvents more) {
  for (auto& e : more) to.push_back(std::move(e));
}

}  // namespace

// --- offers received ---

ShareEvents ShareLedger::expire_locked(std::uint64_t now) {
  ShareEvents events;
  // The test now > created is there because the times are unsigned: after the clock is set back,
  // now - created would wrap to a huge age and cancel a fresh offer.
  for (auto& [id, o] : incoming_)
    if (o.status == OfferState::Pending && now > o.created && now - o.created >= kPendingSeconds) {
      o.status = OfferState::Cancelled;
      events.push_back(incoming_event(o));
    }
  return events;
}

ShareEvents ShareLedger::expire(std::uint64_t now) {
  std::lock_guard hold(lock_);
  return expire_locked(now);
}

// Drops finished offers from the oldest on until both limits hold, the number and the footprint.
// With keep 2 and four small finished offers, i = 0 and i = 1 are erased, and the loop stops at i
// = 2, where 4 - 2 is no longer above 2.
void ShareLedger::keep_finished_locked(std::size_t keep) {
  std::vector<std::pair<std::uint64_t, std::string>> finished;
  std::size_t bytes = 0;
  for (const auto& [id, o] : incoming_)
    if (!in_progress(o.status)) {
      finished.emplace_back(o.created, id);
      bytes += o.footprint;
    }
  if (finished.size() <= keep && bytes <= kFinishedBytes) return;
  std::sort(finished.begin(), finished.end());
  for (std::size_t i = 0; i < finished.size() && (finished.size() - i > keep || bytes > kFinishedBytes); ++i) {
    auto it = incoming_.find(finished[i].second);
    bytes -= it->second.footprint;
    incoming_.erase(it);
  }
}

// Files a new offer, or refuses it with false. Events can come back in both cases, since other
// offers may have expired or lapsed even when the newcomer is turned away.
Change<bool> ShareLedger::file_offer(IncomingOffer offer, std::uint64_t now) {
  std::lock_guard hold(lock_);
  Change<bool> out{false, expire_locked(now)};
  // Strangers' offers count against the table and their address; a trusted device's against its own share.
  std::size_t pending = 0, bytes = 0, mine = 0, my_bytes = 0;
  using Held = std::map<std::string, std::vector<IncomingOffer*>>;
  const std::string own_network = address_group(offer.client_ip.value_or(""));
  Held by_network, by_address;  // the addresses of the newcomer's own network
  for (auto& [id, o] : incoming_) {
    if (o.status != OfferState::Pending) continue;
    if (!o.trusted) {
      ++pending;
      bytes += o.footprint;
      const std::string network = address_group(o.client_ip.value_or(""));
      by_network[network].push_back(&o);
      if (network == own_network) by_address[o.client_ip.value_or("")].push_back(&o);
    }
    const bool same =
        offer.trusted ? o.trusted && o.from.id == offer.from.id : !o.trusted && o.client_ip == offer.client_ip;
    if (same) {
      ++mine;
      my_bytes += o.footprint;
    }
  }
  // This limit holds for trusted and unknown senders alike. It comes before the loop below, so a
  // sender over its own limit makes no other offer lapse.
  if (mine >= kPendingPerAddress || my_bytes + offer.footprint > kPendingBytesPerAddress) return out;
  // A full table lets a stranger in by lapsing the oldest offer of the network holding the most, while that
  // holds more than the newcomer's (one host may hold many addresses), else of the address of its own network
  // holding the most: a few senders can't keep everyone else out until their offers lapse.
  auto victim = [](Held& held, std::size_t own) -> std::optional<std::pair<Held::iterator, std::size_t>> {
    auto most = std::max_element(held.begin(), held.end(),
                                 [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    if (most == held.end() || most->second.size() <= own + 1) return std::nullopt;
    auto oldest =
        std::min_element(most->second.begin(), most->second.end(),
                         [](const IncomingOffer* a, const IncomingOffer* b) { return a->created < b->created; });
    return std::pair{most, static_cast<std::size_t>(oldest - most->second.begin())};
  };
  // Each pass lapses one offer or returns, so the loop ends. The picked group is larger than the
  // newcomer's own, so its own offers aren't lapsed and mine stays right.
  while (!offer.trusted && (pending >= kPendingLimit || bytes + offer.footprint > kPendingBytes)) {
    auto picked = victim(by_network, by_network[own_network].size());
    if (!picked) picked = victim(by_address, mine);
    if (!picked) return out;
    IncomingOffer* lapsed = picked->first->second[picked->second];
    lapsed->status = OfferState::Cancelled;
    out.events.push_back(incoming_event(*lapsed));
    --pending;
    bytes -= lapsed->footprint;
    // The pointer leaves both groupings, or a later pass could pick an offer already cancelled.
    for (Held* held : {&by_network, &by_address})
      for (auto& [key, list] : *held) std::erase(list, lapsed);
  }
  // Runs after the loop, since the groupings hold pointers into incoming_ that an erase could
  // leave dangling. One place is kept free for this offer when it finishes.
  keep_finished_locked(kFinishedKept - 1);
  out.events.push_back({"share:offer", incoming_offer_json(offer)});
  const std::string id = offer.id;
  incoming_[id] = std::move(offer);
  out.outcome = true;
  return out;
}

// Shared by accept and decline: a null place means decline. Overdue offers expire first, so a late
// answer finds its offer cancelled and gets kOfferAnswered instead of reviving it.
Change<Result<Json>> ShareLedger::answer_locked(const std::string& id, std::uint64_t now, const PlaceOffer* place) {
  Change<Result<Json>> out{Json(), expire_locked(now)};
  auto it = incoming_.find(id);
  if (it == incoming_.end()) {
    out.outcome = fail(kOfferGone);
    return out;
  }
  auto& o = it->second;
  if (o.status != OfferState::Pending) {
    out.outcome = fail(kOfferAnswered);
    return out;
  }
  // place runs while the lock is held, so the offer can't change between the pending check and its
  // new status.
  if (place) {
    // A refused acceptance writes nothing; the offer stays pending for another answer.
    auto places = (*place)(o);
    if (!places) {
      out.outcome = std::unexpected(std::move(places.error()));
      return out;
    }
    o.destinations = std::move(places->destinations);
    o.skipped = std::move(places->skipped);
    o.folders = std::move(places->folders);
    // With 3 items and 3 skipped, nothing is left to upload and no finish call would close the
    // offer, so it is Done at once.
    o.status = o.skipped.size() == o.items.size() ? OfferState::Done : OfferState::Accepted;
  } else {
    o.status = OfferState::Declined;
  }
  out.outcome = incoming_offer_json(o);
  out.events.push_back({"share:incoming", *out.outcome});
  return out;
}

Change<Result<Json>> ShareLedger::accept(const std::string& id, std::uint64_t now, const PlaceOffer& place) {
  std::lock_guard hold(lock_);
  return answer_locked(id, now, &place);
}

Change<Result<Json>> ShareLedger::decline(const std::string& id, std::uint64_t now) {
  std::lock_guard hold(lock_);
  return answer_locked(id, now, nullptr);
}

ShareEvents ShareLedger::sender_cancel(const std::string& id, const ShareCaller& caller) {
  std::lock_guard hold(lock_);
  auto it = incoming_.find(id);
  if (it == incoming_.end() || !same_sender(caller, it->second) || !in_progress(it->second.status)) return {};
  it->second.status = OfferState::Cancelled;
  return {incoming_event(it->second)};
}

// Checks the nonce against the commitment and the fingerprint the offer proved, then makes the
// pair code from both devices' fingerprints and nonces. An unknown id or another caller leaves the
// outcome at its default.
Change<RevealChange> ShareLedger::reveal(const std::string& id, const ShareCaller& caller, std::string_view nonce,
                                         std::string_view own_fp) {
  std::lock_guard hold(lock_);
  Change<RevealChange> out;
  auto it = incoming_.find(id);
  if (it == incoming_.end() || !same_sender(caller, it->second)) return out;
  auto& o = it->second;
  // A code that is already set means the commitment was opened before; a second reveal doesn't
  // change it.
  if (o.their_commit.empty() || o.code || !o.from.fp || !in_progress(o.status)) {
    out.outcome.answer = RevealAnswer::NothingToOpen;
    return out;
  }
  if (!opens_commit(o.their_commit, nonce, *o.from.fp)) {
    o.status = OfferState::Cancelled;
    o.error = "The pair code with " + (o.from.name.empty() ? std::string("that device") : o.from.name) +
              " didn't check out, so nothing was received: another device may be in between.";
    out.outcome.answer = RevealAnswer::Mismatch;
    out.events.push_back(incoming_event(o));
    return out;
  }
  o.code = pair_code(*o.from.fp, own_fp, nonce, o.own_nonce);
  out.outcome = {RevealAnswer::Opened, o.own_nonce};
  out.events.push_back(incoming_event(o));
  return out;
}

// Reserves an item for one upload. The reservation is noted twice: by index in the offer, and by
// destination across all offers.
std::variant<UploadSlot, UploadRefusal> ShareLedger::begin_upload(const std::string& id, std::uint64_t index,
                                                                  const ShareCaller& caller) {
  std::lock_guard hold(lock_);
  auto it = incoming_.find(id);
  if (it == incoming_.end() || !same_sender(caller, it->second)) return UploadRefusal::NoOffer;
  auto& o = it->second;
  if (o.status != OfferState::Accepted) return UploadRefusal::NotAccepted;
  // Tested before the destination, so a skipped item is reported as Handled even if it has no
  // place to go.
  if (listed(o.received, index) || listed(o.skipped, index)) return UploadRefusal::Handled;
  if (index >= o.destinations.size() || !o.destinations[index]) return UploadRefusal::NoItem;
  const std::filesystem::path destination = *o.destinations[index];
  // One upload into a destination at a time, whichever offer it comes from: the same volume offered
  // twice, or two names that clean to one.
  if (listed(o.receiving, index) || receiving_into_.contains(destination)) return UploadRefusal::Busy;
  o.receiving.push_back(index);
  receiving_into_.insert(destination);
  return UploadSlot(*this, id, index, destination, o.items[index].size);
}

UploadSlot::UploadSlot(ShareLedger& ledger, std::string id, std::uint64_t index, std::filesystem::path destination,
                       std::uint64_t offered)
    : ledger_(&ledger), id_(std::move(id)), index_(index), destination_(std::move(destination)), offered_(offered) {}

// Taking the ledger pointer leaves the source inert, so the reservation is released once.
// begin_upload relies on this: it moves a temporary slot into its answer while holding the lock
// that the temporary's destructor would otherwise take.
UploadSlot::UploadSlot(UploadSlot&& other) noexcept
    : ledger_(std::exchange(other.ledger_, nullptr)),
      id_(std::move(other.id_)),
      index_(other.index_),
      destination_(std::move(other.destination_)),
      offered_(other.offered_) {}

// An upload that ends without finish, by an error or an early return, frees its item and
// destination here, so the item can be tried again. The ledger must outlive the slot.
UploadSlot::~UploadSlot() {
  if (!ledger_) return;
  std::lock_guard hold(ledger_->lock_);
  release_locked();
}

void UploadSlot::release_locked() {
  ledger_->receiving_into_.erase(destination_);
  if (auto it = ledger_->incoming_.find(id_); it != ledger_->incoming_.end()) std::erase(it->second.receiving, index_);
}

// No text in the outcome means go on; otherwise the text is why the upload must stop. so_far
// counts this item alone, and the received ones are added: after an item of 100 bytes, 20 bytes of
// the next give 120. Not to be called after finish, which clears ledger_.
Change<std::optional<std::string>> UploadSlot::progress(std::uint64_t so_far) {
  std::lock_guard hold(ledger_->lock_);
  auto it = ledger_->incoming_.find(id_);
  if (it == ledger_->incoming_.end()) return {"offer gone", {}};
  if (it->second.status != OfferState::Accepted) return {"cancelled", {}};
  it->second.bytes = so_far + received_bytes(it->second);
  return {std::nullopt, {incoming_event(it->second)}};
}

// Ends the reservation for good. ledger_ is cleared first so that the destructor does nothing
// afterwards; it could otherwise free a destination that another upload has since taken.
Change<bool> UploadSlot::finish(bool skipped) {
  ShareLedger& ledger = *std::exchange(ledger_, nullptr);
  std::lock_guard hold(ledger.lock_);
  ledger.receiving_into_.erase(destination_);
  auto it = ledger.incoming_.find(id_);
  if (it == ledger.incoming_.end()) return {false, {}};
  auto& o = it->second;
  std::erase(o.receiving, index_);
  (skipped ? o.skipped : o.received).push_back(index_);
  o.bytes = received_bytes(o);
  // Skipped items count towards the end: of 3 items, 2 received and 1 skipped make the offer Done.
  if (o.received.size() + o.skipped.size() >= o.items.size()) o.status = OfferState::Done;
  Change<bool> out{true, {incoming_event(o)}};
  if (o.status == OfferState::Done) out.events.push_back({"share:received", received_summary(o)});
  return out;
}

// --- the outbox for pull devices ---

void ShareLedger::file_outbox(const std::string& id, OutboxEntry entry) {
  std::lock_guard hold(lock_);
  outbox_[id] = std::move(entry);
}

std::uint64_t ShareLedger::inbox_count(std::string_view device, const ShareCaller& caller) {
  std::lock_guard hold(lock_);
  std::uint64_t n = 0;
  for (const auto& [id, e] : outbox_)
    if (outbox_caller(e, device, caller) && e.status == OfferState::Pending) ++n;
  return n;
}

std::vector<std::pair<std::string, OutboxEntry>> ShareLedger::inbox(std::string_view device,
                                                                    const ShareCaller& caller) {
  std::lock_guard hold(lock_);
  std::vector<std::pair<std::string, OutboxEntry>> out;
  for (const auto& [id, e] : outbox_)
    if (outbox_caller(e, device, caller) && in_progress(e.status)) out.emplace_back(id, e);
  return out;
}

// Moves an entry from Pending to Accepted or Declined, or from Accepted to Declined or Done, and
// nowhere else: Pending to Done is refused, as is accepting twice. An absent state equals none of
// these, so it is refused before it is read.
Change<ShareLedger::InboxChange> ShareLedger::answer_inbox(const std::string& id, std::string_view device,
                                                           const ShareCaller& caller, std::optional<OfferState> to) {
  std::lock_guard hold(lock_);
  Change<InboxChange> out;
  auto it = outbox_.find(id);
  if (it == outbox_.end() || !outbox_caller(it->second, device, caller)) {
    out.outcome.answer = InboxAnswer::NoOffer;
    return out;
  }
  auto& e = it->second;
  const bool allowed =
      (e.status == OfferState::Pending && (to == OfferState::Accepted || to == OfferState::Declined)) ||
      (e.status == OfferState::Accepted && (to == OfferState::Declined || to == OfferState::Done));
  out.outcome.state = e.status;
  if (!allowed) {
    out.outcome.answer = InboxAnswer::NotAllowed;
    return out;
  }
  e.status = *to;
  // A mere move would leave the optional holding a moved-from string; exchange clears it, so the
  // staging is handed out once. An accepted entry keeps it, as its items can still be pulled.
  if (to != OfferState::Accepted) out.outcome.staging = std::exchange(e.staging, std::nullopt);
  const TransferState sent = to == OfferState::Accepted   ? TransferState::Sending
                             : to == OfferState::Declined ? TransferState::Declined
                                                          : TransferState::Done;
  out.events = change_transfer_locked(id, [&](Transfer& t) { t.status = sent; });
  return out;
}

// Gives an item only while its entry is accepted. before is the size of the items ahead of it:
// with sizes 10, 20 and 30, index 2 gets 30.
std::optional<PullItem> ShareLedger::pull_item(const std::string& id, std::uint64_t index, std::string_view device,
                                               const ShareCaller& caller) {
  std::lock_guard hold(lock_);
  auto it = outbox_.find(id);
  if (it == outbox_.end() || !outbox_caller(it->second, device, caller) || it->second.status != OfferState::Accepted ||
      index >= it->second.items.size())
    return std::nullopt;
  PullItem out{it->second.items[index], 0};
  for (std::uint64_t i = 0; i < index; ++i) out.before += it->second.items[i].size;
  return out;
}

// An index is recorded once, so pulling items 0, 0 and 1 gives a done of 2. If the outbox entry is
// gone, the transfer still gets its bytes and keeps its old count.
ShareEvents ShareLedger::pulled_whole(const std::string& id, std::uint64_t index, std::uint64_t bytes) {
  std::lock_guard hold(lock_);
  std::optional<std::uint64_t> done;
  if (auto it = outbox_.find(id); it != outbox_.end()) {
    if (!listed(it->second.done, index)) it->second.done.push_back(index);
    done = it->second.done.size();
  }
  return change_transfer_locked(id, [&](Transfer& t) {
    t.bytes = bytes;
    if (done) t.done = *done;
  });
}

std::vector<std::string> ShareLedger::take_stagings() {
  std::lock_guard hold(lock_);
  std::vector<std::string> out;
  for (auto& [id, e] : outbox_)
    if (auto staging = std::exchange(e.staging, std::nullopt)) out.push_back(std::move(*staging));
  return out;
}

// --- transfers this device sends ---

ShareEvents ShareLedger::change_transfer_locked(const std::string& id, const std::function<void(Transfer&)>& change) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return {};
  change(it->second);
  return {{"share:transfer", transfer_json(it->second)}};
}

ShareEvents ShareLedger::add_transfer(Transfer transfer) {
  std::lock_guard hold(lock_);
  ShareEvents events{{"share:transfer", transfer_json(transfer)}};
  const std::string id = transfer.id;
  transfers_[id] = std::move(transfer);
  return events;
}

// Replaces the list and the total instead of adding to them, so preparing a transfer twice gives
// the same sums.
ShareEvents ShareLedger::transfer_prepared(const std::string& id, const std::vector<SendItem>& items) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) {
    t.items.clear();
    t.total = 0;
    for (const auto& i : items) {
      t.items.push_back(offer_item_of(i));
      t.total += i.size;
    }
    t.count = items.size();
  });
}

ShareEvents ShareLedger::transfer_state(const std::string& id, TransferState state) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) {
    t.status = state;
    // A transfer that ends through transfer_failed keeps its current item, unlike these.
    if (state == TransferState::Done || state == TransferState::Declined || state == TransferState::Cancelled)
      t.current.clear();
  });
}

ShareEvents ShareLedger::transfer_failed(const std::string& id, const std::string& sentence) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) {
    t.status = TransferState::Failed;
    t.error = sentence;
  });
}

ShareEvents ShareLedger::transfer_current(const std::string& id, const std::string& item) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) { t.current = item; });
}

ShareEvents ShareLedger::transfer_code(const std::string& id, const std::string& code) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) { t.code = code; });
}

ShareEvents ShareLedger::transfer_progress(const std::string& id, std::uint64_t bytes) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) { t.bytes = bytes; });
}

// bytes replaces the old value and is not added to it; only done is counted up.
ShareEvents ShareLedger::transfer_item_done(const std::string& id, std::uint64_t bytes) {
  std::lock_guard hold(lock_);
  return change_transfer_locked(id, [&](Transfer& t) {
    t.bytes = bytes;
    ++t.done;
  });
}

bool ShareLedger::cancel_asked(const std::string& id) {
  std::lock_guard hold(lock_);
  return cancelled_.contains(id);
}

// --- the user ---

Change<std::optional<std::string>> ShareLedger::cancel(const std::string& id) {
  std::lock_guard hold(lock_);
  Change<std::optional<std::string>> out;
  // The id is marked even when no table holds it. A transfer without an outbox entry isn't set to
  // Cancelled here; only the mark, read by cancel_asked, shows the request.
  cancelled_.insert(id);
  if (auto it = outbox_.find(id); it != outbox_.end()) {
    it->second.status = OfferState::Cancelled;
    out.outcome = std::exchange(it->second.staging, std::nullopt);
    append(out.events, change_transfer_locked(id, [](Transfer& t) { t.status = TransferState::Cancelled; }));
  }
  if (auto it = incoming_.find(id); it != incoming_.end() && in_progress(it->second.status)) {
    it->second.status = OfferState::Cancelled;
    out.events.push_back(incoming_event(it->second));
  }
  return out;
}

// An upload may still be running for a cancelled offer removed here: its slot then gets the text
// offer gone from progress, or false from finish.
void ShareLedger::clear_finished() {
  auto finished = [](const auto& kv) { return !in_progress(kv.second.status); };
  std::lock_guard hold(lock_);
  std::erase_if(transfers_, finished);
  std::erase_if(incoming_, finished);
  std::erase_if(outbox_, finished);
}

// Expires first, so the list doesn't show an overdue offer as pending.
Change<std::vector<IncomingOffer>> ShareLedger::offers_newest_first(std::uint64_t now) {
  std::lock_guard hold(lock_);
  ShareEvents events = expire_locked(now);
  return {newest_first(incoming_), std::move(events)};
}

std::vector<Transfer> ShareLedger::transfers_newest_first() {
  std::lock_guard hold(lock_);
  return newest_first(transfers_);
}

std::optional<IncomingOffer> ShareLedger::offer(const std::string& id) {
  std::lock_guard hold(lock_);
  return copy_of(incoming_, id);
}

std::optional<Transfer> ShareLedger::transfer(const std::string& id) {
  std::lock_guard hold(lock_);
  return copy_of(transfers_, id);
}

std::optional<OutboxEntry> ShareLedger::outbox_entry(const std::string& id) {
  std::lock_guard hold(lock_);
  return copy_of(outbox_, id);
}

}  // namespace pln
