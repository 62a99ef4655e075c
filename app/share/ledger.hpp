// What a running Share keeps of its offers and transfers: the offers received and their uploads in progress,
// the outbox a pull device fetches from, the transfers this device sends, the cancellations asked for, and
// the budgets of pending and finished offers, all behind one lock. Each change is one method that answers
// its outcome and the events it causes; the caller emits them once the ledger is unlocked.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "share/records.hpp"

namespace pln {

// Unanswered offers: at most this many from one address (or one trusted device), and in all from strangers.
inline constexpr std::size_t kPendingPerAddress = 16;
inline constexpr std::size_t kPendingLimit = 128;
// What strangers' unanswered offers may hold, all together and from one address; a trusted device's have
// a budget of their own, as large as one address's.
inline constexpr std::size_t kPendingBytes = 16 << 20;
inline constexpr std::size_t kPendingBytesPerAddress = 4 << 20;
// What finished offers kept for the list may hold, and how many are kept.
inline constexpr std::size_t kFinishedBytes = 16 << 20;
inline constexpr std::size_t kFinishedKept = 500;
// An unanswered offer is cancelled after this long.
inline constexpr std::uint64_t kPendingSeconds = 600;

inline constexpr const char* kOfferGone = "That offer is no longer available. Ask them to send it again.";
inline constexpr const char* kOfferAnswered = "That offer was already answered.";

struct ShareEvent {
  std::string_view name;  // "share:incoming", "share:transfer", …
  Json payload;
  friend bool operator==(const ShareEvent&, const ShareEvent&) = default;
};
using ShareEvents = std::vector<ShareEvent>;

// A change's outcome with the events it caused.
template <class Outcome>
struct Change {
  Outcome outcome;
  ShareEvents events;
};

// The client behind a request: its own address, or for a connection the TLS front relays, the TLS
// client's address and the certificate it proved.
struct ShareCaller {
  std::optional<std::string> ip;
  std::optional<std::string> cert_sha256;
};

// Where an accepted offer's items go: one destination per item (none for an item that can't be placed),
// the items already there, and the folders they land in.
struct OfferPlaces {
  std::vector<std::optional<std::string>> destinations;
  std::vector<std::uint64_t> skipped;
  std::vector<std::string> folders;
};
// Places the items of an offer being accepted, or refuses the acceptance with a sentence.
using PlaceOffer = std::function<Result<OfferPlaces>(const IncomingOffer&)>;

// Why an upload can't start.
enum class UploadRefusal {
  NoOffer,      // no such offer, or not from this caller
  NotAccepted,  // the offer is not (or no longer) accepted
  Handled,      // the item was received or skipped already
  NoItem,       // no such item, or one that has no place
  Busy,         // an upload into the same place runs now
};

enum class InboxAnswer { Taken, NoOffer, NotAllowed };

// The sender opening the commitment its offer made: our nonce once it opens (the offer then has its pair
// code); an offer of another caller, one that made none, or one opened already, changes nothing; a nonce
// that doesn't open it cancels the offer with a sentence.
enum class RevealAnswer { Opened, NoOffer, NothingToOpen, Mismatch };
struct RevealChange {
  RevealAnswer answer = RevealAnswer::NoOffer;
  std::string nonce;
};

// An item a pull device fetches, and the bytes of the items before it.
struct PullItem {
  SendItem item;
  std::uint64_t before = 0;
};

class ShareLedger;

// One upload in progress: its item is marked as being received, and its destination taken, from
// begin_upload until finish() or the slot's end.
class UploadSlot {
 public:
  UploadSlot(UploadSlot&& other) noexcept;
  UploadSlot& operator=(UploadSlot&&) = delete;
  ~UploadSlot();

  const std::filesystem::path& destination() const { return destination_; }
  std::uint64_t offered() const { return offered_; }
  // The bytes received so far; an error text ("offer gone", "cancelled") stops the upload.
  Change<std::optional<std::string>> progress(std::uint64_t so_far);
  // The item placed (or skipped, something being there already). False when the offer is gone.
  Change<bool> finish(bool skipped);

 private:
  friend class ShareLedger;
  UploadSlot(ShareLedger& ledger, std::string id, std::uint64_t index, std::filesystem::path destination,
             std::uint64_t offered);
  void release_locked();

