// The records Share writes and reads: the device as it introduces itself, the wire bodies peers post
// (read by table, object or array form) and the status the Share commands answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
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
extern const RecordSpec kOfferItemRecord;    // series, kind, name, size
extern const RecordSpec kOfferBodyRecord;    // from (Device), items (OfferItem list)
extern const RecordSpec kOfferStateRecord;   // status, skipped
extern const RecordSpec kInboxAnswerRecord;  // device, status
extern const RecordSpec kSendItemRecord;     // path, series, kind, name, label, size

Result<ShareDevice> device_from_json(const Json& value);
// Table order; `tls` and `fp` left out when absent.
Json device_json(const ShareDevice& device);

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
