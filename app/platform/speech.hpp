// The system's voices, on espeak-ng: the voices it has with BCP 47 language tags, and one text spoken into
// WAV bytes (22050 Hz, 16-bit mono). The library keeps global state, so every call runs one at a time, on
// a worker of its own that the caller leaves behind past its time limit (the worker then stops early).
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct SystemVoice {
  std::string name;  // the voice's display name, unique in the list
  std::string lang;  // BCP 47 ("en-US", "zh-CN")
  bool is_default = false;
};

// Every voice, sorted by name; exactly one is the default (the one for the user's locale, else American
// English, else the first). Within the same 10 s limit.
Result<std::vector<SystemVoice>> system_voices();

struct SpeechRequest {
  std::string text;   // UTF-8; invalid bytes are read as U+FFFD
  std::string voice;  // a name of system_voices(), or empty for the language's own voice
  std::string lang;   // BCP 47, used when no voice is named; empty: the default voice
  double rate = 1.0;  // 0.6-1.8 times the normal words per minute
  // For the whole call, the wait behind another one included: past it the call fails with a sentence.
  std::chrono::milliseconds limit{10'000};
};

// The WAV bytes; an unknown voice, a malformed language tag or audio past 64 MiB is refused with a sentence.
Result<std::string> speak_to_wav(const SpeechRequest& request);

// espeak-ng's language name as a BCP 47 tag: "en-us" → "en-US", "cmn" → "zh-CN", "yue" → "zh-HK".
std::string bcp47_from_espeak(std::string_view lang);
// The other way, for choosing a voice by language: "en-US" → "en-us", "zh-CN" → "cmn", "zh-HK" → "yue".
std::string espeak_from_bcp47(std::string_view tag);

}  // namespace pln
