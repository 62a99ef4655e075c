// The update manifest on the product site:
//   {"version": "1.2.0", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/pagelin-1.2.0-linux-x86_64.tar.gz",
//                                   "signature": "<the .minisig file's text, or that text in base64>"}}}
#pragma once
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string file;  // the download's file name: the last part of its address's path
  std::string signature;
};

// Every field checked: a readable version, an https download of a release archive, a signature text.
Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view target = kUpdateTarget);

}  // namespace pln
