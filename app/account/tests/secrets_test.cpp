/*
 * Exercises the secret functions against an in-memory keyring that can be switched between open
 * and locked. Its state is static because SecretKeyring holds plain function pointers, which
 * cannot carry an object. SetUp therefore resets that state before each test, while `kept` starts
 * empty with each new fixture.
 */
#include <gtest/gtest.h>

#include <map>

#include "account/secrets.hpp"
#include "core/testing/log_capture.hpp"

namespace pln {
namespace {

// A keyring the test controls: open or locked, with what it holds.
struct FakeKeyring {
  static inline bool open = true;
  static inline std::map<std::string, std::string, std::less<>> held;
  static Result<std::optional<std::string>> lookup(std::string_view name) {
    if (!open) return fail("the collection is locked");
    auto it = held.find(name);
    // An unknown name is a successful answer holding no value, unlike the failure of a locked
    // keyring; get_secret treats the two differently.
    return it == held.end() ? std::optional<std::string>{} : std::optional<std::string>{it->second};
  }
  static Status store(std::string_view name, std::string_view, std::string_view secret) {
    if (!open) return fail("no such interface “org.freedesktop.Secret.Service”");
    held.insert_or_assign(std::string(name), std::string(secret));
    return {};
  }
  static Status clear(std::string_view name) {
    if (!open) return fail("the collection is locked");
    if (auto it = held.find(name); it != held.end()) held.erase(it);
    return {};
  }
};

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeKeyring::open = true;
    FakeKeyring::held.clear();
  }
  const SecretKeyring keyring{FakeKeyring::lookup, FakeKeyring::store, FakeKeyring::clear};
  KeptSecrets kept;
};

TEST_F(Secrets, OnlyTheKnownNamesAreKept) {
  for (const char* name : {"account.token", "suwayomi.password", "together.password", "tracker.anilist", "tracker.mal",
                           "tracker.mangabaka", "tracker.kitsu", "tracker.mangaupdates", "tracker.shikimori"})
    EXPECT_TRUE(secret_label(name)) << name;
  // Near misses of real names: a bare prefix, a trailing space, other capitals. They fail because
  // names are compared byte for byte, without trimming or case folding.
  for (const char* name : {"", "opds.pass", "tracker.", "tracker.other", "account.token ", "Account.Token"}) {
    EXPECT_EQ(set_secret(kept, keyring, name, "x").error(), "Unknown secret name.") << name;
    EXPECT_EQ(get_secret(kept, keyring, name).error(), "Unknown secret name.") << name;
    EXPECT_EQ(delete_secret(kept, keyring, name).error(), "Unknown secret name.") << name;
  }
  // The name is checked before the keyring is touched, so the refused writes left nothing behind.
  EXPECT_TRUE(FakeKeyring::held.empty());
}

TEST_F(Secrets, SetGetDeleteThroughTheKeyring) {
  ASSERT_TRUE(set_secret(kept, keyring, "account.token", "tok-1"));
  EXPECT_EQ(FakeKeyring::held.at("account.token"), "tok-1");
  EXPECT_EQ(*get_secret(kept, keyring, "account.token"), "tok-1");
  // The star unwraps the Result, so this expects a successful answer of "none", not an error.
  EXPECT_EQ(*get_secret(kept, keyring, "tracker.kitsu"), std::nullopt);
  ASSERT_TRUE(delete_secret(kept, keyring, "account.token"));
  EXPECT_FALSE(FakeKeyring::held.contains("account.token"));
  // Memory is asked before the keyring, so this would still give "tok-1" if the delete had cleared
  // the keyring alone.
  EXPECT_EQ(*get_secret(kept, keyring, "account.token"), std::nullopt);

  // A run that starts with the value in the keyring reads it from there.
  FakeKeyring::held["tracker.mal"] = "from before";
  KeptSecrets next_run;
  EXPECT_EQ(*get_secret(next_run, keyring, "tracker.mal"), "from before");
}

TEST_F(Secrets, WithoutAKeyringTheValueLastsForTheRunAndIsNeverLogged) {
  // Set up before the first call, so that the warnings of the failing set, get and delete are all
  // captured.
  LogCapture log("app_lib::secrets");
  FakeKeyring::open = false;
  EXPECT_EQ(set_secret(kept, keyring, "account.token", "s3cret-tok").error(),
            "No keyring is available, so Pagelin keeps this only until it closes.");
  EXPECT_EQ(*get_secret(kept, keyring, "account.token"), "s3cret-tok");
  // Nothing remembered and nothing readable: the sentence, not an empty answer that looks like "none".
  EXPECT_EQ(get_secret(kept, keyring, "tracker.kitsu").error(), "The keyring could not be read.");
  // Succeeds although the keyring refuses; the failing read after it shows that the run's copy is
  // gone.
  EXPECT_TRUE(delete_secret(kept, keyring, "account.token"));
  EXPECT_EQ(get_secret(kept, keyring, "account.token").error(), "The keyring could not be read.");
  // With no lines captured, the loop below would pass without checking anything.
  ASSERT_FALSE(log.lines().empty());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(Secrets, AKeyringThatLocksMidRunStillAnswersWhatThisRunRead) {
  FakeKeyring::held["account.token"] = "tok-2";
  // This read puts "tok-2" into `kept`; without it the same read after locking would fail.
  EXPECT_EQ(*get_secret(kept, keyring, "account.token"), "tok-2");
  FakeKeyring::open = false;
  EXPECT_EQ(*get_secret(kept, keyring, "account.token"), "tok-2");
  // A new value still replaces the old one for this run, though the keyring keeps the old.
  EXPECT_FALSE(set_secret(kept, keyring, "account.token", "tok-3"));
  EXPECT_EQ(*get_secret(kept, keyring, "account.token"), "tok-3");
}

}  // namespace
}  // namespace pln
