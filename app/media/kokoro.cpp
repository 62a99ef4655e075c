/*
 * Turns text into WAV bytes with an installed voice package, and reads or removes that package. A
 * synthesis checks the package and the voice's language, has espeak-ng turn each text segment into
 * phonemes, then runs the model chunk by chunk and encodes the joined samples. KokoroState shares
 * one prepared model between calls and counts the running syntheses; each has its own mutex, so a
 * slow model load never blocks the counters. A slot is taken only after the phonemes and the model
 * are ready, so it limits model runs alone.
 */
#include "media/kokoro.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/ascii.hpp"
#include "core/bytes.hpp"
#include "core/log.hpp"
#include "core/parallel.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "media/kokoro_text.hpp"
#include "platform/durable_file.hpp"
#include "platform/piped_child.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// A voice file is read as headerless rows of 256 little-endian floats, 1024 bytes a row.
constexpr std::size_t kStyleFloats = 256, kRowBytes = kStyleFloats * 4;
constexpr std::uint64_t kMaxStyleFile = 64u << 20;
// The bound holds for one text; phonemes are made before a slot is taken, so several texts
// together can exceed it.
constexpr unsigned kPhonemiseThreads = 4;

fs::path espeak_program(const fs::path& folder) { return folder / "espeak" / "espeak-ng"; }

// One execute bit of the three is enough. The status follows links, so a link to an executable
// file passes.
bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  using fs::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// The text goes in on standard input, so a leading dash can't be read as an option. The ^ tie
// marks asked for here are what the replacement tables in kokoro_text.cpp match on, and -b 1
// declares the input as UTF-8.
Result<std::string> phonemise(const fs::path& folder, const std::string& text, const KokoroLanguage& lang) {
  PipedChild child;
  child.exe = espeak_program(folder);
  child.args = {"-q", "--ipa", "--tie=^", "-b", "1", "-v", lang.espeak_voice, "--stdin"};
  child.env_set = {{"ESPEAK_DATA_PATH", (folder / "espeak").string()}};
  child.input = text + "\n";
  child.limit = std::chrono::seconds(10);
  auto out = run_piped_child(child);
  if (!out) {
    switch (out.error().fault) {
      case ChildFault::Start: return fail("espeak-ng: " + out.error().text);
      case ChildFault::Timeout: return fail("espeak-ng did not finish within 10 seconds");
      case ChildFault::TooMuch: return fail("espeak-ng: " + out.error().text);
      case ChildFault::Io: return fail(out.error().text);
    }
  }
  return rewrite_phonemes(*out, lang);
}

// Each segment's espeak-ng runs beside the others' (a start costs more than its phonemes); the results are
// joined in the text's order, and the first failure in that order is the answer.
Result<std::string> phoneme_string(const fs::path& folder, std::string_view text, const KokoroLanguage& lang) {
  const std::vector<TextSegment> segments = segment_text(text);
  auto said = [&](std::size_t i) -> Result<std::string> {
    if (!has_letter_or_digit(segments[i].text)) return std::string();
    return phonemise(folder, std::string(trim_unicode_space(segments[i].text)), lang);
  };
  std::vector<Result<std::string>> phonemes;
  try {
    phonemes = map_parallel(segments.size(), kPhonemiseThreads, said);
  } catch (const std::system_error&) {
    // A thread couldn't be started: every segment is done again in turn, which is harmless because
    // each result depends only on its segment.
    phonemes.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) phonemes.push_back(said(i));
  }
  std::string ps;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (!phonemes[i]) return fail(phonemes[i].error());
    if (has_letter_or_digit(segments[i].text)) {
      // phonemise was given trimmed text, so the space between segments is put back: "Hi, you"
      // splits into "Hi" with "," and " you", and gets one space after the comma.
      if (!ps.empty() && ps.back() != ' ') ps += ' ';
      ps += *phonemes[i];
    }
    ps += segments[i].punctuation;
  }
  return keep_vocabulary_symbols(ps);
}

// The name becomes part of a file path, so dots and slashes are refused. An empty name passes
// here, but kokoro_language has already turned it away.
bool is_voice_name(std::string_view voice) {
  return std::all_of(voice.begin(), voice.end(), [](char c) { return ascii_alnum(c) || c == '_'; });
}

Result<std::vector<float>> style_for(const fs::path& folder, std::string_view voice, std::size_t n) {
  auto bytes = read_file_bytes(folder / "voices" / (std::string(voice) + ".bin"), kMaxStyleFile);
  if (!bytes) return fail(fmt::format("No Kokoro voice \"{}\"", voice));
  // Whole rows only: a partial row at the end is ignored, and a file under 1024 bytes has none.
  std::size_t rows = bytes->size() / kRowBytes;
  if (rows == 0) return fail(fmt::format("The Kokoro voice \"{}\" has no style rows.", voice));
  std::size_t row = style_row(n, rows);
  std::vector<float> style(kStyleFloats);
  for (std::size_t i = 0; i < kStyleFloats; ++i) {
    std::uint32_t bits = read_le32(*bytes, row * kRowBytes + i * 4);
    style[i] = std::bit_cast<float>(bits);
  }
  return style;
}

