/*
 * Makes, keeps and checks the certificate by which a device is known to its peers, and derives its
 * ids and default name. load_or_create_identity tries the kept JSON file first and falls back to
 * make_share_identity, whose result it returns only once it is on disk. The fingerprint is
 * computed from the certificate's DER in both cases and isn't stored. Device ids and share ids are
 * the first 16 digits of a SHA-256, the former of fixed input, the latter of changing input.
 */
#include "share/identity.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <spdlog/spdlog.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/base64.hpp"
#include "core/freeing_ptr.hpp"
#include "core/json.hpp"
#include "core/json_parse.hpp"
#include "core/log.hpp"
#include "core/sha256.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "platform/durable_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/processes.hpp"
#include "platform/system.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kIdentityCap = 1 << 20;

using PkeyPtr = FreeingPtr<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = FreeingPtr<X509, X509_free>;
using ExtPtr = FreeingPtr<X509_EXTENSION, X509_EXTENSION_free>;
using P8Ptr = FreeingPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// Runs an OpenSSL i2d call with a null output pointer, which makes OpenSSL allocate the buffer;
// the bytes are copied out and the buffer is freed here. A length of zero or less is a failure.
template <class F>
std::optional<std::string> der_of(F to_der) {
  unsigned char* out = nullptr;
  const int n = to_der(&out);
  if (n <= 0 || !out) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return bytes;
}

// Needs cert and key to be strings of decodable base64; other content gives none, which makes the
// caller replace the file.
std::optional<ShareIdentity> read_identity(const std::string& text) {
  auto parsed = parse_json_unique_keys(text);
  if (parsed.fault != JsonFault::None || !parsed.value.is_object()) return std::nullopt;
  auto cert = parsed.value.find("cert");
  auto key = parsed.value.find("key");
  if (cert == parsed.value.end() || key == parsed.value.end() || !cert->is_string() || !key->is_string())
    return std::nullopt;
  auto cert_der = base64_decode(cert->get<std::string>());
  auto key_der = base64_decode(key->get<std::string>());
  if (!cert_der || !key_der) return std::nullopt;
  return ShareIdentity{*cert_der, *key_der, cert_fingerprint(*cert_der)};
}

// A null pointer, invalid UTF-8 and a name of spaces alone count as no name, so
// default_device_name moves on to its next source.
std::optional<std::string> usable_name(const char* value) {
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  auto trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<ShareIdentity> make_share_identity() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  X509Ptr cert(X509_new());
  if (!key || !cert) return std::nullopt;
  // X.509 counts versions from zero, so 2 means v3, the version that allows extensions. The
  // certificate is valid from now for 3650 days.
  bool ok = X509_set_version(cert.get(), 2) && ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) &&
            X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) &&
            X509_time_adj_ex(X509_getm_notAfter(cert.get()), 3650, 0, nullptr) &&
            X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("pagelin.local"), -1,
                                  -1, 0) &&
       X509_set_issuer_name(cert.get(), name);
  if (!ok) return std::nullopt;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here, as it signs itself.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  ExtPtr san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:pagelin.local"));
  // The signature covers the extension, so signing has to come last.
  if (!san || !X509_add_ext(cert.get(), san.get(), -1) || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return std::nullopt;
  auto cert_der = der_of([&](unsigned char** out) { return i2d_X509(cert.get(), out); });
  P8Ptr p8(EVP_PKEY2PKCS8(key.get()));
  if (!p8) return std::nullopt;
  auto key_der = der_of([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(p8.get(), out); });
  if (!cert_der || !key_der) return std::nullopt;
  return ShareIdentity{*cert_der, *key_der, cert_fingerprint(*cert_der)};
}

std::optional<ShareIdentity> load_or_create_identity(const TempLedger& temps, const std::optional<fs::path>& folder) {
  if (!folder) return std::nullopt;
  const fs::path file = *folder / kShareIdentityFile;
  if (auto text = read_file_bytes(file, kIdentityCap)) {
    if (auto identity = read_identity(*text)) {
      // Tightening the permissions is an attempt: if it fails, the identity is still used.
      std::error_code ec;
      const auto perms = fs::status(file, ec).permissions();
      if (!ec && (perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
      return identity;
    }
    logger("app_lib::share")->warn("Pagelin Share: unreadable {}, making a new identity", file.string());
  }
  auto made = make_share_identity();
  auto no_identity = [](std::string_view why) -> std::optional<ShareIdentity> {
    logger("app_lib::share")->warn("Pagelin Share: no TLS identity: {}", why);
    return std::nullopt;
  };
  if (!made) return no_identity("couldn't generate a key and certificate");
  // The key's folder is our own data folder: no one else may enter it.
  if (auto private_folder = make_own_folder(*folder); !private_folder) return no_identity(private_folder.error());
  // The new identity is returned only after it is stored: one that lasted for this run alone would
  // be followed by another fingerprint, which peers that pinned this one wouldn't match.
  const Json record{{"cert", base64_encode(made->cert_der)}, {"key", base64_encode(made->key_der)}};
  if (auto written = write_bytes_beside(temps, file, record.dump(), WriteMode::Durable, Placement::Replace,
                                        fs::perms::owner_read | fs::perms::owner_write);
      !written)
    return no_identity(written.error());
  return made;
}

std::string cert_fingerprint(std::string_view der) { return sha256_hex(der); }

bool verify_pinned_cert(std::string_view der, std::string_view fp) { return cert_fingerprint(der) == fp; }

std::string share_device_id_of(std::string_view machine_id) {
  return sha256_hex(fmt::format("pagelin-share{}", machine_id)).substr(0, 16);
}

std::string share_device_id() {
  // Line ends are cut before hashing, so abc with and without a newline gives the same id. Without
  // a machine id, the prefix alone is hashed.
  auto text = machine_id_text().value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return share_device_id_of(text);
}

std::string new_share_id() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // The counter keeps two calls in one clock tick apart, and the process id two processes; a clock
  // before the epoch counts as 0.
  const auto n = counter.fetch_add(1);
  return sha256_hex(fmt::format("{}:{}:{}", nanos, n, current_pid())).substr(0, 16);
}

std::string default_device_name() {
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto name = usable_name(std::getenv(var))) return *name;
  }
  if (auto name = usable_name(host_name().c_str())) return *name;
  return "Pagelin PC";
}

bool is_share_fingerprint(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace pln
