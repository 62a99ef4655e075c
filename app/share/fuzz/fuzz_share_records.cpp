// The first byte picks the record; the rest is the body a peer sent. Whatever the bytes, a reader answers
// a record or an error, and what it answers as a record converts back to JSON.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>

#include "share/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const pln::RecordSpec* specs[] = {&pln::kOfferBodyRecord,   &pln::kDeviceRecord,   &pln::kOfferStateRecord,
                                    &pln::kInboxAnswerRecord, &pln::kSendItemRecord, &pln::kPairRevealRecord};
  const auto* spec = specs[data[0] % std::size(specs)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  auto read = pln::parse_record(body, *spec);
  if (!read) return 0;
  if (spec == &pln::kDeviceRecord) {
    auto device = pln::device_from_json(*read);
    if (device) (void)pln::device_json(*device).dump();
  } else if (spec == &pln::kOfferBodyRecord) {
    (void)pln::device_from_json((*read)["from"]);
    for (const auto& item : (*read)["items"]) (void)pln::offer_item_json(pln::offer_item_from(item)).dump();
  } else if (spec == &pln::kSendItemRecord) {
    (void)pln::send_item_json(pln::send_item_from(*read)).dump();
  }
  return 0;
}
