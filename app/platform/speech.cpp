/*
 * Lists the espeak-ng voices and turns text into WAV bytes through a library that is loaded on
 * first use and keeps global state. Both public engine calls go through on_engine, which runs the
 * work on a background thread under one mutex while the caller waits on a future. list_locked and
 * speak_locked count on that mutex and begin with engine_rate_locked, which sets the library up.
 * Synthesis passes its samples piece by piece to on_samples, which fills a Collect and can end the
 * run early. The two language converters touch no engine state.
 */
#include "platform/speech.hpp"
#include "platform/loaded_library.hpp"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "core/wav.hpp"
#include "platform/background.hpp"

namespace pln {
namespace {

// Room for 33554432 samples of two bytes, about 25 minutes at 22050 samples a second.
constexpr std::size_t kMaxAudioBytes = 64u << 20;
constexpr double kNormalWordsPerMinute = 175;

std::mutex& engine_mutex() {
  static std::mutex m;
  return m;
}

int on_samples(short* wav, int count, espeak_EVENT* events);

// The library and the thirty it brings (sound servers, codecs, X) are opened at the first voice asked
// for: programs that never speak never load them.
struct Espeak {
  // decltype takes the signature from the header without using the function, so these members
  // create no link-time need for the library.
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) set_synth_callback = nullptr;
  decltype(&espeak_ListVoices) list_voices = nullptr;
  decltype(&espeak_SetVoiceByName) set_voice_by_name = nullptr;
  decltype(&espeak_SetVoiceByProperties) set_voice_by_properties = nullptr;
  decltype(&espeak_SetParameter) set_parameter = nullptr;
  decltype(&espeak_Synth) synth = nullptr;
  decltype(&espeak_Synchronize) synchronize = nullptr;
};

// None when the library or one of its entry points is missing.
const Espeak* espeak() {
  return bound_table<Espeak>(PAGELIN_ESPEAK_LIBRARY, [](LoadedLibrary& lib, Espeak& e) {
    lib.bind(e.initialize, "espeak_Initialize");
    lib.bind(e.set_synth_callback, "espeak_SetSynthCallback");
    lib.bind(e.list_voices, "espeak_ListVoices");
    lib.bind(e.set_voice_by_name, "espeak_SetVoiceByName");
    lib.bind(e.set_voice_by_properties, "espeak_SetVoiceByProperties");
    lib.bind(e.set_parameter, "espeak_SetParameter");
    lib.bind(e.synth, "espeak_Synth");
    lib.bind(e.synchronize, "espeak_Synchronize");
  });
}

// The sink of one synthesis. The callback can only end the run, so it leaves the reason in
// too_large for speak_locked to read afterwards.
struct Collect {
  std::vector<std::int16_t> samples;
  bool too_large = false;
  const std::atomic<bool>* abandoned = nullptr;  // the caller has gone: stop at the next samples
};

constexpr const char* kTookTooLong = "The system voice took too long to read the text.";

// Runs `work` under the engine lock on a thread of its own, and waits at most `limit` for it. A caller that
// stops waiting leaves the work behind, marked abandoned: it is skipped if it has not begun, and a
// synthesis stops at its next samples, so the calls after it are not held for long.
template <class T>
Result<T> on_engine(std::chrono::milliseconds limit, std::function<Result<T>(const std::atomic<bool>&)> work) {
  // Shared by caller and worker because either may finish last: a worker left behind still reads
  // the flag and sets the promise after on_engine has returned.
  struct Job {
    std::promise<Result<T>> done;
    std::atomic<bool> abandoned{false};
  };
  auto job = std::make_shared<Job>();
  auto answer = job->done.get_future();
  const bool started = spawn_background("system-voice", [job, work = std::move(work)] {
    // Taken on the worker and not by the caller, so the caller's limit also covers the wait for
    // its turn.
    std::lock_guard l(engine_mutex());
    if (job->abandoned) return job->done.set_value(fail(kTookTooLong));
    job->done.set_value(work(job->abandoned));
  });
  if (!started) return fail("The system voices (espeak-ng) could not be started.");
  if (answer.wait_for(limit) != std::future_status::ready) {
    job->abandoned = true;
    return fail(kTookTooLong);
  }
  return answer.get();
}

// Under engine_mutex. The library is set up once per process, in synchronous mode: the samples come back
// through the callback on the calling thread. The sample rate, or none when it cannot start.
std::optional<int> engine_rate_locked() {
  // The static initializer runs once, so a failed start is remembered too and not tried again.
  // espeakINITIALIZE_DONT_EXIT makes the library report missing data instead of ending the
  // process.
  static std::optional<int> rate = [] -> std::optional<int> {
    const Espeak* lib = espeak();
    if (!lib) return std::nullopt;
    int r = lib->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r <= 0) return std::nullopt;
    lib->set_synth_callback(on_samples);
    return r;
  }();
  return rate;
}

