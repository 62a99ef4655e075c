// The records Share writes and reads: the device as it introduces itself, the wire bodies peers post
// (read by table, object or array form) and the status the Share commands answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"

namespace pln {

inline constexpr const char* kShareVersion = "0.11.0";
inline constexpr const char* kSharePlatform = "linux";

struct ShareDevice {
  std::string id;
  std::string name;
  std::string platform;
  std::string version;
  std::optional<std::uint16_t> tls;  // written together with `fp`, only when TLS is served
  std::optional<std::string> fp;
};

// Readable records, each read by read_record / parse_record into a JSON object in table order.
extern const RecordSpec kDeviceRecord;       // id, name, platform, version, tls, fp
extern const RecordSpec kOfferItemRecord;    // series, kind, name, size, layout
extern const RecordSpec kOfferBodyRecord;    // from (Device), items (OfferItem list), commit, nonce
extern const RecordSpec kPairRevealRecord;   // nonce
extern const RecordSpec kOfferStateRecord;   // status, skipped
extern const RecordSpec kInboxAnswerRecord;  // device, status
extern const RecordSpec kSendItemRecord;     // path, series, kind, name, label, size

Result<ShareDevice> device_from_json(const Json& value);
// Table order; `tls` and `fp` left out when absent.
Json device_json(const ShareDevice& device);

// Where the sender keeps a volume in its series folder: on the wire "root" (the series folder itself) or
// "volumes" (one of its volumes folders). A hint only, never a folder name.
enum class VolumeLayout { Root, Volumes };

struct OfferItem {
  std::string series;
  std::string kind;  // "volume" or "chapter"
  std::string name;
  std::uint64_t size = 0;
  std::optional<VolumeLayout> layout;  // volumes only; absent from older peers
};
// `layout` left out when absent.
Json offer_item_json(const OfferItem& item);
// From a record read by kOfferItemRecord; a `layout` this program doesn't know reads as absent.
OfferItem offer_item_from(const Json& read);

struct SendItem {
  std::string path;
  std::string series;
  std::string kind;
  std::string name;
  std::string label;
  std::uint64_t size = 0;
};
Json send_item_json(const SendItem& item);
SendItem send_item_from(const Json& read);
// What the offer says of the item: a volume's layout by the folder that holds its file.
OfferItem offer_item_of(const SendItem& item);

// An offer's state on either side: an offer received here, or one filed for a pull device to fetch.
enum class OfferState { Pending, Accepted, Done, Declined, Cancelled };
// A send's state.
enum class TransferState { Preparing, Waiting, Sending, Done, Declined, Cancelled, Failed };
// The words the wire and the front end use ("pending", "sending", …).
std::string_view state_text(OfferState state);
std::string_view state_text(TransferState state);
// The state a word names; none for a word this program doesn't know.
std::optional<OfferState> offer_state_from(std::string_view text);
// Whether a record in the state is still in progress; every other one is finished.
bool in_progress(OfferState state);
bool in_progress(TransferState state);

// An offer another device made to this one; the last four fields are kept, never written.
struct IncomingOffer {
  std::string id;
  ShareDevice from;  // `fp` only as the sender's client certificate proved it
  std::vector<OfferItem> items;
  OfferState status = OfferState::Pending;
  std::vector<std::uint64_t> received, skipped;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
  std::uint64_t created = 0;
  std::vector<std::string> folders;

  std::vector<std::optional<std::string>> destinations;  // set on acceptance, one per item
  std::optional<std::string> client_ip;                  // where the offer came from
  std::vector<std::uint64_t> receiving;                  // items whose upload runs now
  std::size_t footprint = 0;                             // bytes the record holds, roughly
  bool trusted = false;                                  // from a device the user trusts, by its proven certificate
  // Its id is trusted by, or was first seen with, another certificate than the one it proved (or it proved
  // none): an impostor, or a device set up again.
  bool changed = false;
  // The pair code's exchange: the commitment the sender made, the nonce this device revealed once the
  // sender opened it, the code both then show, and why the exchange stopped the offer.
  std::string their_commit, own_nonce;
  std::optional<std::string> code;
  std::string error;
};
// The items listed in an offer's record; `count` and `volumes` count them all.
inline constexpr std::size_t kListedItems = 100;
Json incoming_offer_json(const IncomingOffer& offer);
// What an offer's record holds in memory, roughly: what the caps on unanswered offers count.
std::size_t offer_footprint(const IncomingOffer& offer);

struct Transfer {
  std::string id;
  std::string peer;
  std::string peer_name;
  std::string peer_platform;
  std::vector<OfferItem> items;
  TransferState status = TransferState::Preparing;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
  std::string current;
  std::uint64_t done = 0;
  std::uint64_t count = 0;
  std::string error;
  std::uint64_t created = 0;
  bool plain = false;               // pushed over plain HTTP: the device never announced TLS
  std::optional<std::string> code;  // the pair code, once both nonces are open
};
Json transfer_json(const Transfer& transfer);

// An offer of this device waiting for a pull-only device to fetch it.
struct OutboxEntry {
  std::string target_id;
  std::optional<std::string> target_ip;
  // The certificate the target's id is bound to (trusted by, or first seen with): then only a caller
  // proving it is served, from any address; otherwise a caller at target_ip.
  std::optional<std::string> target_fp;
  std::vector<SendItem> items;
  OfferState status = OfferState::Pending;
  std::vector<std::uint64_t> done;  // items fetched whole, each once
  std::optional<std::string> staging;
};

struct ShareStatus {
  bool running = false;
  std::string id;
  std::string name;
  std::uint16_t port = 0;
  std::uint16_t tls_port = 0;
  std::string fingerprint;
  bool discovery = false;
  std::vector<std::string> urls;
};
Json share_status_json(const ShareStatus& status);

}  // namespace pln
