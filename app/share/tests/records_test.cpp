/*
 * Feeds record texts through parse_record, one table row at a time, and compares the result with
 * the expected record or with a part of the expected refusal. The rows cover the object form and
 * the array form of the same records, including texts that mix the two. A second test takes the
 * other direction: a ShareDevice is written by device_json, printed, parsed again and read back by
 * device_from_json. Both tests compare dumped text, so the order of keys counts as much as their
 * values.
 */
#include "share/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pln {
namespace {

// One row of the table. Exactly one of the last two fields is set: read for a text that must be
// accepted, error for one that must be refused. The test branches on read and then uses error as a
// C string, so a row with both null would break it.
struct ReadCase {
  const char* what;
  // A pointer, so that rows for several kinds of record can share one table.
  const RecordSpec* spec;
  const char* text;
  const char* read;   // the record as read, or nullptr when refused
  const char* error;  // a part of the refusal
};

// The rows come in near pairs that mark a boundary. An array may leave off optional elements at
// its end: ["d","D","linux"] reads as a device with version "", while ["a","b"] lacks the platform
// and is refused. A missing label becomes "", but a label given as null is refused. A tls of 70000
// exceeds 65535, the largest 16-bit value, and 1e3 is refused although it equals 1000, because
// JSON written that way parses as a floating-point number.
const ReadCase kCases[] = {
    {"device without the optional keys", &kDeviceRecord, R"({"id":"a","name":"b","platform":"linux"})",
     R"({"id":"a","name":"b","platform":"linux","version":""})", nullptr},
    {"device with null tls and fp", &kDeviceRecord, R"({"id":"a","name":"b","platform":"linux","tls":null,"fp":null})",
     R"({"id":"a","name":"b","platform":"linux","version":""})", nullptr},
    {"device in array form", &kDeviceRecord, R"(["a","b","ios","1",4571,"ff"])",
     R"({"id":"a","name":"b","platform":"ios","version":"1","tls":4571,"fp":"ff"})", nullptr},
    {"device array too short", &kDeviceRecord, R"(["a","b"])", nullptr, "struct Device with 6 elements"},
    {"device array too long", &kDeviceRecord, R"(["a","b","c","d",1,"f",7])", nullptr, "struct Device with 6 elements"},
    {"device as a string", &kDeviceRecord, R"("a")", nullptr, "expected struct Device"},
    {"tls beyond 16 bits", &kDeviceRecord, R"({"id":"a","name":"b","platform":"c","tls":70000})", nullptr, "`tls`"},
    {"negative tls", &kDeviceRecord, R"({"id":"a","name":"b","platform":"c","tls":-1})", nullptr, "`tls`"},
    {"tls as digits", &kDeviceRecord, R"({"id":"a","name":"b","platform":"c","tls":"4571"})", nullptr, "`tls`"},
    {"tls written 1e3", &kDeviceRecord, R"({"id":"a","name":"b","platform":"c","tls":1e3})", nullptr, "`tls`"},
    {"null name", &kDeviceRecord, R"({"id":"a","name":null,"platform":"c"})", nullptr, "`name`"},
    {"item with an extra key", &kOfferItemRecord, R"({"series":"S","kind":"volume","name":"v.cbz","size":3,"label":1})",
     R"({"series":"S","kind":"volume","name":"v.cbz","size":3})", nullptr},
    {"item with its layout", &kOfferItemRecord, R"(["S","volume","v.cbz",3,"root"])",
     R"({"series":"S","kind":"volume","name":"v.cbz","size":3,"layout":"root"})", nullptr},
    {"item with a null layout", &kOfferItemRecord,
     R"({"series":"S","kind":"volume","name":"v.cbz","size":3,"layout":null})",
     R"({"series":"S","kind":"volume","name":"v.cbz","size":3})", nullptr},
    {"item with a numeric layout", &kOfferItemRecord,
     R"({"series":"S","kind":"volume","name":"v","size":3,"layout":1})", nullptr, "`layout`"},
    {"item without size", &kOfferItemRecord, R"({"series":"S","kind":"volume","name":"v.cbz"})", nullptr,
     "missing field `size`"},
    {"item with a negative size", &kOfferItemRecord, R"({"series":"S","kind":"volume","name":"v","size":-2})", nullptr,
     "`size`"},
    {"item with size 1.0", &kOfferItemRecord, R"({"series":"S","kind":"volume","name":"v","size":1.0})", nullptr,
     "`size`"},
    {"offer mixing item forms", &kOfferBodyRecord,
     R"({"from":["d","D","linux"],"items":[{"series":"S","kind":"chapter","name":"c","size":1},["S","volume","v",2]]})",
     R"({"from":{"id":"d","name":"D","platform":"linux","version":""},"items":[{"series":"S","kind":"chapter","name":"c","size":1},{"series":"S","kind":"volume","name":"v","size":2}]})",
     nullptr},
    {"offer with an empty item list", &kOfferBodyRecord, R"({"from":{"id":"d","name":"D","platform":"x"},"items":[]})",
     R"({"from":{"id":"d","name":"D","platform":"x","version":""},"items":[]})", nullptr},
    {"offer with from twice", &kOfferBodyRecord, R"({"from":["d","D","x"],"from":["d","D","x"],"items":[]})", nullptr,
     "from"},
    {"offer with a bad nested item", &kOfferBodyRecord, R"({"from":["d","D","x"],"items":[["S","volume"]]})", nullptr,
     "struct OfferItem with 5 elements at index 0"},
    {"offer with text after it", &kOfferBodyRecord, R"({"from":["d","D","x"],"items":[]} x)", nullptr, "not JSON"},
    {"state with status only", &kOfferStateRecord, R"({"status":"pending"})", R"({"status":"pending","skipped":[]})",
     nullptr},
    {"state ignores received", &kOfferStateRecord, R"({"status":"done","skipped":[1],"received":[0]})",
     R"({"status":"done","skipped":[1]})", nullptr},
    {"answer without device", &kInboxAnswerRecord, R"({"status":"accepted"})", nullptr, "missing field `device`"},
    {"send item with defaults", &kSendItemRecord, R"({"path":"/p","series":"S","kind":"volume","name":"v"})",
     R"({"path":"/p","series":"S","kind":"volume","name":"v","label":"","size":0})", nullptr},
    {"send item with a null label", &kSendItemRecord,
     R"({"path":"/p","series":"S","kind":"volume","name":"v","label":null})", nullptr, "`label`"},
    {"send item of four elements", &kSendItemRecord, R"(["/p","S","volume","v"])",
     R"({"path":"/p","series":"S","kind":"volume","name":"v","label":"","size":0})", nullptr},
    {"send item of six elements", &kSendItemRecord, R"(["/p","S","volume","v","V 1",9])",
     R"({"path":"/p","series":"S","kind":"volume","name":"v","label":"V 1","size":9})", nullptr},
    {"send item of three elements", &kSendItemRecord, R"(["/p","S","volume"])", nullptr,
     "invalid length 3, expected struct SendItem with 6 elements"},
    {"send item as a number", &kSendItemRecord, "7", nullptr, "expected struct SendItem"},
};

TEST(ShareRecords, ReadByTable) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto read = parse_record(c.text, *c.spec);
    if (c.read) {
      ASSERT_TRUE(read) << read.error();
      // The expected text is parsed and dumped too, so spacing in the table doesn't matter, while
      // key order and the difference between 1 and 1.0 do.
      EXPECT_EQ(read->dump(), Json::parse(c.read).dump());
    } else {
      // The dump after the assertion is evaluated only when it fails, which is when a record is
      // there to print.
      ASSERT_FALSE(read) << read->dump();
      // Only a part is looked for, so a row can name just the key at fault, such as `tls`, and
      // leave the rest of the wording free.
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

TEST(ShareRecords, DeviceRoundTrip) {
  // Neither tls nor fp is set, and the text below shows that unset optionals are left out, not
  // written as null.
  ShareDevice plain{"0123456789abcdef", "Desk", "linux", kShareVersion, std::nullopt, std::nullopt};
  EXPECT_EQ(device_json(plain).dump(),
            R"({"id":"0123456789abcdef","name":"Desk","platform":"linux","version":"0.11.0"})");
  ShareDevice secure = plain;
  secure.tls = 4571;
  secure.fp = std::string(64, 'a');
  auto text = device_json(secure).dump();
  // Both searches must give the same position: the longer text begins with the version key, so
  // equal positions mean that tls and then fp follow the version directly.
  EXPECT_EQ(text.find(R"("version":"0.11.0","tls":4571,"fp":")"), text.find("\"version\""));
  for (const auto& d : {plain, secure}) {
    // Going through text and not handing over the Json value directly checks what a peer would
    // receive.
    auto back = device_from_json(Json::parse(device_json(d).dump()));
    ASSERT_TRUE(back) << back.error();
    // These are optionals: for the plain device the comparison also requires that the field comes
    // back unset.
    EXPECT_EQ(back->tls, d.tls);
    EXPECT_EQ(back->fp, d.fp);
    EXPECT_EQ(back->name, d.name);
  }
}

}  // namespace
}  // namespace pln
