/*
 * Exercises how a Share identity, a certificate and its private key kept as base64 in one JSON
 * file, is made, stored, loaded again and replaced. The tests work in throwaway folders and
 * compare file modes, the stored text and the log lines that go with each outcome. A helper
 * decodes the DER with OpenSSL, so a fresh identity is judged by its real contents and not just by
 * being returned. The rest covers the pinned-fingerprint check, the device and share ids, and how
 * the default device name is picked from the environment.
 */
#include "share/identity.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "core/base64.hpp"
#include "core/testing/log_capture.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Only the permission bits are kept, without the file type. If stat fails, the zeroed struct makes
// this 0, so the caller's comparison fails too.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// The stream is a temporary, so the text is flushed and closed before the chmod. The mode is set
// explicitly because the umask would otherwise have a say in it.
void write_text(const fs::path& p, const std::string& text, unsigned mode = 0644) {
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

// The certificate's SANs as "DNS:name" texts, and whether the key is the certificate's own.
struct Checked {
  // A name that is not a DNS one is listed as "other", so an unexpected entry still spoils an
  // exact comparison.
  std::vector<std::string> sans;
  bool key_matches = false;
  bool p256 = false;
};

// DER that does not parse leaves the defaults in place, no names and both flags false, so callers
// see a failed expectation and not a crash. The d2i calls move the pointer they are given, which
// is why c and k are separate locals.
Checked check(const ShareIdentity& id) {
  Checked out;
  const auto* c = reinterpret_cast<const unsigned char*>(id.cert_der.data());
  X509* cert = d2i_X509(nullptr, &c, static_cast<long>(id.cert_der.size()));
  const auto* k = reinterpret_cast<const unsigned char*>(id.key_der.data());
  PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &k, static_cast<long>(id.key_der.size()));
  EVP_PKEY* key = p8 ? EVP_PKCS82PKEY(p8) : nullptr;
  if (cert) {
    // This returns a decoded copy that belongs to the caller, or null when the extension is
    // absent; hence the null test in the loop and the free after it.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
      const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
      if (n->type == GEN_DNS)
        out.sans.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)),
                                                ASN1_STRING_length(n->d.dNSName)));
      else
        out.sans.push_back("other");
    }
    GENERAL_NAMES_free(names);
    out.key_matches = key && X509_check_private_key(cert, key) == 1;
    // OpenSSL's name for the P-256 curve is "prime256v1".
    char group[32] = {};
    out.p256 = key && EVP_PKEY_get_group_name(key, group, sizeof group, nullptr) && std::string(group) == "prime256v1";
  }
  // The key is an object apart from the PKCS#8 wrapper it came from, so each has its own free. All
  // of them accept null.
  EVP_PKEY_free(key);
  PKCS8_PRIV_KEY_INFO_free(p8);
  X509_free(cert);
  return out;
}