  ShareLedger* ledger_;
  std::string id_;
  std::uint64_t index_;
  std::filesystem::path destination_;
  std::uint64_t offered_;
};

class ShareLedger {
 public:
  // --- offers received ---
  // Files a new offer unless its sender's budget or (for a stranger) the table's is spent; false then.
  Change<bool> file_offer(IncomingOffer offer, std::uint64_t now);
  // The user's answer. An acceptance fixes each item's place; the answered offer's record.
  Change<Result<Json>> accept(const std::string& id, std::uint64_t now, const PlaceOffer& place);
  Change<Result<Json>> decline(const std::string& id, std::uint64_t now);
  // The sender cancels an offer it made, pending or accepted; anyone else changes nothing.
  ShareEvents sender_cancel(const std::string& id, const ShareCaller& caller);
  // Pending offers as old as kPendingSeconds become cancelled.
  ShareEvents expire(std::uint64_t now);
  Change<RevealChange> reveal(const std::string& id, const ShareCaller& caller, std::string_view nonce,
                              std::string_view own_fp);
  std::variant<UploadSlot, UploadRefusal> begin_upload(const std::string& id, std::uint64_t index,
                                                       const ShareCaller& caller);

  // --- the outbox for pull devices ---
  void file_outbox(const std::string& id, OutboxEntry entry);
  // Entries waiting for `device` that the caller may fetch (see OutboxEntry::target_fp).
  std::uint64_t inbox_count(std::string_view device, const ShareCaller& caller);
  std::vector<std::pair<std::string, OutboxEntry>> inbox(std::string_view device, const ShareCaller& caller);
  // The pull device's answer: pending → accepted or declined, accepted → declined or done (a word this
  // program doesn't know is none, never allowed). `state` names the entry's state when the answer is not
  // allowed; `staging` the folder to remove when the entry lets it go.
  struct InboxChange {
    InboxAnswer answer = InboxAnswer::Taken;
    OfferState state = OfferState::Pending;
    std::optional<std::string> staging;
  };
  Change<InboxChange> answer_inbox(const std::string& id, std::string_view device, const ShareCaller& caller,
                                   std::optional<OfferState> to);
  std::optional<PullItem> pull_item(const std::string& id, std::uint64_t index, std::string_view device,
                                    const ShareCaller& caller);
  // The item fetched whole: counted once, however often it is fetched.
  ShareEvents pulled_whole(const std::string& id, std::uint64_t index, std::uint64_t bytes);
  // Every staging folder the outbox keeps, let go of (the caller removes them).
  std::vector<std::string> take_stagings();

  // --- transfers this device sends ---
  ShareEvents add_transfer(Transfer transfer);
  ShareEvents transfer_prepared(const std::string& id, const std::vector<SendItem>& items);
  // A finished state clears the item being sent, a failure keeps it.
  ShareEvents transfer_state(const std::string& id, TransferState state);
  ShareEvents transfer_failed(const std::string& id, const std::string& sentence);
  ShareEvents transfer_current(const std::string& id, const std::string& item);
  ShareEvents transfer_code(const std::string& id, const std::string& code);
  ShareEvents transfer_progress(const std::string& id, std::uint64_t bytes);
  ShareEvents transfer_item_done(const std::string& id, std::uint64_t bytes);  // one more item sent whole
  bool cancel_asked(const std::string& id);

  // --- the user ---
  // Cancels whatever `id` names: a send, a filed pull offer (its staging folder to remove), an offer received.
  Change<std::optional<std::string>> cancel(const std::string& id);
  void clear_finished();
  Change<std::vector<IncomingOffer>> offers_newest_first(std::uint64_t now);
  std::vector<Transfer> transfers_newest_first();

  // Copies of single records, for the tests' checks.
  std::optional<IncomingOffer> offer(const std::string& id);
  std::optional<Transfer> transfer(const std::string& id);
  std::optional<OutboxEntry> outbox_entry(const std::string& id);

 private:
  friend class UploadSlot;
  ShareEvents expire_locked(std::uint64_t now);
  void keep_finished_locked(std::size_t keep);
  ShareEvents change_transfer_locked(const std::string& id, const std::function<void(Transfer&)>& change);
  Change<Result<Json>> answer_locked(const std::string& id, std::uint64_t now, const PlaceOffer* place);

  std::mutex lock_;
  std::map<std::string, IncomingOffer> incoming_;
  std::set<std::filesystem::path> receiving_into_;  // destinations of the uploads that run now, all offers
  std::map<std::string, OutboxEntry> outbox_;
  std::map<std::string, Transfer> transfers_;
  std::set<std::string> cancelled_;
};

}  // namespace pln
