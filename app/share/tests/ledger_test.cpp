// The ledger's transitions: each state of an offer, a pull device's outbox entry and a transfer, met by each
// event, and the state and events that come of it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "share/ledger.hpp"

namespace pln {
namespace {

// A caller is an address and, when one was proved, a certificate fingerprint. These two have no
// certificate and differ in address alone, so whatever they are answered differently comes from
// the address.
const ShareCaller kSenderAt{"192.168.1.20", std::nullopt};
const ShareCaller kStranger{"192.168.1.99", std::nullopt};
// Times are handed to the ledger as plain numbers, so the tests can reach a deadline without
// waiting.
constexpr std::uint64_t kFiled = 1000;

// Order and repeats are kept, so a comparison pins how many events came and in which sequence.
std::vector<std::string_view> names_of(const ShareEvents& events) {
  std::vector<std::string_view> out;
  for (const auto& e : events) out.push_back(e.name);
  return out;
}

// The single item is 3 bytes long and the total agrees, so a progress of 3 is a whole upload. The
// footprint is computed from the offer and therefore comes last.
IncomingOffer one_item_offer() {
  IncomingOffer o;
  o.id = "in1";
  o.from = ShareDevice{"fedcba9876543210", "Study PC", "linux", "0.11.0", std::nullopt, std::nullopt};
  o.items = {OfferItem{"S", "volume", "v.cbz", 3, std::nullopt}};
  o.total = 3;
  o.created = kFiled;
  o.client_ip = kSenderAt.ip;
  o.footprint = offer_footprint(o);
  return o;
}

// Stands in for the code that picks places on disk. Every offer gets the same destination, which
// lets two offers compete for one file. With there_already, item 0 is listed as skipped, so
// nothing is left to upload.
PlaceOffer places(bool there_already) {
  return [there_already](const IncomingOffer&) -> Result<OfferPlaces> {
    OfferPlaces p;
    p.destinations = {"/library/S/volumes cbz/v.cbz"};
    if (there_already) p.skipped = {0};
    p.folders = {"/library/S/volumes cbz"};
    return p;
  };
}

// A ledger holding the offer in `state`, reached the way a running Share reaches it.
void offer_in(ShareLedger& ledger, OfferState state) {
  // An ASSERT in a helper leaves only the helper, so a failed setup is reported while the calling
  // test goes on.
  ASSERT_TRUE(ledger.file_offer(one_item_offer(), kFiled).outcome);
  switch (state) {
    case OfferState::Pending: break;
    case OfferState::Accepted: ASSERT_TRUE(ledger.accept("in1", kFiled, places(false)).outcome); break;
    // The only item is skipped, so accepting takes the offer straight to Done with no upload.
    case OfferState::Done: ASSERT_TRUE(ledger.accept("in1", kFiled, places(true)).outcome); break;
    case OfferState::Declined: ASSERT_TRUE(ledger.decline("in1", kFiled).outcome); break;
    case OfferState::Cancelled: ledger.cancel("in1"); break;
  }
}

// Failure messages print the event as its number, counted from 0: "× 3" is StrangerCancels.
enum class OfferEvent { Accept, Decline, SenderCancels, StrangerCancels, UserCancels, Expires, Upload };

// The event applied: its events, and what it answered ("" when it went through).
std::pair<ShareEvents, std::string> apply(ShareLedger& ledger, OfferEvent event) {
  // Accept and decline answer with a result; only its error text is kept, as the table compares
  // nothing else of it.
  auto answered = [](Change<Result<Json>> c) {
    return std::pair{std::move(c.events), c.outcome ? std::string() : c.outcome.error()};
  };
  switch (event) {
    case OfferEvent::Accept: return answered(ledger.accept("in1", kFiled + 1, places(false)));
    case OfferEvent::Decline: return answered(ledger.decline("in1", kFiled + 1));
    case OfferEvent::SenderCancels: return {ledger.sender_cancel("in1", kSenderAt), ""};
    case OfferEvent::StrangerCancels: return {ledger.sender_cancel("in1", kStranger), ""};
    case OfferEvent::UserCancels: return {ledger.cancel("in1").events, ""};
    // This is exactly kPendingSeconds after filing, and the table expects a pending offer to be
    // cancelled by it: the deadline itself already counts as expired.
    case OfferEvent::Expires: return {ledger.expire(kFiled + kPendingSeconds), ""};
    case OfferEvent::Upload: {
      auto begun = ledger.begin_upload("in1", 0, kSenderAt);
      if (auto* refused = std::get_if<UploadRefusal>(&begun))
        return {{}, *refused == UploadRefusal::NotAccepted ? "not accepted" : "refused"};
      // The slot lives inside begun and is only referred to here, so begun has to last until
      // finish. All 3 bytes are reported first, then finish(false) ends the item as received and
      // not as skipped.
      auto& slot = std::get<UploadSlot>(begun);
      ShareEvents events = slot.progress(3).events;
      for (auto& e : slot.finish(false).events) events.push_back(std::move(e));
      return {events, ""};
    }
  }
  // Each event returns above; this is for a value outside the enum.
  return {};
}

// Only Pending and Accepted can be left. Accept and decline work from Pending alone and are
// otherwise refused with kOfferAnswered, expiry touches Pending alone, and an upload needs
// Accepted. An event that changes nothing must also tell nothing, which is why those rows list no
// events.
TEST(ShareLedger, OfferTransitions) {
  using enum OfferState;
  using enum OfferEvent;
  using Names = std::vector<std::string_view>;
  const Names incoming{"share:incoming"};
  const struct {
    OfferState from;
    OfferEvent event;
    OfferState to;
    Names events;
    std::string answer;
  } cases[] = {
      {Pending, Accept, Accepted, incoming, ""},
      {Pending, Decline, Declined, incoming, ""},
      {Pending, SenderCancels, Cancelled, incoming, ""},
      {Pending, StrangerCancels, Pending, {}, ""},
      {Pending, UserCancels, Cancelled, incoming, ""},
      {Pending, Expires, Cancelled, incoming, ""},
      {Pending, Upload, Pending, {}, "not accepted"},
      {Accepted, Accept, Accepted, {}, kOfferAnswered},
      {Accepted, Decline, Accepted, {}, kOfferAnswered},
      {Accepted, SenderCancels, Cancelled, incoming, ""},
      {Accepted, StrangerCancels, Accepted, {}, ""},
      {Accepted, UserCancels, Cancelled, incoming, ""},
      {Accepted, Expires, Accepted, {}, ""},
      {Accepted, Upload, Done, {"share:incoming", "share:incoming", "share:received"}, ""},
      {Done, Accept, Done, {}, kOfferAnswered},
      {Done, SenderCancels, Done, {}, ""},
      {Done, UserCancels, Done, {}, ""},
      {Done, Upload, Done, {}, "not accepted"},
      {Declined, Accept, Declined, {}, kOfferAnswered},
      {Declined, UserCancels, Declined, {}, ""},
      {Declined, Expires, Declined, {}, ""},
      {Cancelled, Decline, Cancelled, {}, kOfferAnswered},
      {Cancelled, SenderCancels, Cancelled, {}, ""},
      {Cancelled, Upload, Cancelled, {}, "not accepted"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(state_text(c.from)) + " × " + std::to_string(static_cast<int>(c.event));
    ShareLedger ledger;
    // The setup's own events are dropped here, so the comparison below sees just those of the
    // tested event.
    offer_in(ledger, c.from);
    const auto [events, answer] = apply(ledger, c.event);
    EXPECT_EQ(ledger.offer("in1")->status, c.to) << what;
    EXPECT_EQ(names_of(events), c.events) << what;
    EXPECT_EQ(answer, c.answer) << what;
    // The front end learns the state it ends in.
    for (auto e = events.rbegin(); e != events.rend(); ++e)
      if (e->name == "share:incoming") {
        // The search runs from the back because an upload sends share:incoming twice and the last
        // one must carry the final state; the share:received after it is passed over. Rows without
        // a share:incoming check nothing here.
        EXPECT_EQ(e->payload["status"], state_text(c.to)) << what;
        break;
      }
  }
}

TEST(ShareLedger, AnOfferGoneOrRefusedStaysAsItWas) {
  ShareLedger ledger;
  offer_in(ledger, OfferState::Pending);
  EXPECT_EQ(ledger.accept("nope", kFiled, places(false)).outcome.error(), kOfferGone);
  // The placing callback fails, as it would when there is no room. Its error comes back word for
  // word, and the offer must keep its state and have no destinations, or it could not be answered
  // again.
  auto refused = ledger.accept("in1", kFiled, [](const IncomingOffer&) -> Result<OfferPlaces> { return fail("full"); });
  EXPECT_EQ(refused.outcome.error(), "full");
  EXPECT_TRUE(refused.events.empty());
  const auto o = ledger.offer("in1");
  EXPECT_EQ(o->status, OfferState::Pending);
  EXPECT_TRUE(o->destinations.empty());
  EXPECT_TRUE(ledger.accept("in1", kFiled, places(false)).outcome);  // another answer is taken
}

TEST(ShareLedger, OneUploadIntoAPlaceAtATimeUntilItsSlotEnds) {
  ShareLedger ledger;
  offer_in(ledger, OfferState::Accepted);
  // Only the id differs. The accept below gives it the same destination as in1, so the two offers
  // collide on one file.
  IncomingOffer twin = one_item_offer();
  twin.id = "in2";
  ASSERT_TRUE(ledger.file_offer(twin, kFiled).outcome);
  ASSERT_TRUE(ledger.accept("in2", kFiled, places(false)).outcome);  // the same place
  {
    auto first = ledger.begin_upload("in1", 0, kSenderAt);
    ASSERT_TRUE(std::holds_alternative<UploadSlot>(first));
    EXPECT_EQ(std::get<UploadRefusal>(ledger.begin_upload("in1", 0, kSenderAt)), UploadRefusal::Busy);
    // The claim is on the destination, not on the offer: in2 has no upload of its own and is still
    // busy.
    EXPECT_EQ(std::get<UploadRefusal>(ledger.begin_upload("in2", 0, kSenderAt)), UploadRefusal::Busy);
    // A stranger hears that there is no offer, not that it is busy, so the caller is checked
    // before the claim. Likewise item 1, which does not exist, is NoItem while item 0 is in use.
    EXPECT_EQ(std::get<UploadRefusal>(ledger.begin_upload("in1", 0, kStranger)), UploadRefusal::NoOffer);
    EXPECT_EQ(std::get<UploadRefusal>(ledger.begin_upload("in1", 1, kSenderAt)), UploadRefusal::NoItem);
  }  // a failed upload's slot ends without finishing: the item may come again
  auto again = ledger.begin_upload("in2", 0, kSenderAt);
  ASSERT_TRUE(std::holds_alternative<UploadSlot>(again));
  auto& slot = std::get<UploadSlot>(again);
  // Cancelling does not end a slot that is already open. The upload finds out at its next progress
  // call, whose outcome says "cancelled".
  ledger.cancel("in2");
  EXPECT_EQ(slot.progress(1).outcome, "cancelled");
  const auto finished = slot.finish(true);  // the file was placed before the cancel was seen
  EXPECT_TRUE(finished.outcome);
  // Although the offer is cancelled, finish(true) still records item 0 as skipped, so the ledger
  // agrees with what is on disk.
  EXPECT_EQ(ledger.offer("in2")->skipped, std::vector<std::uint64_t>{0});
  EXPECT_EQ(std::get<UploadRefusal>(ledger.begin_upload("in2", 0, kSenderAt)), UploadRefusal::NotAccepted);
}

// From Pending a device may answer Accepted or Declined, and from Accepted it may answer Done or
// Declined; Declined and Done are final. Anything else, a repeated Accepted included, is
// NotAllowed and leaves the entry as it was.
TEST(ShareLedger, OutboxTransitions) {
  using enum OfferState;
  const struct {
    std::vector<std::optional<OfferState>> answers;  // from pending, in turn; none is a word not known
    InboxAnswer last;
    OfferState to;
    // With none here, the last answer must send no event at all.
    std::optional<TransferState> sent;  // the transfer's state the last answer told
    // The staging path is handed back in the outcome once the entry is final. After Accepted it is
    // held, since the device has yet to fetch the items.
    bool staging_let_go;
  } cases[] = {
      {{Accepted}, InboxAnswer::Taken, Accepted, TransferState::Sending, false},
      {{Declined}, InboxAnswer::Taken, Declined, TransferState::Declined, true},
      {{Done}, InboxAnswer::NotAllowed, Pending, std::nullopt, false},
      {{std::nullopt}, InboxAnswer::NotAllowed, Pending, std::nullopt, false},
      {{Accepted, Done}, InboxAnswer::Taken, Done, TransferState::Done, true},
      {{Accepted, Declined}, InboxAnswer::Taken, Declined, TransferState::Declined, true},
      {{Accepted, Accepted}, InboxAnswer::NotAllowed, Accepted, std::nullopt, false},
      {{Declined, Accepted}, InboxAnswer::NotAllowed, Declined, std::nullopt, false},
      {{Accepted, Done, Declined}, InboxAnswer::NotAllowed, Done, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ShareLedger ledger;
    OutboxEntry entry;
    entry.target_id = "phone";
    entry.target_ip = kSenderAt.ip;
    entry.staging = "/tmp/staging";
    ledger.file_outbox("o1", entry);
    // The transfer shares the entry's id, and that is how an answer from the device also moves the
    // transfer shown to the user.
    ledger.add_transfer(Transfer{.id = "o1", .status = TransferState::Waiting});
    Change<ShareLedger::InboxChange> last;
    // Only the last answer is judged; the earlier ones just bring the entry to its starting state.
    // In the last row Accepted and Done lead up to a refused Declined.
    for (const auto& a : c.answers) last = ledger.answer_inbox("o1", "phone", kSenderAt, a);
    const std::string what = std::to_string(c.answers.size()) + " answers, to " + std::string(state_text(c.to));
    EXPECT_EQ(last.outcome.answer, c.last) << what;
    EXPECT_EQ(ledger.outbox_entry("o1")->status, c.to) << what;
    EXPECT_EQ(last.outcome.staging.has_value(), c.staging_let_go) << what;
    if (c.sent) {
      ASSERT_EQ(names_of(last.events), std::vector<std::string_view>{"share:transfer"}) << what;
      EXPECT_EQ(ledger.transfer("o1")->status, *c.sent) << what;
    } else {
      EXPECT_TRUE(last.events.empty()) << what;
    }
  }
  ShareLedger ledger;
  ledger.file_outbox("o1", OutboxEntry{.target_id = "phone", .target_ip = kSenderAt.ip});
  // Without a certificate, an entry is found by device id and address together. The right id from
  // another address and the right address with another id both get NoOffer, the same as if nothing
  // were waiting.
  EXPECT_EQ(ledger.answer_inbox("o1", "phone", kStranger, Accepted).outcome.answer, InboxAnswer::NoOffer);
  EXPECT_EQ(ledger.answer_inbox("o1", "tablet", kSenderAt, Accepted).outcome.answer, InboxAnswer::NoOffer);
  EXPECT_EQ(ledger.inbox_count("phone", kStranger), 0u);
  EXPECT_EQ(ledger.inbox_count("phone", kSenderAt), 1u);

  // An entry bound to a certificate is the prover's, at any address, and no one else's at the right one.
  const std::string cert(64, 'c');
  ledger.file_outbox("o2", OutboxEntry{.target_id = "lap", .target_ip = kSenderAt.ip, .target_fp = cert});
  // The first caller has the right certificate at an unrelated address, the second the right
  // address with a wrong certificate. Only the first may see the entry.
  const ShareCaller proving{"10.1.2.3", cert}, other_cert{kSenderAt.ip, std::string(64, 'd')};
  EXPECT_EQ(ledger.inbox_count("lap", kSenderAt), 0u);
  EXPECT_EQ(ledger.inbox_count("lap", other_cert), 0u);
  EXPECT_EQ(ledger.inbox_count("lap", proving), 1u);
  EXPECT_TRUE(ledger.inbox("lap", kSenderAt).empty());
  EXPECT_EQ(ledger.answer_inbox("o2", "lap", kSenderAt, Accepted).outcome.answer, InboxAnswer::NoOffer);
  // This asks only that the entry was found for the prover; which answers are allowed is settled
  // by the table above.
  EXPECT_NE(ledger.answer_inbox("o2", "lap", proving, Accepted).outcome.answer, InboxAnswer::NoOffer);
  // Fetching an item follows the same rule as listing and answering: the right address is not
  // enough without the certificate.
  EXPECT_FALSE(ledger.pull_item("o2", 0, "lap", kSenderAt));
}

TEST(ShareLedger, TransferChangesTellEachChange) {
  ShareLedger ledger;
  // Checks that a change sends exactly one share:transfer and returns its payload. EXPECT does not
  // stop the test, so the empty case is caught before events[0] is read.
  const auto told = [](const ShareEvents& events) {
    EXPECT_EQ(names_of(events), std::vector<std::string_view>{"share:transfer"});
    return events.empty() ? Json() : events[0].payload;
  };
  EXPECT_EQ(told(ledger.add_transfer(Transfer{.id = "t1", .count = 1}))["status"], "preparing");
  const Json prepared = told(ledger.transfer_prepared(
      "t1", {{"/x", "S", "chapter", "Ch 5.cbz", "", 40}, {"/y", "S", "volume", "v.cbz", "", 2}}));
  // Preparing replaces the figures given at the start: the sizes add up to 40 + 2 = 42, and the
  // count of 1 becomes 2.
  EXPECT_EQ(prepared["total"], 42);
  EXPECT_EQ(prepared["count"], 2);
  told(ledger.transfer_current("t1", "Ch 5.cbz"));
  // "done" counts items, not bytes: finishing the 40-byte item makes it 1.
  EXPECT_EQ(told(ledger.transfer_item_done("t1", 40))["done"], 1);
  EXPECT_EQ(told(ledger.transfer_failed("t1", "It broke."))["current"], "Ch 5.cbz");  // kept to say where
  EXPECT_EQ(ledger.transfer("t1")->error, "It broke.");
  // Reaching Done empties the current item's name, which a failure leaves in place.
  EXPECT_EQ(told(ledger.transfer_state("t1", TransferState::Done))["current"], "");
  EXPECT_TRUE(ledger.transfer_state("gone", TransferState::Waiting).empty());  // unknown: nothing

  EXPECT_FALSE(ledger.cancel_asked("t1"));
  // The request is a mark that the ledger answers for separately: it reads true afterwards even
  // though t1 had already reached Done.
  ledger.cancel("t1");
  EXPECT_TRUE(ledger.cancel_asked("t1"));
  ledger.clear_finished();
  EXPECT_FALSE(ledger.transfer("t1"));
}

// A table full of strangers' unanswered offers: a newcomer gets in while a network or an address holds more
// of them than its own does, the oldest of those lapsing, and is refused when no one does.
TEST(ShareLedger, AFullTableOfPendingOffersLetsANewcomerIn) {
  const struct {
    const char* what;
    std::size_t senders;                         // kPendingLimit offers in all, spread over these
    std::function<std::string(std::size_t)> ip;  // the address of sender i
    bool let_in;
  } cases[] = {
      {"eight addresses of sixteen each", 8, [](std::size_t i) { return "10.0." + std::to_string(i) + ".1"; }, true},
      {"one address each, all in one network", kPendingLimit,
       [](std::size_t i) { return "10.9.9." + std::to_string(i); }, true},
      {"one address each, in networks of their own", kPendingLimit,
       [](std::size_t i) { return "10." + std::to_string(i) + ".0.1"; }, false},
  };
  for (const auto& c : cases) {
    ShareLedger ledger;
    for (std::size_t n = 0; n < kPendingLimit; ++n) {
      IncomingOffer o = one_item_offer();
      o.id = "o" + std::to_string(n);
      o.client_ip = c.ip(n % c.senders);
      // Each offer is one second younger than the one before, which leaves no doubt about which is
      // oldest.
      o.created = kFiled + n;
      // Every offer up to the limit must be taken; only the one after it finds the table full.
      ASSERT_TRUE(ledger.file_offer(o, kFiled + n).outcome) << c.what << " " << n;
    }
    IncomingOffer newcomer = one_item_offer();
    newcomer.id = "new";
    // This address lies in none of the networks used above, so the newcomer starts with no offers
    // to its name. In the last case each sender holds just one, no more than the newcomer would,
    // so nobody has to give way.
    newcomer.client_ip = "192.0.2.5";
    newcomer.created = kFiled + kPendingLimit;
    auto filed = ledger.file_offer(newcomer, kFiled + kPendingLimit);
    EXPECT_EQ(filed.outcome, c.let_in) << c.what;
    if (!c.let_in) continue;
    // The first offer of all lapsed, and the newcomer's was told.
    EXPECT_EQ(ledger.offer("o0")->status, OfferState::Cancelled) << c.what;
    // The second oldest stays pending: one lapse makes enough room for one newcomer.
    EXPECT_EQ(ledger.offer("o1")->status, OfferState::Pending) << c.what;
    // The lapsed offer's share:incoming goes out before the newcomer's share:offer.
    EXPECT_EQ(names_of(filed.events), (std::vector<std::string_view>{"share:incoming", "share:offer"})) << c.what;
  }
}

}  // namespace
}  // namespace pln