TEST(ShareIdentity, MadeOnceKeptPrivateAndReused) {
  TempDir dir;
  const fs::path folder = dir / "data";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  auto first = load_or_create_identity(TempLedger(), folder);
  ASSERT_TRUE(first);
  const fs::path file = folder / kShareIdentityFile;
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  const Checked c = check(*first);
  EXPECT_EQ(c.sans, std::vector<std::string>{"DNS:pagelin.local"});
  EXPECT_TRUE(c.key_matches);
  EXPECT_TRUE(c.p256);
  EXPECT_TRUE(std::regex_match(first->fingerprint, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(first->fingerprint, cert_fingerprint(first->cert_der));

  // Two members, in order; a file that others could read is closed to them.
  std::ifstream in(file);
  // Stream-buffer iterators skip no whitespace, so even a trailing newline would break the
  // comparison below.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            R"({"cert":")" + base64_encode(first->cert_der) + R"(","key":")" + base64_encode(first->key_der) + R"("})");
  ::chmod(file.c_str(), 0644);
  // The file is now 0644. The same fingerprint shows it was reused, since a new key would give
  // another certificate, and the mode shows it was tightened on the way.
  auto again = load_or_create_identity(TempLedger(), folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fingerprint, first->fingerprint);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(ShareIdentity, TheKeysFolderIsMadePrivate) {
  // Missing, with its XDG base: both made 0700. There, open to all: tightened, its base left alone.
  TempDir dir;
  const fs::path base = dir / "share", folder = base / "com.pagelin.desktop";
  ASSERT_TRUE(load_or_create_identity(TempLedger(), folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(base), 0700u);
  TempDir other;
  // Here only the folder itself is loose and present, so the parent's 0755 must survive.
  const fs::path open = other / "com.pagelin.desktop";
  fs::create_directory(open);
  ::chmod(other.path().c_str(), 0755);
  ::chmod(open.c_str(), 0755);
  ASSERT_TRUE(load_or_create_identity(TempLedger(), open));
  EXPECT_EQ(mode_of(open), 0700u);
  EXPECT_EQ(mode_of(other.path()), 0755u);
}

TEST(ShareIdentity, UnreadableFilesAreReplacedWithAWarning) {
  // 17 bytes encode to 24 characters ending in a single "=", so cutting one character below
  // removes just the padding. In "QR==", Q is 16 and R is 17: the first eight bits give "A" and
  // the four left over are 0001, where strict base64 wants zeros.
  const std::string cert = base64_encode("certificate bytes");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cert a number", R"({"cert":1,"key":")" + cert + R"("})"},
      {"padding missing", R"({"cert":")" + cert.substr(0, cert.size() - 1) + R"(","key":")" + cert + R"("})"},
      {"non-zero trailing bits", R"({"cert":"QR==","key":")" + cert + R"("})"},
      {"key missing", R"({"cert":")" + cert + R"("})"},
      {"not JSON", "{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Written as 0644, so the 0600 expected at the end cannot be left over from the old file.
    write_text(dir / kShareIdentityFile, c.text);
    LogCapture log("app_lib::share");
    auto made = load_or_create_identity(TempLedger(), dir.path());
    ASSERT_TRUE(made);
    EXPECT_TRUE(check(*made).key_matches);
    EXPECT_TRUE(
        log.wait_for("Pagelin Share: unreadable " + (dir / kShareIdentityFile).string() + ", making a new identity"));
    EXPECT_EQ(mode_of(dir / kShareIdentityFile), 0600u);
  }
}

// Valid JSON and valid base64 are enough to load: the bytes come back as stored, with a
// fingerprint taken over them, and no new identity is made.
TEST(ShareIdentity, BytesThatAreNoCertificateLoadSilently) {
  TempDir dir;
  write_text(dir / kShareIdentityFile,
             R"({"cert":")" + base64_encode("abc") + R"(","key":")" + base64_encode("def") + R"("})", 0600);
  LogCapture log("app_lib::share");
  auto loaded = load_or_create_identity(TempLedger(), dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->cert_der, "abc");
  EXPECT_EQ(loaded->fingerprint, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(log.lines().empty());
}

TEST(ShareIdentity, NoFolderOrAnUnwritableOneGivesNone) {
  EXPECT_FALSE(load_or_create_identity(TempLedger(), std::nullopt));
  TempDir dir;
  write_text(dir / "file", "x");  // a file where the folder should be
  LogCapture log("app_lib::share");
  // A path below a regular file cannot be created by any user, root included, so this does not
  // hinge on permissions.
  EXPECT_FALSE(load_or_create_identity(TempLedger(), dir / "file" / "data"));
  EXPECT_TRUE(log.wait_for("Pagelin Share: no TLS identity: "));
}

TEST(ShareIdentity, PinnedCheckIsExact) {
  auto id = make_share_identity();
  ASSERT_TRUE(id);
  // Uppercasing changes the text only if it holds a letter from a to f, which 64 hex digits all
  // but surely do.
  std::string upper = id->fingerprint;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(verify_pinned_cert(id->cert_der, id->fingerprint));
  EXPECT_FALSE(verify_pinned_cert(id->cert_der, upper));
  EXPECT_FALSE(verify_pinned_cert(id->cert_der, id->fingerprint.substr(0, 62)));
}

TEST(ShareIds, FormsAndStability) {
  const std::regex hex16("[0-9a-f]{16}");
  EXPECT_TRUE(std::regex_match(share_device_id(), hex16));
  EXPECT_EQ(share_device_id(), share_device_id());
  EXPECT_NE(share_device_id_of("0123"), share_device_id_of("4567"));
  const auto a = new_share_id();
  const auto b = new_share_id();
  EXPECT_TRUE(std::regex_match(a, hex16));
  EXPECT_NE(a, b);
}

// COMPUTERNAME goes before HOSTNAME, and both are trimmed. A value that is blank or not valid
// UTF-8 is passed over for the next one.
TEST(ShareIds, DefaultDeviceName) {
  const struct {
    std::optional<std::string> computer, host;
    std::string expected;  // empty: the system's host name
  } cases[] = {
      {"  Desk  ", "other", "Desk"},
      {"   ", "Laptop", "Laptop"},
      {"\xff\xfe", " Laptop\t", "Laptop"},
  };
  for (const auto& c : cases) {
    ScopedEnv computer("COMPUTERNAME", c.computer);
    ScopedEnv host("HOSTNAME", c.host);
    EXPECT_EQ(default_device_name(), c.expected);
  }
  ScopedEnv computer("COMPUTERNAME", "  ");
  ScopedEnv host("HOSTNAME", std::nullopt);
  EXPECT_FALSE(default_device_name().empty());  // the host name, else "Pagelin PC"
}

}  // namespace
}  // namespace pln