Result<std::vector<float>> run_chunks(const PreparedModel& model, const fs::path& folder, const std::string& symbols,
                                      std::string_view voice, float speed) {
  std::vector<float> samples;
  for (const std::string& chunk : chunk_symbols(symbols)) {
    auto ids = phoneme_token_ids(chunk);
    if (!is_voice_name(voice)) return fail("bad voice name");
    // The two pad ids are not counted. phoneme_token_ids puts both in even for no symbols, so the
    // subtraction can't wrap.
    auto style = TRY(style_for(folder, voice, ids.size() - 2));
    auto out = model.run(ids, style, speed);
    if (!out) return fail("Kokoro: " + out.error());
    samples.insert(samples.end(), out->begin(), out->end());
  }
  return samples;
}

}  // namespace

Json to_json(const KokoroStatus& s) {
  Json j = Json::object();
  j["installed"] = s.installed;
  j["voices"] = s.voices;
  j["bytes"] = s.bytes;
  j["supported"] = s.supported;
  return j;
}

fs::path kokoro_dir(const fs::path& local_data) { return local_data / "kokoro"; }

bool package_installed(const fs::path& folder) {
  auto version = read_file_bytes(folder / "VERSION", 4096);
  if (!version || trim_unicode_space(*version) != "1.0") return false;
  std::error_code ec;
  return fs::exists(folder / "model.onnx", ec) && is_executable_file(espeak_program(folder));
}

KokoroStatus read_kokoro_status(const fs::path& folder) {
  KokoroStatus s;
  s.installed = package_installed(folder);
  if (!s.installed) return s;
  std::error_code ec;
  for (fs::directory_iterator it(folder / "voices", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.ends_with(".bin") || !is_valid_utf8(name)) continue;
    s.voices.push_back(name.substr(0, name.size() - 4));
  }
  // An error part-way empties the list, so it is either complete or empty.
  if (ec) s.voices.clear();
  std::sort(s.voices.begin(), s.voices.end());
  return s;
}

// The lock is held through the preparation, so callers arriving together share one model instead
// of each loading it. The returned pointer keeps that model alive for its run even if
// discard_model drops it meanwhile.
Result<std::shared_ptr<const PreparedModel>> KokoroState::model(const fs::path& folder) {
  std::lock_guard l(model_mutex_);
  if (!model_ || !model_->usable()) {
    model_.reset();
    auto prepared = engine_->prepare(folder / "model.onnx");
    if (!prepared) return fail("Kokoro: " + prepared.error());
    model_ = std::move(*prepared);
  }
  return model_;
}

void KokoroState::discard_model() {
  std::lock_guard l(model_mutex_);
  model_.reset();
}

int KokoroState::running() const {
  std::lock_guard l(slots_mutex_);
  return running_;
}

int KokoroState::waiting() const {
  std::lock_guard l(slots_mutex_);
  return waiting_;
}

KokoroState::Slot::Slot(KokoroState& s) : s_(s) {
  std::unique_lock l(s_.slots_mutex_);
  // Counted and uncounted under one lock: a caller that finds a slot free is never seen as
  // waiting.
  ++s_.waiting_;
  s_.slots_free_.wait(l, [&] { return s_.running_ < 3; });
  --s_.waiting_;
  ++s_.running_;
}

KokoroState::Slot::~Slot() {
  {
    std::lock_guard l(s_.slots_mutex_);
    --s_.running_;
  }
  // One slot came free, so one waiter is enough; the mutex is already released when it wakes.
  s_.slots_free_.notify_one();
}

Result<std::string> kokoro_synthesize(KokoroState& state, const fs::path& folder, std::string_view text,
                                      std::string_view voice, float speed) {
  if (!package_installed(folder)) return fail("kokoroNotInstalled");
  auto lang = kokoro_language(voice);
  if (!lang) return fail("This voice's language isn't available");
  std::string symbols = TRY(phoneme_string(folder, text, *lang));
  // Text with nothing to say, such as "***", gives a WAV without samples and never loads the
  // model.
  if (symbols.empty()) return encode_wav({});
  auto model = TRY(state.model(folder));
  // The logged time includes the wait for a slot, but not the phonemes or the model's preparation.
  const auto start = std::chrono::steady_clock::now();
  Result<std::vector<float>> samples;
  // NaN is caught first because clamp would return it unchanged; 3.0 becomes 2.0.
  const float clamped = std::isnan(speed) ? 1.0f : std::clamp(speed, 0.5f, 2.0f);
  {
    KokoroState::Slot slot(state);
    samples = run_chunks(*model, folder, symbols, voice, clamped);
  }
  auto log = logger("app_lib::kokoro");
  if (!samples) {
    log->warn("kokoro: {} failed: {}", voice, samples.error());
    return fail(samples.error());
  }
  // The voice, the size and the time only: the text itself is never logged.
  log->info("kokoro: {} ×{} {} chars → {:.2f}s of audio in {} ms", voice, clamped, count_characters(text),
            static_cast<double>(samples->size()) / kKokoroSampleRate,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return encode_wav(*samples);
}

Result<KokoroStatus> remove_kokoro_package(KokoroState& state, const fs::path& folder) {
  state.discard_model();
  std::error_code ec;
  // The link itself is looked at, so one whose target is gone still counts as present.
  if (fs::exists(fs::symlink_status(folder, ec))) TRY(remove_tree(folder));
  return read_kokoro_status(folder);
}

}  // namespace pln
