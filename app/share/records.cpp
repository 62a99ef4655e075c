/*
 * Converts the sharing records between JSON and their C++ structs. The field tables describe what
 * an arriving record may hold; device_from_json applies its table itself, while offer_item_from
 * and send_item_from index straight into JSON that must already have the needed keys. In the other
 * direction the *_json builders write objects, leaving out certain optional values when they are
 * unset. States travel as words looked up by enum value. Nothing here keeps state between calls,
 * so a record's fields, its table, its reader and its writer have to change together.
 */
#include "share/records.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "library/names.hpp"

namespace pln {

namespace {

using enum FieldType;

constexpr FieldSpec kDeviceFields[] = {{"id", Text, true}, {"name", Text, true}, {"platform", Text, true},
                                       {"version", Text},  {"tls", MaybePort},   {"fp", MaybeText}};
constexpr FieldSpec kOfferItemFields[] = {
    {"series", Text, true}, {"kind", Text, true}, {"name", Text, true}, {"size", Count, true}, {"layout", MaybeText}};
// Takes the addresses of kDeviceRecord and kOfferItemRecord before their definitions below; only
// the addresses are needed here, so the order does no harm.
constexpr FieldSpec kOfferBodyFields[] = {{"from", Record, true, &kDeviceRecord},
                                          {"items", RecordList, true, &kOfferItemRecord},
                                          {"commit", MaybeText},
                                          {"nonce", MaybeText}};
constexpr FieldSpec kPairRevealFields[] = {{"nonce", Text, true}};
constexpr FieldSpec kOfferStateFields[] = {{"status", Text, true}, {"skipped", CountList}};
constexpr FieldSpec kInboxAnswerFields[] = {{"device", Text, true}, {"status", Text, true}};
constexpr FieldSpec kSendItemFields[] = {{"path", Text, true}, {"series", Text, true}, {"kind", Text, true},
                                         {"name", Text, true}, {"label", Text},        {"size", Count}};

}  // namespace

const RecordSpec kDeviceRecord{"Device", kDeviceFields};
const RecordSpec kOfferItemRecord{"OfferItem", kOfferItemFields};
const RecordSpec kOfferBodyRecord{"OfferBody", kOfferBodyFields};
const RecordSpec kPairRevealRecord{"PairReveal", kPairRevealFields};
const RecordSpec kOfferStateRecord{"OfferState", kOfferStateFields};
const RecordSpec kInboxAnswerRecord{"InboxAnswer", kInboxAnswerFields};
const RecordSpec kSendItemRecord{"SendItem", kSendItemFields};

// A record that read_record refuses ends here with its error. Only tls and fp are tested for
// presence; version is read directly, so read_record has to supply it even when the sender left it
// out.
Result<ShareDevice> device_from_json(const Json& value) {
  auto read = TRY(read_record(value, kDeviceRecord));
  ShareDevice d{read["id"], read["name"], read["platform"], read["version"], std::nullopt, std::nullopt};
  // The JSON library's conversion doesn't check the range (70000 would turn into 4464), so the
  // port must already have been checked as a MaybePort.
  if (read.contains("tls")) d.tls = read["tls"].get<std::uint16_t>();
  if (read.contains("fp")) d.fp = read["fp"].get<std::string>();
  return d;
}

// An unset tls or fp is left out rather than written as null, which is what the contains tests in
// device_from_json expect.
Json device_json(const ShareDevice& device) {
  Json out{{"id", device.id}, {"name", device.name}, {"platform", device.platform}, {"version", device.version}};
  if (device.tls) out["tls"] = *device.tls;
  if (device.fp) out["fp"] = *device.fp;
  return out;
}

namespace {

// Used for both writing and reading a layout, so the two directions can't drift apart.
constexpr const char* layout_text(VolumeLayout layout) { return layout == VolumeLayout::Root ? "root" : "volumes"; }

}  // namespace

Json offer_item_json(const OfferItem& i) {
  Json out{{"series", i.series}, {"kind", i.kind}, {"name", i.name}, {"size", i.size}};
  if (i.layout) out["layout"] = layout_text(*i.layout);
  return out;
}

// Indexing a const Json needs the key to exist, so `r` must hold series, kind, name and size; only
// layout may be missing.
OfferItem offer_item_from(const Json& r) {
  OfferItem item{r["series"], r["kind"], r["name"], r["size"], std::nullopt};
  if (auto it = r.find("layout"); it != r.end()) {
    // A null or unknown text matches neither word and leaves the layout unset, which
    // received_item_path then treats as not Root.
    for (auto layout : {VolumeLayout::Root, VolumeLayout::Volumes})
      if (*it == layout_text(layout)) item.layout = layout;
  }
  return item;
}

Json send_item_json(const SendItem& i) {
  return Json{{"path", i.path}, {"series", i.series}, {"kind", i.kind},
              {"name", i.name}, {"label", i.label},   {"size", i.size}};
}

// Every key must be present, label and size included, since nothing is tested before indexing.
SendItem send_item_from(const Json& r) {
  return SendItem{r["path"], r["series"], r["kind"], r["name"], r["label"], r["size"]};
}

// What the receiver is told of an item: the local path and the label stay behind, and only volumes
// get a layout.
OfferItem offer_item_of(const SendItem& i) {
  OfferItem item{i.series, i.kind, i.name, i.size, std::nullopt};
  // A series keeps its volumes in one of its volumes folders or in the series folder itself.
  if (i.kind == "volume") {
    // The name of the folder holding the file decides: for "/lib/Foo/v01.cbz" it is "Foo", giving
    // Root unless is_volumes_dir_name accepts that name.
    const auto folder = std::filesystem::u8path(i.path).parent_path().filename();
    item.layout = is_volumes_dir_name(folder.string()) ? VolumeLayout::Volumes : VolumeLayout::Root;
  }
  return item;
}

namespace {

// Starting from an explicit array makes an empty list come out as [] instead of null.
Json items_json(const std::vector<OfferItem>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(offer_item_json(i));
  return out;
}

}  // namespace

// At most kListedItems items are listed, but count and volumes cover the whole offer, so a reader
// must not take the list's length for the number of items.
Json incoming_offer_json(const IncomingOffer& o) {
  Json listed = Json::array();
  for (std::size_t i = 0; i < o.items.size() && i < kListedItems; ++i) listed.push_back(offer_item_json(o.items[i]));
  const auto volumes =
      std::count_if(o.items.begin(), o.items.end(), [](const OfferItem& i) { return i.kind == "volume"; });
  Json out{{"id", o.id},
           {"from", device_json(o.from)},
           {"items", std::move(listed)},
           {"count", o.items.size()},
           {"volumes", volumes},
           {"status", std::string(state_text(o.status))},
           {"received", o.received},
           {"skipped", o.skipped},
           {"bytes", o.bytes},
           {"total", o.total},
           {"created", o.created},
           {"folders", o.folders},
           {"changed", o.changed}};
  if (o.code) out["code"] = *o.code;
  if (!o.error.empty()) out["error"] = o.error;
  return out;
}

std::size_t offer_footprint(const IncomingOffer& o) {
  // Counts a string's heap block only: a capacity of 15 or less is taken to fit inside the string
  // object, already part of sizeof, while a capacity of 30 adds 31 with the terminator.
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  // Uses the vector's capacity, not its size, because reserved but unused slots take memory too.
  std::size_t n = sizeof(IncomingOffer) + text(o.from.id) + text(o.from.name) + text(o.from.platform) +
                  text(o.from.version) + o.items.capacity() * sizeof(OfferItem);
  n += text(o.their_commit) + text(o.own_nonce);
  for (const auto& i : o.items) n += text(i.series) + text(i.kind) + text(i.name);
  return n;
}

// Unlike incoming_offer_json, this lists every item and always writes error, even when it is
// empty.
Json transfer_json(const Transfer& t) {
  Json out{{"id", t.id},
           {"peer", t.peer},
           {"peer_name", t.peer_name},
           {"peer_platform", t.peer_platform},
           {"items", items_json(t.items)},
           {"status", std::string(state_text(t.status))},
           {"bytes", t.bytes},
           {"total", t.total},
           {"current", t.current},
           {"done", t.done},
           {"count", t.count},
           {"error", t.error},
           {"created", t.created},
           {"plain", t.plain}};
  if (t.code) out["code"] = *t.code;
  return out;
}

namespace {

// Indexed by the enum's numeric value, so the order must follow the enum's and a new state needs
// its word at the same position; otherwise state_text gives a wrong word or reads past the end.
constexpr std::string_view kOfferWords[] = {"pending", "accepted", "done", "declined", "cancelled"};
constexpr std::string_view kTransferWords[] = {"preparing", "waiting",   "sending", "done",
                                               "declined",  "cancelled", "failed"};

}  // namespace

std::string_view state_text(OfferState state) { return kOfferWords[static_cast<int>(state)]; }
std::string_view state_text(TransferState state) { return kTransferWords[static_cast<int>(state)]; }

// The match is exact, case included: "accepted" at index 1 becomes the state with value 1, while
// "Accepted" gives none.
std::optional<OfferState> offer_state_from(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kOfferWords); ++i)
    if (kOfferWords[i] == text) return static_cast<OfferState>(i);
  return std::nullopt;
}

// The remaining states, such as done, declined and cancelled, count as finished; a new state does
// too unless it is added here.
bool in_progress(OfferState state) { return state == OfferState::Pending || state == OfferState::Accepted; }
bool in_progress(TransferState state) {
  return state == TransferState::Preparing || state == TransferState::Waiting || state == TransferState::Sending;
}

Json share_status_json(const ShareStatus& s) {
  return Json{{"running", s.running},
              {"id", s.id},
              {"name", s.name},
              {"platform", kSharePlatform},
              {"port", s.port},
              {"tls_port", s.tls_port},
              {"fingerprint", s.fingerprint},
              {"discovery", s.discovery},
              {"urls", s.urls}};
}

}  // namespace pln
