// The speech-server client: the voice list and one text's audio from a server with an OpenAI-style speech
// interface. Each call builds its own request and keeps nothing; failures are the short codes the narrator
// reads ("ttsOffline", "ttsTimeout", "ttsNoVoiceList") or a text that begins "ttsError: ".
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace pln {

// The address of an endpoint: the base trimmed, its trailing "/" and one final "/v1" removed, then
// "/v1/" and the path.
std::string speech_endpoint(std::string_view base, std::string_view path);

struct SpeechServerCall {
  std::string url;  // the server's address as the user gave it
  HttpTransport transport = curl_transport();
};

// The voice names, sorted and without repeats.
Result<std::vector<std::string>> tts_voices(const SpeechServerCall& call);

struct SpeechText {
  std::string model;
  std::string voice;
  std::string text;
  double speed = 1.0;
};

// The server's audio bytes as they came.
Result<std::string> tts_speak(const SpeechServerCall& call, const SpeechText& text);

}  // namespace pln