// Returns 0 to go on and 1 to stop. The sink is the pointer given to synth, which comes back in
// each event's user_data.
int on_samples(short* wav, int count, espeak_EVENT* events) {
  auto* sink = events ? static_cast<Collect*>(events->user_data) : nullptr;
  if (!sink) return 0;
  if (sink->abandoned && *sink->abandoned) return 1;  // ends the synthesis
  // A null `wav` is how the library marks the end of a synthesis.
  if (!wav || count <= 0) return 0;
  // Compared in bytes before the insert: with 33554000 samples held, 432 more just fit and 433 end
  // the run.
  if ((sink->samples.size() + static_cast<std::size_t>(count)) * 2 > kMaxAudioBytes) {
    sink->too_large = true;
    return 1;  // ends the synthesis
  }
  sink->samples.insert(sink->samples.end(), wav, wav + count);
  return 0;
}

// Keeps the library's own name beside the displayed one, which cannot be turned back once
// underscores and invalid bytes have been replaced.
struct Listed {
  SystemVoice voice;
  std::string espeak_name;
};

std::string first_language(const char* languages) {
  // A priority byte, then a NUL-terminated name; the list ends with an empty name.
  if (!languages || !languages[0]) return {};
  return std::string(languages + 1);
}

// The first variable that is set and not empty decides. "de_DE.UTF-8" is cut to "de_DE" and
// becomes "de-DE"; "sr_RS@latin" becomes "sr-RS".
std::string locale_tag() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX") return "en-US";
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
  }
  return "en-US";
}

Result<std::vector<Listed>> list_locked() {
  if (!engine_rate_locked()) return fail("The system voices (espeak-ng) could not be started.");
  // The array belongs to the library, so what is needed is copied out while the lock is held.
  const espeak_VOICE** voices = espeak()->list_voices(nullptr);
  std::vector<Listed> out;
  for (; voices && *voices; ++voices) {
    const espeak_VOICE* v = *voices;
    if (!v->name) continue;
    Listed l;
    l.espeak_name = v->name;
    l.voice.name = lossy_utf8(v->name);
    std::replace(l.voice.name.begin(), l.voice.name.end(), '_', ' ');
    l.voice.lang = bcp47_from_espeak(first_language(v->languages));
    out.push_back(std::move(l));
  }
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.voice.name < b.voice.name; });
  // Names must tell voices apart: a repeated one carries its language.
  for (std::size_t i = 1; i < out.size(); ++i)
    if (out[i].voice.name == out[i - 1].voice.name) out[i].voice.name += " (" + out[i].voice.lang + ")";
  // Without this return, out.begin() would be dereferenced below on an empty list.
  if (out.empty()) return out;
  const std::string wanted = locale_tag();
  auto same = [](std::string_view a, std::string_view b) { return ascii_iequals(a, b); };
  auto pick = [&](auto pred) {
    return std::find_if(out.begin(), out.end(), [&](const Listed& l) { return pred(l.voice.lang); });
  };
  auto it = pick([&](std::string_view lang) { return same(lang, wanted); });
  if (it == out.end()) {
    // For "pt-BR" the second try looks for a voice tagged just "pt"; one tagged "pt-PT" does not
    // match.
    std::string primary = wanted.substr(0, wanted.find('-'));
    it = pick([&](std::string_view lang) { return same(lang, primary); });
  }
  if (it == out.end()) it = pick([&](std::string_view lang) { return lang == "en-US"; });
  if (it == out.end()) it = out.begin();
  it->voice.is_default = true;
  return out;
}

// An empty tag passes, which lets a request leave its language open.
bool is_tag_text(std::string_view tag) {
  return tag.size() <= 35 && std::all_of(tag.begin(), tag.end(), [](char c) { return ascii_alnum(c) || c == '-'; });
}

}  // namespace

// Rebuilds the tag part by part in the usual case: "en-gb-x-rp" gives "en-GB-x-rp", where "rp"
// stays lower because it follows the singleton "x".
std::string bcp47_from_espeak(std::string_view lang) {
  std::vector<std::string> parts;
  // The bound includes lang.size(), so "en-" yields "en" and an empty part, and an empty string
  // yields one empty part, which the check below returns unchanged.
  for (std::size_t at = 0; at <= lang.size();) {
    auto dash = lang.find('-', at);
    if (dash == std::string_view::npos) dash = lang.size();
    parts.emplace_back(lang.substr(at, dash - at));
    at = dash + 1;
  }
  if (parts.empty() || parts[0].empty()) return std::string(lang);
  std::string region_default;
  std::string& primary = parts[0];
  primary = ascii_lower(primary);
  if (primary == "cmn") primary = "zh", region_default = "CN";
  if (primary == "yue") primary = "zh", region_default = "HK";
  std::string out = primary;
  bool private_use = false, have_region = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string p = parts[i];
    if (p.size() == 1) private_use = true;  // a singleton: what follows keeps its own case
    if (!private_use && p.size() == 2) p = ascii_upper(p), have_region = true;
    if (!private_use && p.size() == 4 && i == 1) p = ascii_lower(p), p[0] = ascii_upper(p[0]);
    // A region stands after a script and before other parts, so the default goes in ahead of the
    // first part that is not a script in second place: "cmn-latn-pinyin" gives
    // "zh-Latn-CN-pinyin". A two-letter part has already set have_region and keeps the default
    // out.
    if (!have_region && !region_default.empty() && (p.size() != 4 || i != 1)) {
      out += "-" + region_default;
      have_region = true;
    }
    out += "-" + p;
  }
  if (!have_region && !region_default.empty()) out += "-" + region_default;
  return out;
}

