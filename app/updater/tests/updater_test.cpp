/*
 * Tests the updater from its parts up to the whole road: version and trusted-comment rules,
 * minisign texts made by the minisign program, manifest refusals, and then check, download,
 * staging and swap against a local HTTPS server. The UpdateRoad fixture lays out a running "old"
 * copy, a download folder, a signed release and a manifest that offers it. A test changes one of
 * these, runs check_for_update, download_and_stage or apply_staged_update, and looks at the error
 * sentence, the files on disk and the paths the server was asked for. Tables call SetUp again for
 * each case, within the same temporary folder and with the same key.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "platform/relaunch.hpp"
#include "platform/testing/scoped_env.hpp"
#include "tls_server.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"
#include "updater/version.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

// Parts compare as numbers, not as text, so 1.10.0 is above 1.9.0 and beta.2 is below beta.10. A
// pre-release ranks below its release, and what follows a "+" does not count.
TEST(ReleaseVersion, OrdersAsReleasesDo) {
  struct Case {
    const char *candidate, *current;
    bool newer;
  };
  const Case cases[] = {
      {"1.10.0", "1.9.0", true},
      {"1.9.0", "1.10.0", false},
      {"0.11.0", "0.11.0", false},
      {"0.11.1", "0.11.0", true},
      {"0.10.9", "0.11.0", false},
      {"2.0.0", "1.99.99", true},
      {"v0.12.0", "0.11.0", true},
      {"1.0.0", "1.0.0-beta", true},
      {"1.0.0-beta", "1.0.0", false},
      {"1.0.0-beta.2", "1.0.0-beta.10", false},
      {"1.0.0-rc.1", "1.0.0-beta.9", true},
      {"1.0.0+build.7", "1.0.0", false},
      // Unreadable versions are never an update.
      {"1.0", "0.9.0", false},
      {"01.0.0", "0.9.0", false},
      {"1.0.0-", "0.9.0", false},
      {"1.0.0.0", "0.9.0", false},
      {"one.two.three", "0.9.0", false},
      {"", "0.9.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_release(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

// The word must stand alone between spaces or tabs with the version directly after the colon:
// "xversion:1.2.0" and "version: 1.2.0" both name nothing. The version is handed back as written,
// with its "v".
TEST(ReleaseVersion, TheSignedVersionIsOneVersionWordOfTheTrustedComment) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"version:1.2.0", "1.2.0"},
      {"timestamp:1765879200\tfile:pagelin-1.2.0.zip\tversion:1.2.0 hashed", "1.2.0"},
      {"version:v1.2.0-beta.1", "v1.2.0-beta.1"},
      {"pagelin release 1.2.0", std::nullopt},
      {"xversion:1.2.0", std::nullopt},
      {"version: 1.2.0", std::nullopt},
      {"version:1.2", std::nullopt},
      {"version:1.2.0 version:1.3.0", std::nullopt},  // two claims vouch for neither
      {"", std::nullopt},
  };
  for (const auto& [comment, version] : cases) EXPECT_EQ(signed_release_version(comment), version) << comment;
}

// Two rules are checked here: which file a trusted comment names, and whether a file name belongs
// to a platform.
TEST(ReleaseVersion, TheSignedFileNamesItsPlatform) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> files = {
      {"timestamp:1765879200\tfile:pagelin-1.2.0-linux-x86_64.tar.gz\thashed", "pagelin-1.2.0-linux-x86_64.tar.gz"},
      {"version:1.2.0 file:a.zip", "a.zip"},
      {"version:1.2.0", std::nullopt},
      {"version:1.2.0 file:", std::nullopt},
      {"file:a.zip file:b.zip", std::nullopt},  // two claims vouch for neither
  };
  for (const auto& [comment, file] : files) EXPECT_EQ(signed_release_file(comment), file) << comment;
  // The platform must not be part of a longer word: "notlinux-x86_64" starts too early and
  // "linux-x86_64_v2" goes on too long. An underscore before the platform is accepted, one after
  // it is not.
  const std::vector<std::pair<std::string, bool>> names = {
      {"pagelin-1.2.0-linux-x86_64.tar.gz", true},     {"linux-x86_64.zip", true},
      {"pagelin_linux-x86_64-1.2.0.zip", true},        {"pagelin-1.2.0-linux-aarch64.tar.gz", false},
      {"pagelin-1.2.0-x86_64.tar.gz", false},          {"pagelin-1.2.0-notlinux-x86_64.tar.gz", false},
      {"pagelin-1.2.0-linux-x86_64_v2.tar.gz", false},
  };
  for (const auto& [name, ok] : names) EXPECT_EQ(release_file_for(name, "linux-x86_64"), ok) << name;
}

// ---- signatures made by Debian's minisign ----

std::string sh(const std::string& command) { return command + " </dev/null >/dev/null 2>&1"; }

// Makes a new key pair in its folder with the minisign program, so the parsers and checks are held
// against signatures this code did not make itself.
struct Signer {
  fs::path folder;
  std::string pub_text;  // the .pub file

  explicit Signer(fs::path f) : folder(std::move(f)) {
    fs::create_directories(folder);
    // -W makes a key without a password and -f replaces an earlier pair. With its input from
    // /dev/null, the program cannot stop a test by waiting for an answer.
    EXPECT_TRUE(fx::run(sh(std::string(PAGELIN_MINISIGN) + " -G -W -f -p " + fx::shell_quote(folder / "k.pub") +
                           " -s " + fx::shell_quote(folder / "k.key"))));
    pub_text = fx::read_file(folder / "k.pub");
  }
  // The .minisig text of `file`.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& comment = "pagelin release") const {
    // Each call writes to the same "sig" file, so the text is read back at once and handed out as
    // a string. -l asks for the legacy kind; without it the signature is over the file's hash.
    EXPECT_TRUE(fx::run(sh(std::string(PAGELIN_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " +
                           fx::shell_quote(folder / "k.key") + " -m " + fx::shell_quote(file) + " -x " +
                           fx::shell_quote(folder / "sig") + " -t " + fx::shell_quote(comment))));
    return fx::read_file(folder / "sig");
  }
  // The key is the second line of the file: 42 bytes in base64 are 42 / 3 * 4 = 56 characters.
  std::string key_line() const { return pub_text.substr(pub_text.find('\n') + 1, 56); }
};

std::string base64_of(const std::string& text) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size, not i < size - 2, because the size is unsigned and a text of one byte
  // would wrap around.
  for (; i + 2 < text.size(); i += 3) {
    // The casts keep bytes above 127 positive; a negative char would spread ones over the bits of
    // its neighbours.
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    for (int s : {18, 12, 6, 0}) out += table[(v >> s) & 63];
  }
  // What is left over is padded to four characters: one byte fills two characters and takes "==",
  // two bytes fill three and take "=".
  if (i + 1 == text.size()) {
    unsigned v = (unsigned char)text[i] << 16;
    out += table[(v >> 18) & 63], out += table[(v >> 12) & 63], out += "==";
  } else if (i + 2 == text.size()) {
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += table[(v >> 18) & 63], out += table[(v >> 12) & 63], out += table[(v >> 6) & 63], out += '=';
  }
  return out;
}

// Takes one signed file through both kinds of signature, then changes the comment, the key and the
// content one at a time. Each change must be refused although the rest still fits.
TEST(Minisign, AcceptsTheSignedFileAndRefusesEveryChange) {
  fx::TempDir dir;
  Signer signer(dir / "keys"), other(dir / "other");
  // 100,003 bytes are more than one 65,536-byte block, so the hash has to carry on across two
  // reads.
  fx::write_file(dir / "file.bin", std::string(100000, 'x') + "end");
  auto key = parse_minisign_key(base64_of(signer.pub_text));
  ASSERT_TRUE(key) << key.error();
  // 152 characters are 38 groups of four, enough for 112 to 114 bytes: the comment line, the
  // 56-character key line and their newlines.
  EXPECT_EQ(base64_of(signer.pub_text).size(), 152u);
  // The key's own line and the .pub text read as the same key.
  for (const auto& form : {signer.key_line(), signer.pub_text}) {
    auto same = parse_minisign_key(form);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->key, key->key);
  }
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string text = signer.sign(dir / "file.bin", legacy);
    auto sig = parse_minisign_signature(text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_TRUE(verify_minisign(dir / "file.bin", *key, *sig));
    auto from_base64 = parse_minisign_signature(base64_of(text));
    ASSERT_TRUE(from_base64);
    EXPECT_TRUE(verify_minisign(dir / "file.bin", *key, *from_base64));

    auto changed_comment = *sig;
    // The signature over the file still holds here; only the global signature can notice the added
    // character.
    changed_comment.trusted_comment += "!";
    EXPECT_FALSE(verify_minisign(dir / "file.bin", *key, changed_comment));
    auto other_sig = parse_minisign_signature(other.sign(dir / "file.bin", legacy));
    ASSERT_TRUE(other_sig);
    auto refused = verify_minisign(dir / "file.bin", *key, *other_sig);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("another key"), std::string::npos);
    // Another key that claims our key id still fails on the signature itself.
    other_sig->key_id = key->id;
    EXPECT_FALSE(verify_minisign(dir / "file.bin", *key, *other_sig));
  }
  std::string text = signer.sign(dir / "file.bin");
  // Parsed before the file is changed, so the signature belongs to the earlier content.
  auto sig = parse_minisign_signature(text);
  std::string bytes = fx::read_file(dir / "file.bin");
  // Flips a single bit and keeps the length, so nothing but the content differs.
  bytes[5000] ^= 1;
  fx::write_file(dir / "file.bin", bytes);
  EXPECT_FALSE(verify_minisign(dir / "file.bin", *key, *sig));
}

// "RWQ" opens like a key line but is far too short to be one. Of the signatures, the second has
// two lines instead of four, and the third has its four lines but only three bytes where 74 are
// needed.
TEST(Minisign, RefusesMalformedKeysAndSignatures) {
  for (std::string_view bad : {"", "RWQ", "not base64 at all!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_FALSE(parse_minisign_key(bad)) << bad;
  for (std::string_view bad :
       {"", "untrusted comment: x\nRUQ=\n", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"})
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
}

TEST(UpdateManifest, RefusesWrongFields) {
  // A correct entry, put into the cases about other fields so that only the field under test is
  // wrong.
  const std::string good_entry = R"({"url": "https://h/pagelin-1.0.0.zip", "signature": "sig"})";
  struct Case {
    std::string text;
    const char* error_part;
  };
  const std::vector<Case> cases{
      {"not json", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {R"({"platforms": {"linux-x86_64": )" + good_entry + "}}", "\"version\""},
      {R"({"version": 12, "platforms": {"linux-x86_64": )" + good_entry + "}}", "\"version\""},
      {R"({"version": "1.0", "platforms": {"linux-x86_64": )" + good_entry + "}}", "\"version\""},
      {R"({"version": "1.0.0", "notes": 5, "platforms": {"linux-x86_64": )" + good_entry + "}}", "\"notes\""},
      {R"({"version": "1.0.0"})", "\"platforms\""},
      {R"({"version": "1.0.0", "platforms": {"windows-x86_64": )" + good_entry + "}}", "no download for linux-x86_64"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})", "\"url\""},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/a.zip"}}})", "\"signature\""},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "http://h/a.zip", "signature": "s"}}})",
       "not HTTPS"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/a.exe", "signature": "s"}}})",
       "release archive"},
  };
  // The part of the sentence shows which check refused the text; a failure alone could come from a
  // different field.
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_NE(m.error().find(c.error_part), std::string::npos) << c.text << " → " << m.error();
  }
  // The accepted form: the leading "v" is dropped from the version and the notes come through
  // unchanged.
  auto ok = parse_update_manifest(R"({"version": "v1.0.0", "notes": "- Reader: faster", "pub_date": "2026-12-01",
      "platforms": {"linux-x86_64": )" +
                                  good_entry + "}}");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->version, "1.0.0");
  EXPECT_EQ(ok->notes, "- Reader: faster");
}

// ---- the whole road against a local HTTPS server ----

// Where the release is offered: its name says its version and platform, as its signature does.
const std::string kArchive = "/pagelin-0.12.0-linux-x86_64.zip";
// Writes "new " and its second argument into the file named by its first. Run with one argument it
// leaves "new ", with "again" as the second it leaves "new again", so the tests can tell who
// started it.
const std::string kNewProgram = "#!/bin/sh\nprintf 'new %s' \"$2\" > \"$1\"\n";

// The address, the key and the layout in `config` all point into the temporary folder or at the
// local server, so a test can run the real functions and only replace what it is about.
class UpdateRoad : public ::testing::Test {
 public:  // the case tables arrange through a reference to the fixture
  void SetUp() override {
    // The new server is running before the old one is destroyed, and it has another port and
    // another certificate. The manifest and the settings below must therefore be built again after
    // this line.
    server = std::make_unique<testing::TlsServer>(dir / "ca.pem");
    fs::create_directories(dir / "apps/Pagelin");
    fx::write_file(dir / "apps/Pagelin/pagelin", "#!/bin/sh\nprintf old > \"$1\"\n");
    // The script is really run by some tests, so it needs the right to execute.
    fs::permissions(dir / "apps/Pagelin/pagelin", fs::perms::owner_all);
    fx::write_file(dir / "apps/Pagelin" / kReleaseMarker, "");
    fs::create_directories(dir / "downloads");
    // The modes are those of regular files; the program's 0100755 must survive unpacking, or the
    // swapped-in copy could not be started.
    archive = fx::make_zip({{"pagelin", kNewProgram, fx::Deflate, false, false, 0100755},
                            {std::string(kReleaseMarker), "", fx::Deflate, false, false, 0100644},
                            {"share/notes.txt", std::string(300000, 'n'), fx::Deflate, false, false, 0100644}})
                  .bytes;
    // minisign signs files, not bytes in memory. The copy lies outside "downloads", which several
    // tests require to be empty.
    fx::write_file(dir / "keys-archive.zip", archive);
    signature = release_signature(dir / "keys-archive.zip");
    serve_manifest("0.12.0", server->url(kArchive), signature);
    server->answer(kArchive, {200, archive});
    config.manifest_url = server->url("/latest.json");
    // The ".pub" text in base64, one of the three forms parse_minisign_key reads.
    config.public_key = base64_of(signer.pub_text);
    config.current_version = "0.11.0";
    config.ca_file = dir / "ca.pem";
    config.layout = {dir / "apps/Pagelin", "pagelin"};
    // Answers yes for any folder, so the outcome does not depend on the rights of whoever runs the
    // tests.
    config.can_write = [](const fs::path&) { return true; };
    config.download_folder = dir / "downloads";
  }

  // The way releases are signed: the trusted comment names the version and the file as it is offered.
  std::string release_signature(const fs::path& file, const std::string& version = "0.12.0", const Signer* by = nullptr,
                                const std::string& name = kArchive.substr(1)) const {
    // `by` signs with another key and `name` claims another file, while the signed bytes stay
    // those of `file`.
    return (by ? *by : signer).sign(file, false, "version:" + version + " file:" + name);
  }

  std::string archive_url() const { return server->url(kArchive); }

  void serve_manifest(const std::string& version, const std::string& url, const std::string& sig) {
    Json m{{"version", version},
           {"notes", "- Reader: pages turn faster\n- Library: fixes"},
           {"pub_date", "2026-12-16T10:00:00Z"},
           {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}}}}}};
    // Replaces only the answer for this path; the archive stays available at its own.
    server->answer("/latest.json", {200, m.dump()});
  }

  // Every event of one install, in order.
  Status install(std::vector<Json>* events = nullptr) {
    // Errors of the check are passed on unchanged, so a case may be refused by the check or by the
    // download and still be judged by its sentence. A check that finds nothing newer becomes the
    // error "no update".
    auto found = check_for_update(config);
    if (!found) return std::unexpected(found.error());
    if (!*found) return fail("no update");
    return download_and_stage(config, **found, [&](const Json& e) {
      if (events) events->push_back(e);
    });
  }

  // Nothing beside the running copy and nothing left in the download folder.
  void expect_nothing_written() {
    // Comparing the whole list also catches a forgotten "Pagelin.update" or
    // "Pagelin.update-partial". A test that puts something else into "apps" cannot use this
    // helper.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir / "apps")) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"Pagelin"});
    EXPECT_TRUE(fs::is_empty(dir / "downloads"));
    EXPECT_NE(fx::read_file(dir / "apps/Pagelin/pagelin").find("old"), std::string::npos);
  }

  // The program in the folder, run to completion: what it wrote.
  std::string run_program() {
    const fs::path out = dir / "ran.txt";
    // Removed first, so that the output of an earlier run is not taken for this one.
    fs::remove(out);
    EXPECT_TRUE(fx::run(fx::shell_quote(config.layout.folder / config.layout.executable) + " " + fx::shell_quote(out)));
    return fs::exists(out) ? fx::read_file(out) : std::string("(did not run)");
  }
  std::vector<std::string> beside_program() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "apps")) names.push_back(e.path().filename().string());
    // Directory order is not specified, so the names are sorted before a test compares them.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first because the members below are built from its path; it is also destroyed last,
  // after the server has stopped.
  fx::TempDir dir;
  // The old copy a swap replaces goes to the Trash: this one.
  testing::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
  Signer signer{dir / "keys"};
  std::unique_ptr<testing::TlsServer> server;
  std::string archive, signature;
  UpdaterConfig config;

  // A way the road refuses: what it arranges on a fresh fixture, and a part of the sentence it ends with.
  struct Refusal {
    const char* what;
    std::function<void(UpdateRoad&)> arrange;
    const char* error_part;
  };
  // Each case on a fresh fixture: `step` fails with a sentence holding the case's part.
  template <class Step>
  void expect_refused(const std::vector<Refusal>& cases, Step step) {
    // The assertion on `r` leaves this loop at the first case that is not refused, so the cases
    // after it do not run then.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // Comes before `arrange`, because it writes the files, answers and settings the case is
      // about to change.
      SetUp();
      c.arrange(*this);
      auto r = step();
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
  }
};

// A manifest that is not newer is a success with an empty value, not an error. The test keeps
// these two outcomes apart.
TEST_F(UpdateRoad, CheckFindsANewerReleaseOnly) {
  auto found = check_for_update(config);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->manifest.version, "0.12.0");
  EXPECT_EQ((*found)->manifest.notes, "- Reader: pages turn faster\n- Library: fixes");
  EXPECT_EQ((*found)->current_version, "0.11.0");
  for (const char* not_newer : {"0.11.0", "0.10.9"}) {
    // The signature still names 0.12.0 here. The check must stop at "not newer" before it compares
    // the two versions, or this would be an error.
    serve_manifest(not_newer, server->url(kArchive), signature);
    auto none = check_for_update(config);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value()) << not_newer;
  }
  config.current_version = "0.9.0";
  // 0.10.0 over 0.9.0 is where a comparison as text would go wrong. The release is signed again
  // because the signature must name the offered version.
  serve_manifest("0.10.0", server->url(kArchive), release_signature(dir / "keys-archive.zip", "0.10.0"));
  EXPECT_TRUE(check_for_update(config)->has_value());
}

TEST_F(UpdateRoad, CheckRefusals) {
  // Each case spoils one thing of a check that would otherwise find the update, and names the
  // sentence that belongs to it.
  const std::vector<Refusal> cases{
      {"no address in this build", [](UpdateRoad& t) { t.config.manifest_url.clear(); }, "no update address"},
      {"plain HTTP", [](UpdateRoad& t) { t.config.manifest_url = "http://127.0.0.1:1/latest.json"; }, "HTTPS"},
      {"untrusted certificate", [](UpdateRoad& t) { t.config.ca_file.reset(); }, "Could not reach"},
      {"huge manifest",
       [](UpdateRoad& t) {
         // 2 MiB, twice what is accepted, with the length announced up front.
         t.server->answer("/latest.json", {200, std::string(2u << 20, ' ')});
       },
       "larger than 1 MiB"},
      {"huge manifest without a length",
       [](UpdateRoad& t) {
         // The same body without a length: the excess can only be noticed by counting what
         // arrives.
         t.server->answer("/latest.json", {200, std::string(2u << 20, ' '), {}, false});
       },
       "larger than 1 MiB"},
      {"malformed manifest",
       [](UpdateRoad& t) {
         // The text stops in the middle of an object, as a cut transfer would leave it.
         t.server->answer("/latest.json", {200, "{\"version\": "});
       },
       "not valid"},
      {"missing manifest",
       [](UpdateRoad& t) {
         t.server->answer("/latest.json", {404, "gone"});
       },
       "HTTP 404"},
      {"redirect to another host",
       [](UpdateRoad& t) {
         // "localhost" leads to this same server, and its certificate covers that name too, so
         // only the rule about the host can refuse the redirect.
         t.server->answer("/latest.json", {302, "", {{"Location", t.server->url("/elsewhere.json", "localhost")}}});
       },
       "another host"},
  };
  expect_refused(cases, [&] { return check_for_update(config); });
}

TEST_F(UpdateRoad, RedirectsOnTheSameHostAreFollowed) {
  // The location is a bare path, which has to be resolved against the address that was asked.
  server->answer("/moved.json", {301, "", {{"Location", "/latest.json"}}});
  config.manifest_url = server->url("/moved.json");
  auto found = check_for_update(config);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->has_value());
}

// Follows one release from the check to the running program: the events, the staged folder, the
// swap and a start of the new copy.
TEST_F(UpdateRoad, InstallStagesTheReleaseAndARestartRunsIt) {
  std::vector<Json> events;
  auto done = install(&events);
  ASSERT_TRUE(done) << done.error();
  // Staged beside the running copy, which is untouched until the swap.
  EXPECT_EQ(fx::read_file(dir / "apps/Pagelin.update/pagelin"), kNewProgram);
  EXPECT_NE(fx::read_file(dir / "apps/Pagelin/pagelin").find("old"), std::string::npos);
  // The archive has done its work once it is unpacked and must not stay behind.
  EXPECT_TRUE(fs::is_empty(dir / "downloads"));
  // One event for the start, at least one for progress and one for the end; how many chunks there
  // are depends on the transfer.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            Json::parse(fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", archive.size())));
  EXPECT_EQ(events.back(), Json::parse(R"({"event":"Finished"})"));
  std::uint64_t sum = 0;
  // Leaves out the first and the last event, which are checked above.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  // The chunks must add up to the whole archive, so no byte is reported twice or left out.
  EXPECT_EQ(sum, archive.size());

  auto swapped = apply_staged_update(config.layout);
  ASSERT_TRUE(swapped) << swapped.error();
  EXPECT_TRUE(*swapped);
  // The exchange put the old copy at this path; it is gone only because it was then moved to the
  // Trash.
  EXPECT_FALSE(fs::exists(dir / "apps/Pagelin.update"));
  EXPECT_FALSE(fs::exists(dir / "apps/Pagelin.old"));
  EXPECT_EQ(fx::read_file(dir / "apps/Pagelin/share/notes.txt").size(), 300000u);
  const fs::path marker = dir / "ran.txt";
  // The first item of the list is the program's own name, so the script sees the marker's path as
  // its first argument and "again" as its second.
  ASSERT_TRUE(spawn_detached(config.layout.folder / config.layout.executable, {"pagelin", marker.string(), "again"}));
  // The detached program writes the marker on its own time: wait for its whole text (the shell makes the file
  // before printf fills it); the deadline only catches a program that never runs.
  auto written = [&] { return fs::exists(marker) && fx::read_file(marker) == "new again"; };
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !written() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fx::read_file(marker), "new again");
  // Nothing staged: the next exit swaps nothing.
  EXPECT_FALSE(*apply_staged_update(config.layout));
}

// stage_update finds no program at the top, takes the one folder inside and renames that into
// place, so "pagelin" ends up directly in the staged folder.
TEST_F(UpdateRoad, ReleaseArchiveWithOneTopFolder) {
  archive = fx::make_zip({{"pagelin-0.12.0/pagelin", kNewProgram, fx::Deflate, false, false, 0100755},
                          {"pagelin-0.12.0/" + std::string(kReleaseMarker), ""}})
                .bytes;
  fx::write_file(dir / "top.zip", archive);
  server->answer(kArchive, {200, archive});
  serve_manifest("0.12.0", server->url(kArchive), release_signature(dir / "top.zip"));
  auto done = install();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(fx::read_file(dir / "apps/Pagelin.update/pagelin"), kNewProgram);
  // Only the inner folder was moved away, so the temporary folder around it has to be removed
  // separately.
  EXPECT_FALSE(fs::exists(dir / "apps/Pagelin.update-partial"));
}

TEST_F(UpdateRoad, NoLengthGivesProgressWithoutTotal) {
  // The last value is `send_length`: the body then ends when the connection closes.
  server->answer(kArchive, {200, archive, {}, false});
  std::vector<Json> events;
  auto done = install(&events);
  ASSERT_TRUE(done) << done.error();
  ASSERT_FALSE(events.empty());
  // An unknown length is reported as null, not as 0, which would read as an empty download.
  EXPECT_EQ(events.front(), Json::parse(R"({"event":"Started","data":{"contentLength":null}})"));
  EXPECT_EQ(events.back()["event"], "Finished");
}

// Refusals from the transfer, the signature, the archive's content and the place of the running
// copy. After each one the disk must look as it did before.
TEST_F(UpdateRoad, BadDownloadsInstallNothing) {
  const std::vector<Refusal> cases{
      {"flipped byte",
       [](UpdateRoad& t) {
         std::string bytes = t.archive;
         // One changed bit in the middle leaves the length right, so only the signature can find
         // it.
         bytes[bytes.size() / 2] ^= 0x20;
         t.server->answer(kArchive, {200, bytes});
       },
       "does not match"},
      {"another key's signature",
       [](UpdateRoad& t) {
         Signer other(t.dir / "other");
         t.serve_manifest("0.12.0", t.server->url(kArchive),
                          t.release_signature(t.dir / "keys-archive.zip", "0.12.0", &other));
       },
       "another key"},
      {"unsigned", [](UpdateRoad& t) { t.serve_manifest("0.12.0", t.server->url(kArchive), "unsigned"); },
       "not in the minisign format"},
      {"truncated download",
       [](UpdateRoad& t) {
         testing::Answer a{200, t.archive};
         // Half the body is sent under the full Content-Length, so the transfer itself can tell
         // that something is missing.
         a.cut_at = t.archive.size() / 2;
         t.server->answer(kArchive, a);
       },
       "ended early"},
      {"truncated without a length",
       [](UpdateRoad& t) {
         testing::Answer a{200, t.archive, {}, false};
         // Without a length the same cut looks like a complete answer. It is the signature that
         // refuses the half archive.
         a.cut_at = t.archive.size() / 2;
         t.server->answer(kArchive, a);
       },
       "does not match"},
      {"archive above the cap", [](UpdateRoad& t) { t.config.max_archive_bytes = t.archive.size() - 1; },
       "larger than"},
      {"redirect to another host",
       [](UpdateRoad& t) {
         t.server->answer(kArchive, {302, "", {{"Location", t.server->url(kArchive, "localhost")}}});
       },
       "another host"},
      {"package-managed copy", [](UpdateRoad& t) { t.config.can_write = [](const fs::path&) { return false; }; },
       "package manager"},
      {"signed archive without the program",
       [](UpdateRoad& t) {
         // Signed correctly for its version and file name, so the refusal has to come from
         // stage_update looking for the program.
         t.archive = fx::make_zip({{"readme.txt", "hi"}}).bytes;
         fx::write_file(t.dir / "empty.zip", t.archive);
         t.server->answer(kArchive, {200, t.archive});
         t.serve_manifest("0.12.0", t.server->url(kArchive), t.release_signature(t.dir / "empty.zip"));
       },
       "does not hold the program"},
      {"signed archive without the release marker",
       [](UpdateRoad& t) {
         // Here the program is there but the marker is not, which must be refused in the same way.
         t.archive = fx::make_zip({{"pagelin", kNewProgram, fx::Deflate, false, false, 0100755}}).bytes;
         fx::write_file(t.dir / "bare.zip", t.archive);
         t.server->answer(kArchive, {200, t.archive});
         t.serve_manifest("0.12.0", t.server->url(kArchive), t.release_signature(t.dir / "bare.zip"));
       },
       "does not hold the program"},
      {"copy outside a release folder", [](UpdateRoad& t) { fs::remove(t.dir / "apps/Pagelin" / kReleaseMarker); },
       "release folder of its own"},
  };
  expect_refused(cases, [&] {
    // The look at the disk belongs to each case, since the next SetUp writes to these folders
    // again.
    auto done = install();
    expect_nothing_written();
    return done;
  });
}

// A host that offers an old release, validly signed, under a higher number, another platform's release, or
// a signature that names no version or file: nothing is staged, and what the check refuses is never
// downloaded.
TEST_F(UpdateRoad, OnlyANewerReleaseAsSignedIsStaged) {
  struct Case {
    const char* what;
    std::function<void(UpdateRoad&)> arrange;
    std::string error;
    // Whether the archive was requested before the refusal: false when the check of the trusted
    // comment's words was enough, true when only the signature over them could tell.
    bool downloaded;
  };
  const std::vector<Case> cases{
      {"an old release offered as a new one",
       [](UpdateRoad& t) {
         // The key and the bytes are right; only the version in the trusted comment contradicts
         // the manifest.
         t.serve_manifest("99.0.0", t.archive_url(), t.release_signature(t.dir / "keys-archive.zip", "0.10.0"));
       },
       "The update's signature is for version 0.10.0, not 99.0.0 — it was refused.", false},
      {"the signed version a patch below the offered one",
       [](UpdateRoad& t) { t.serve_manifest("0.12.1", t.archive_url(), t.signature); },
       "The update's signature is for version 0.12.0, not 0.12.1 — it was refused.", false},
      {"a signature that names no version",
       [](UpdateRoad& t) { t.serve_manifest("0.12.0", t.archive_url(), t.signer.sign(t.dir / "keys-archive.zip")); },
       "The update's signature does not name its version — it was refused.", false},
      {"another platform's release, signed as such, in this platform's entry",
       [](UpdateRoad& t) {
         // The address and the signature agree with each other here, so comparing them is not
         // enough: the name must also fit the platform.
         const std::string arm = "pagelin-0.12.0-linux-aarch64.zip";
         t.server->answer("/" + arm, {200, t.archive});
         t.serve_manifest("0.12.0", t.server->url("/" + arm),
                          t.release_signature(t.dir / "keys-archive.zip", "0.12.0", nullptr, arm));
       },
       "The update's signature is for pagelin-0.12.0-linux-aarch64.zip, not a linux-x86_64 release — it was "
       "refused.",
       false},
      {"another platform's release under this platform's name",
       [](UpdateRoad& t) {
         t.serve_manifest(
             "0.12.0", t.archive_url(),
             t.release_signature(t.dir / "keys-archive.zip", "0.12.0", nullptr, "pagelin-0.12.0-linux-aarch64.zip"));
       },
       "The update's signature is for pagelin-0.12.0-linux-aarch64.zip, not pagelin-0.12.0-linux-x86_64.zip — it "
       "was refused.",
       false},
      {"a file name that holds the platform only inside another word",
       [](UpdateRoad& t) {
         // The platform's letters are all in this name, but they begin inside "notlinux".
         const std::string odd = "pagelin-0.12.0-notlinux-x86_64.zip";
         t.serve_manifest("0.12.0", t.server->url("/" + odd),
                          t.release_signature(t.dir / "keys-archive.zip", "0.12.0", nullptr, odd));
       },
       "not a linux-x86_64 release — it was refused.", false},
      {"a signature that names no file",
       [](UpdateRoad& t) {
         t.serve_manifest("0.12.0", t.archive_url(),
                          t.signer.sign(t.dir / "keys-archive.zip", false, "version:0.12.0"));
       },
       "The update's signature does not name its file — it was refused.", false},
      {"the file word rewritten after signing",
       [](UpdateRoad& t) {
         auto arm =
             t.release_signature(t.dir / "keys-archive.zip", "0.12.0", nullptr, "pagelin-0.12.0-linux-aarch64.zip");
         // Changes the text of the finished signature so that its words agree with the manifest.
         // The check has nothing to object to, the archive is fetched, and the global signature
         // then gives the change away.
         arm.replace(arm.find("aarch64"), 7, "x86_64");
         t.serve_manifest("0.12.0", t.archive_url(), arm);
       },
       "The update's trusted comment was changed — it was not installed.", true},
      {"the version word rewritten after signing",
       [](UpdateRoad& t) {
         auto old = t.release_signature(t.dir / "keys-archive.zip", "0.10.0");
         // As above with the version: both words have 14 characters, and the rewritten one claims
         // the offered release.
         old.replace(old.find("version:0.10.0"), 14, "version:0.12.0");
         t.serve_manifest("0.12.0", t.archive_url(), old);
       },
       "The update's trusted comment was changed — it was not installed.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange(*this);
    auto done = install();
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    // SetUp started a new server, so the list holds this case only: the manifest alone, or the
    // manifest and the archive.
    EXPECT_EQ(server->asked().size(), c.downloaded ? 2u : 1u);
    expect_nothing_written();
  }

  // An update kept from a check is still refused when its signed version is not newer than the running one.
  SetUp();
  auto found = check_for_update(config);
  ASSERT_TRUE(found && *found);
  // The update found above is kept while the running version moves on, as when another update was
  // installed in between. download_and_stage has to compare again and not rely on the earlier
  // check.
  config.current_version = "0.12.0";
  auto same = download_and_stage(config, **found, [](const Json&) {});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "The update's version 0.12.0 is not newer than this one (0.12.0) — it was refused.");
  config.current_version = "0.13.0";
  EXPECT_FALSE(download_and_stage(config, **found, [](const Json&) {}));
  // Only the manifest was asked for, so both refusals came before the download began.
  EXPECT_EQ(server->asked(), std::vector<std::string>{"/latest.json"});
  expect_nothing_written();
}

// Stops the swap after each of its steps and checks two things: the program can be run at once,
// and the next exit brings the folders to the same end state as an uncut swap.
TEST_F(UpdateRoad, ASwapCutShortLeavesAWorkingProgramAndTheNextOneFinishesIt) {
  // Thrown from the hook to leave the swap at that step, with no later step carried out. An own
  // type keeps it apart from real errors.
  struct Cut {};
  const std::pair<const char*, std::optional<SwapStep>> cuts[] = {
      {"staged, killed before its exit", std::nullopt},
      {"exchanged", SwapStep::Exchanged},
      {"settled", SwapStep::Settled},
      {"trashed", SwapStep::Removed},
  };
  for (const auto& [label, cut] : cuts) {
    SCOPED_TRACE(label);
    SetUp();
    // A neighbour in the same parent folder, which neither the swap nor its clean-up may touch.
    fx::write_file(dir / "apps/tool", "another program");
    ASSERT_TRUE(install());
    EXPECT_EQ(run_program(), "old");
    if (cut) {
      try {
        (void)apply_staged_update(config.layout, [&](SwapStep done) {
          if (done == *cut) throw Cut{};
        });
        // Reached only when the swap ran to its end without reporting the step, in which case
        // nothing was cut.
        ADD_FAILURE() << "the hook was not reached";
      } catch (const Cut&) {
      }
    }
    // Whatever step the swap stopped at, the folder holds a whole program: the new one once the exchange
    // is made, the old one with the update still staged before.
    EXPECT_EQ(run_program(), cut ? "new " : "old");
    EXPECT_EQ(fx::read_file(dir / "apps/tool"), "another program");
    // The next exit finishes the swap, or makes it: the old copy goes to the Trash, and never back in place.
    auto next = apply_staged_update(config.layout);
    ASSERT_TRUE(next) << next.error();
    // True means that this exit made the exchange. After a cut the exchange had already happened,
    // so this call only tidies up and reports false; without a cut it does the swap itself.
    EXPECT_EQ(*next, !cut);
    EXPECT_EQ(beside_program(), (std::vector<std::string>{"Pagelin", "tool"}));
    EXPECT_EQ(run_program(), "new ");
    EXPECT_FALSE(fs::exists(dir / "apps/Pagelin/.pagelin-staged"));
    // The old copy lies in the Trash as "Pagelin.update" because the exchange had moved it to the
    // staged folder's path.
    EXPECT_TRUE(fs::exists(dir / "data/Trash/files/Pagelin.update/pagelin"));
    EXPECT_NE(fx::read_file(dir / "data/Trash/files/Pagelin.update/pagelin").find("old"), std::string::npos);
    EXPECT_FALSE(*apply_staged_update(config.layout));
    // SetUp does not empty this Trash. Without the removal the next case could find the old copy
    // of this one and pass on it.
    fs::remove_all(dir / "data");
  }
}

// Checks both ways into a shared folder: a staged update waiting beside it at exit, and a new
// install started from it.
TEST_F(UpdateRoad, OnlyItsOwnReleaseFolderIsSwapped) {
  ASSERT_TRUE(install());
  // The program copied into a folder shared with other programs: that folder is never exchanged.
  fs::create_directories(dir / "bin");
  fs::copy_file(dir / "apps/Pagelin/pagelin", dir / "bin/pagelin");
  fx::write_file(dir / "bin/tool", "another program");
  // Moves the staged update to where apply_staged_update looks for a layout whose folder is "bin".
  fs::rename(dir / "apps/Pagelin.update", dir / "bin.update");
  const InstallLayout shared{dir / "bin", "pagelin"};
  auto refused = apply_staged_update(shared);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNotReleaseFolder);
  EXPECT_EQ(fx::read_file(dir / "bin/tool"), "another program");
  EXPECT_NE(fx::read_file(dir / "bin/pagelin").find("old"), std::string::npos);
  // The refused update is removed too, so later exits do not meet it again.
  EXPECT_FALSE(fs::exists(dir / "bin.update"));
  config.layout = shared;
  auto not_offered = install();
  ASSERT_FALSE(not_offered);
  EXPECT_EQ(not_offered.error(), kNotReleaseFolder);
  EXPECT_FALSE(fs::exists(dir / "bin.update"));
}

// The target name is taken in two ways, by a link to another file and by a plain file. Both must
// make the download fail and leave the existing content alone.
TEST_F(UpdateRoad, TheDownloadIsCreatedAfreshNeverThroughAPlacedName) {
  fx::write_file(dir / "victim", "kept");
  fs::create_symlink(dir / "victim", dir / "downloads/placed.zip");
  fx::write_file(dir / "downloads/present.zip", "kept too");
  for (const char* name : {"placed.zip", "present.zip"}) {
    // Only the certificate file is given; the other options keep their defaults, and the empty
    // events mean that nobody listens.
    auto done = download_https(server->url(kArchive), dir / "downloads" / name, {dir / "ca.pem"}, {});
    EXPECT_FALSE(done) << name;
  }
  EXPECT_EQ(fx::read_file(dir / "victim"), "kept");
  // Clean-up after a failure covers only what the download itself wrote, so a file that was there
  // before must survive.
  EXPECT_EQ(fx::read_file(dir / "downloads/present.zip"), "kept too");
}

// First a folder that cannot be written, then system folders that supposedly can.
TEST_F(UpdateRoad, PackageManagedCopyIsNeverDownloaded) {
  config.can_write = [](const fs::path&) { return false; };
  EXPECT_FALSE(install());
  // The manifest was read but the archive was not: the place of the copy is checked before the
  // download.
  EXPECT_EQ(server->asked(), std::vector<std::string>{"/latest.json"});
  config.can_write = [](const fs::path&) { return true; };
  // can_write says yes here, so the refusal rests on the path alone. The two folders under
  // "/usr/local" count as below "/usr".
  for (const char* system : {"/usr/lib/pagelin", "/usr/local/pagelin", "/usr/local/bin"}) {
    config.layout = {system, "pagelin"};
    auto refused = install();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kPackageManaged) << system;
  }
}

}  // namespace
}  // namespace pln
