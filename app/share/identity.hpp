// Who this device is to its peers: the TLS identity kept in "share-identity.json" (a P-256 key and its
// self-signed certificate for pagelin.local), the pinned-certificate check, and the ids and default name.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/temp_sweep.hpp"

namespace pln {

struct ShareIdentity {
  std::string cert_der;
  std::string key_der;  // PKCS#8; never logged or sent
  std::string fingerprint;
};

inline constexpr const char* kShareIdentityFile = "share-identity.json";

// The identity kept in `folder`, else a new one written there (0600 from its first byte); none when the
// folder is unknown or a new identity can't be made or kept. A file readable by others is set to 0600.
std::optional<ShareIdentity> load_or_create_identity(const TempLedger& temps,
                                                     const std::optional<std::filesystem::path>& folder);
// A new key and certificate, DER; none when OpenSSL fails.
std::optional<ShareIdentity> make_share_identity();

// SHA-256 of the DER, 64 lower-case hexadecimal digits.
std::string cert_fingerprint(std::string_view der);
// 64 lower-case hexadecimal digits, as cert_fingerprint writes them.
bool is_share_fingerprint(std::string_view text);
// Whether the presented certificate is the pinned one: its fingerprint equals `fp` exactly.
bool verify_pinned_cert(std::string_view der, std::string_view fp);

// 16 hexadecimal digits, stable on this machine: from /etc/machine-id (or dbus's copy, or "").
std::string share_device_id();
std::string share_device_id_of(std::string_view machine_id);
// 16 hexadecimal digits, new on every call.
std::string new_share_id();
// COMPUTERNAME, HOSTNAME, then the host name, trimmed; "Pagelin PC" when none is usable.
std::string default_device_name();

}  // namespace pln
