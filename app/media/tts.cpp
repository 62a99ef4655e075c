/*
 * Turns a speech server's answers into a sorted voice list or raw audio bytes. Both public calls
 * build their address with speech_endpoint and their limits with speech_request, then run
 * http_fetch over the caller's transport. A request that brought no whole answer is worded by
 * transport_error, while a bad status is worded by the call itself. Nothing is kept between calls.
 */
#include "media/tts.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/unicode_space.hpp"
#include "net/service_origin.hpp"

namespace pln {
namespace {

constexpr std::chrono::milliseconds kConnect{4'000}, kWhole{120'000}, kVoices{6'000};
// 64 MiB, or 67,108,864 bytes; http_fetch holds the whole body in memory, so this also bounds what
// one answer can take.
constexpr std::uint64_t kMaxAudio = 64ull << 20;

FetchRequest speech_request(std::string method, std::string url) {
  FetchRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.connect = kConnect;
  r.total = kWhole;
  r.max_bytes = kMaxAudio;
  return r;
}

std::string transport_error(const HttpFailure& f) {
  // Tested before the time-out: a connection attempt that ran out of time carries both marks and
  // must read as offline.
  if (f.unreached) return "ttsOffline";
  if (f.fault == HttpFault::Timeout) return "ttsTimeout";
  if (f.fault == HttpFault::TooLarge) return "ttsError: the audio is too large";
  return f.detail.empty() ? f.reason : f.detail;
}

// The first of the error answer's message places that exists; a string there is the message.
std::string error_message(const std::string& body) {
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return {};
  for (const char* pointer : {"/error/message", "/detail/message", "/detail", "/error"}) {
    Json::json_pointer p(pointer);
    if (!doc.contains(p)) continue;
    const Json& v = doc.at(p);
    // A place that exists ends the search even when it holds no string:
    // {"error":{"message":5},"detail":"x"} gives empty text, not "x".
    return v.is_string() ? v.get<std::string>() : std::string();
  }
  return {};
}

}  // namespace

std::string speech_endpoint(std::string_view base, std::string_view path) {
  std::string b(trim_unicode_space(base));
  while (!b.empty() && b.back() == '/') b.pop_back();
  // Comes after the slashes are gone, or "host/v1/" would not match; that base becomes "host" and
  // then "host/v1/audio/voices".
  if (b.ends_with("/v1")) b.resize(b.size() - 3);
  return b + "/v1/" + std::string(path);
}

Result<std::vector<std::string>> tts_voices(const SpeechServerCall& call) {
  FetchRequest r = speech_request("GET", speech_endpoint(call.url, "audio/voices"));
  // Replaces the 120 seconds set by speech_request, so a silent server holds up the list for six
  // at most.
  r.total = kVoices;
  auto answer = http_fetch(r, nullptr, call.transport);
  if (!answer) {
    // A body that could not be read whole after a success counts as no list.
    if (answer.error().head_received && !answer.error().unreached && answer.error().fault != HttpFault::Timeout)
      return fail("ttsNoVoiceList");
    return fail(transport_error(answer.error()));
  }
  long status = answer->head.status;
  if (status == 404) return fail("ttsNoVoiceList");
  if (status < 200 || status > 299) return fail(status_with_reason(status) + " from the server");
  Json doc = Json::parse(answer->body, nullptr, false);
  // The order matters: indexing "voices" is reached only once the document is known to be an
  // object that has it.
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("voices") || !doc["voices"].is_array())
    return fail("ttsNoVoiceList");
  std::vector<std::string> names;
  for (const Json& v : doc["voices"]) {
    if (v.is_string()) {
      names.push_back(v.get<std::string>());
    } else if (v.is_object()) {
      // "id" is chosen by its presence alone, so an entry whose id is no string is skipped even if
      // its name is one.
      const char* key = v.contains("id") ? "id" : v.contains("name") ? "name" : nullptr;
      if (key && v[key].is_string()) names.push_back(v[key].get<std::string>());
    }
  }
  std::sort(names.begin(), names.end());
  // std::unique drops neighbours only, so it relies on the sort above.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<std::string> tts_speak(const SpeechServerCall& call, const SpeechText& text) {
  std::string model(trim_unicode_space(text.model));
  if (model.empty()) model = "kokoro";
  Json body = Json::object();
  body["input"] = text.text;
  body["model"] = model;
  body["response_format"] = "mp3";
  body["speed"] = text.speed;
  body["voice"] = text.voice;
  FetchRequest r = speech_request("POST", speech_endpoint(call.url, "audio/speech"));
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json_text(body);
  auto answer = http_fetch(r, nullptr, call.transport);
  if (!answer) return fail(transport_error(answer.error()));
  long status = answer->head.status;
  if (status >= 200 && status <= 299) {
    // A success without bytes is made a failure, so a caller that gets a value has some audio.
    if (answer->body.empty()) return fail("ttsError: empty audio");
    return std::move(answer->body);
  }
  std::string out = "ttsError: " + status_with_reason(status) + " " + error_message(answer->body);
  // The trim removes the space left at the end when error_message found nothing.
  return fail(std::string(trim_unicode_space(out)));
}

}  // namespace pln
