// The speech-server client against the fake server of fake_speech.py.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive/testing/fixtures.hpp"
#include "core/testing/result_error.hpp"
#include "media/tts.hpp"

namespace pln {
namespace {

using fixtures::PortServer;

TEST(SpeechEndpoint, OneEndpointForEveryWayOfWritingTheAddress) {
  // Blanks and trailing slashes are dropped, and /v1 is added unless the address already ends in
  // it. Only one is absorbed: "/v1/v1" keeps both, and "/api" gets its own.
  const std::pair<const char*, const char*> cases[] = {
      {"http://h:8880", "http://h:8880/v1/audio/voices"},
      {"  http://h:8880///  ", "http://h:8880/v1/audio/voices"},
      {"http://h:8880/v1/", "http://h:8880/v1/audio/voices"},
      {"http://h:8880/v1/v1", "http://h:8880/v1/v1/audio/voices"},
      {"http://h:8880/api", "http://h:8880/api/v1/audio/voices"},
  };
  for (auto [base, want] : cases) EXPECT_EQ(speech_endpoint(base, "audio/voices"), want) << base;
}

// One server process serves the whole suite, so its pointer is static and is made before the first
// test and deleted after the last. The first part of the path, given by `kind`, picks how the
// server behaves.
class SpeechServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PortServer({"python3", PAGELIN_FAKE_SPEECH}); }
  static void TearDownTestSuite() { delete server_; }
  std::string at(std::string_view kind) const { return fmt::format("http://127.0.0.1:{}/{}", server_->port(), kind); }
  static PortServer* server_;
};
PortServer* SpeechServer::server_ = nullptr;

TEST_F(SpeechServer, VoiceListsAndTheirFailures) {
  // Without a port there is no server, and the cases below would fail for the wrong reason.
  ASSERT_GT(server_->port(), 0);
  using Names = std::vector<std::string>;
  // An empty list is a success. An answer without a usable list, a 404 among them, gives one
  // common error, while a 500 passes on its status.
  const std::pair<const char*, Result<Names>> cases[] = {
      {"strings", Names{"a", "b"}},
      {"objects", Names{"x", "z"}},
      {"empty", Names{}},
      {"nolist", fail("ttsNoVoiceList")},
      {"notjson", fail("ttsNoVoiceList")},
      {"notfound", fail("ttsNoVoiceList")},
      {"broken", fail("500 Internal Server Error from the server")},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(tts_voices({at(kind) + "/v1/"}), want) << kind;
}

TEST_F(SpeechServer, SpeechSendsItsFiveMembersAndReadsErrorAnswers) {
  ASSERT_GT(server_->port(), 0);
  // The blank model falls back to "kokoro". The echo answer is the request body itself, so the
  // check covers the member order and the escaped quotes too.
  SpeechText text{"  ", "af_heart", "Hi \"there\"", 1.25};
  EXPECT_EQ(tts_speak({at("echo")}, text),
            R"({"input":"Hi \"there\"","model":"kokoro","response_format":"mp3","speed":1.25,"voice":"af_heart"})");
  text.model = " tts-1 ";
  // On failure the empty string has no match, so the check fails without reading a missing value.
  EXPECT_NE(tts_speak({at("echo")}, text).value_or("").find(R"("model":"tts-1")"), std::string::npos);
  // An answer with no bytes is a failure even without an error status. Otherwise the status is
  // followed by the server's message where one could be read.
  const std::pair<const char*, const char*> failures[] = {
      {"silent", "ttsError: empty audio"},
      {"novoice", "ttsError: 400 Bad Request No such voice"},
      {"invalid", "ttsError: 422 Unprocessable Entity"},
      {"detail", "ttsError: 409 Conflict Busy"},
      {"unavailable", "ttsError: 503 Service Unavailable"},
      {"huge", "ttsError: the audio is too large"},
  };
  for (auto [kind, want] : failures) EXPECT_EQ(error_of(tts_speak({at(kind)}, text)), want) << kind;
}

TEST(SpeechClient, NothingListeningIsOfflineAndABadAddressSaysWhy) {
  // Port 1 on the loopback: nothing listens there.
  EXPECT_EQ(error_of(tts_voices({"http://127.0.0.1:1"})), "ttsOffline");
  EXPECT_EQ(error_of(tts_speak({"http://127.0.0.1:1"}, {})), "ttsOffline");
  // An address that cannot be used must not be reported as a server that is offline.
  auto bad = tts_voices({"no such scheme://x"});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error(), "ttsOffline");
  EXPECT_FALSE(bad.error().empty());
}

// This test takes as long as the client's own time limit for the voice list.
TEST_F(SpeechServer, AServerThatNeverAnswersTimesTheVoiceListOut) {
  ASSERT_GT(server_->port(), 0);
  EXPECT_EQ(error_of(tts_voices({at("hang")})), "ttsTimeout");
}

}  // namespace
}  // namespace pln