std::string espeak_from_bcp47(std::string_view tag) {
  std::string t = ascii_lower(tag);
  std::replace(t.begin(), t.end(), '_', '-');
  // Cantonese is tested first, as the "zh-" prefix below would turn "zh-hk" into "cmn".
  if (t == "zh-hk" || t == "zh-mo" || t.starts_with("yue")) return "yue";
  if (t == "zh" || t.starts_with("zh-")) return "cmn";
  return t;
}

Result<std::vector<SystemVoice>> system_voices() {
  // A default request lends its limit, so listing and speaking wait equally long by default.
  return on_engine<std::vector<SystemVoice>>(SpeechRequest{}.limit,
                                             [](const std::atomic<bool>&) -> Result<std::vector<SystemVoice>> {
                                               auto listed = TRY(list_locked());
                                               std::vector<SystemVoice> out;
                                               out.reserve(listed.size());
                                               for (auto& v : listed) out.push_back(std::move(v.voice));
                                               return out;
                                             });
}

namespace {

// Sets voice and rate on each call, because the library keeps both from the call before.
Result<std::string> speak_locked(const SpeechRequest& request, const std::atomic<bool>& abandoned) {
  auto rate = engine_rate_locked();
  if (!rate) return fail("The system voices (espeak-ng) could not be started.");
  espeak_ERROR chosen = EE_OK;
  if (!request.voice.empty()) {
    // Only a listed voice's own name reaches the library, which would read any path it is given.
    auto listed = TRY(list_locked());
    auto it =
        std::find_if(listed.begin(), listed.end(), [&](const Listed& v) { return v.voice.name == request.voice; });
    if (it == listed.end()) return fail("There is no system voice by that name.");
    chosen = espeak()->set_voice_by_name(it->espeak_name.c_str());
  } else {
    // Only the language is filled in; the zeroed rest leaves the choice to the library. `spec`
    // points into `lang`, which must outlive the call below.
    espeak_VOICE spec{};
    std::string lang = request.lang.empty() ? std::string("en-us") : espeak_from_bcp47(request.lang);
    spec.languages = lang.c_str();
    chosen = espeak()->set_voice_by_properties(&spec);
  }
  if (chosen != EE_OK) return fail("The system voice could not be chosen.");
  // clamp lets NaN through and lround has no defined result for it, so non-finite rates count as
  // 1.0. The ends 0.6 and 1.8 give 105 and 315 words per minute.
  double factor = std::isfinite(request.rate) ? std::clamp(request.rate, 0.6, 1.8) : 1.0;
  espeak()->set_parameter(espeakRATE, static_cast<int>(std::lround(kNormalWordsPerMinute * factor)), 0);
  std::string text = lossy_utf8(request.text);
  // The library reads up to the first NUL, so one inside the text would cut it short.
  std::erase(text, '\0');
  Collect sink;
  sink.abandoned = &abandoned;
  if (!text.empty()) {
    espeak_ERROR said =
        espeak()->synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &sink);
    espeak()->synchronize();
    // A stopped run leaves cut-off samples in the sink, so both reasons for stopping are tested
    // before they could pass as a full reading.
    if (abandoned) return fail(kTookTooLong);
    if (sink.too_large) return fail("The text is too long to read aloud at once.");
    if (said != EE_OK) return fail("The system voice could not read the text.");
  }
  // Empty text gets here without a synthesis and gives a WAV with no samples, not an error.
  return wav_pcm16(sink.samples, static_cast<std::uint32_t>(*rate));
}

}  // namespace

Result<std::string> speak_to_wav(const SpeechRequest& request) {
  if (!is_tag_text(request.lang)) return fail("That isn't a language tag.");
  // The request is captured by copy, since an abandoned worker may still read it after the
  // caller's own is gone.
  return on_engine<std::string>(
      request.limit, [request](const std::atomic<bool>& abandoned) { return speak_locked(request, abandoned); });
}

}  // namespace pln
