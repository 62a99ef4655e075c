#include "share/records.hpp"

#include <nlohmann/json.hpp>

namespace pln {

namespace {

using enum FieldType;

constexpr FieldSpec kDeviceFields[] = {{"id", Text, true}, {"name", Text, true}, {"platform", Text, true},
                                       {"version", Text},  {"tls", MaybePort},   {"fp", MaybeText}};
constexpr FieldSpec kOfferItemFields[] = {
    {"series", Text, true}, {"kind", Text, true}, {"name", Text, true}, {"size", Count, true}};
constexpr FieldSpec kOfferBodyFields[] = {{"from", Record, true, &kDeviceRecord},
                                          {"items", RecordList, true, &kOfferItemRecord}};
constexpr FieldSpec kOfferStateFields[] = {{"status", Text, true}, {"skipped", CountList}};
constexpr FieldSpec kInboxAnswerFields[] = {{"device", Text, true}, {"status", Text, true}};
constexpr FieldSpec kSendItemFields[] = {{"path", Text, true}, {"series", Text, true}, {"kind", Text, true},
                                         {"name", Text, true}, {"label", Text},        {"size", Count}};

}  // namespace

const RecordSpec kDeviceRecord{"Device", kDeviceFields};
const RecordSpec kOfferItemRecord{"OfferItem", kOfferItemFields};
const RecordSpec kOfferBodyRecord{"OfferBody", kOfferBodyFields};
const RecordSpec kOfferStateRecord{"OfferState", kOfferStateFields};
const RecordSpec kInboxAnswerRecord{"InboxAnswer", kInboxAnswerFields};
const RecordSpec kSendItemRecord{"SendItem", kSendItemFields};

Result<ShareDevice> device_from_json(const Json& value) {
  auto read = TRY(read_record(value, kDeviceRecord));
  ShareDevice d{read["id"], read["name"], read["platform"], read["version"], std::nullopt, std::nullopt};
  if (read.contains("tls")) d.tls = read["tls"].get<std::uint16_t>();
  if (read.contains("fp")) d.fp = read["fp"].get<std::string>();
  return d;
}

Json device_json(const ShareDevice& device) {
  Json out{{"id", device.id}, {"name", device.name}, {"platform", device.platform}, {"version", device.version}};
  if (device.tls) out["tls"] = *device.tls;
  if (device.fp) out["fp"] = *device.fp;
  return out;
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
