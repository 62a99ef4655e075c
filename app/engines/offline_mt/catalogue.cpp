/*
 * Turns the model service's JSON list into records, chooses the files that one language pair
 * needs, and sets up the requests that fetch them. fetch_model_catalogue ties this together: it
 * answers from the session's memory, otherwise downloads and parses the list, and turns to the
 * copy on disk when the download fails. The session state is locked only for short reads and
 * writes, never across a transfer. The finished list is immutable and shared, so callers can go on
 * reading it without the lock.
 */
#include "engines/offline_mt/catalogue.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "core/log.hpp"
#include "net/service_origin.hpp"
#include "platform/durable_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace {

// The pointer leads into the JSON object itself, so it is valid only as long as that object is
// alive and unchanged.
const std::string* text_at(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// One element of `data`, or none when a key is missing, of the wrong type or given twice, or when a
// language code could not name a folder.
std::optional<Record> to_record(const Json& e) {
  if (!e.is_object() || has_repeated_key(e)) return std::nullopt;
  Record r;
  // Pairs each required key with the field it fills, so one missing or non-string value rejects
  // the whole record.
  for (auto [key, field] :
       {std::pair{"name", &r.name}, std::pair{"fileType", &r.file_type},
        std::pair{"sourceLanguage", &r.source_language}, std::pair{"targetLanguage", &r.target_language}}) {
    const std::string* v = text_at(e, key);
    if (!v) return std::nullopt;
    *field = *v;
  }
  if (!is_model_code(r.source_language) || !is_model_code(r.target_language)) return std::nullopt;
  // The version may be absent, which leaves it empty, but a null or a number rejects the record.
  // The hash below differs: null counts as absent there, and such a record is kept here and
  // refused only when it is downloaded.
  if (auto it = e.find("version"); it != e.end()) {
    if (!it->is_string()) return std::nullopt;
    r.version = it->get<std::string>();
  }
  if (auto it = e.find("decompressedHash"); it != e.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    r.decompressed_hash = it->get<std::string>();
  }
  auto a = e.find("attachment");
  if (a == e.end() || !a->is_object() || has_repeated_key(*a)) return std::nullopt;
  const std::string* location = text_at(*a, "location");
  auto size = a->find("size");
  // Negative and fractional sizes fail the unsigned test.
  if (!location || size == a->end() || !size->is_number_unsigned()) return std::nullopt;
  r.attachment = {*location, size->get<std::uint64_t>()};
  return r;
}

// The reader's message for text that is not JSON.
std::string malformed_message(std::string_view text) {
  // Parses the text a second time only to obtain the library's description of the error.
  try {
    (void)Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "invalid JSON";
}

}  // namespace

Result<std::vector<Record>> parse_model_records(std::string_view text) {
  JsonParse parsed = parse_json_with_repeats(text);
  if (parsed.fault == JsonFault::Malformed) return fail(malformed_message(text));
  const Json& body = parsed.value;
  if (!body.is_object()) return fail("invalid type: expected an object with a `data` list");
  auto data = body.find("data");
  if (data == body.end()) return fail("missing field `data`");
  if (has_repeated_key(body)) return fail(repeated_key_sentence("data"));
  if (!data->is_array()) return fail("invalid type: `data` is not a list");
  std::vector<Record> out;
  // An element that does not fit is dropped by itself, so the result can be an empty list and
  // still be a success.
  for (const Json& e : *data)
    if (auto r = to_record(e)) out.push_back(std::move(*r));
  return out;
}

std::optional<Record> best_model_record(const std::vector<Record>& records, std::string_view kind,
                                        const ModelPair& pair) {
  const Record* best = nullptr;
  std::vector<std::uint64_t> best_version;
  for (const Record& r : records) {
    if (r.file_type != kind || r.source_language != pair.source || r.target_language != pair.target) continue;
    // Versions compare number by number, not as text: 3, 10 beats 3, 9. Anything whose first
    // number is not 3 is passed over.
    auto version = version_numbers(r.version);
    if (version.front() != 3) continue;
    // Only a strictly greater best is kept, so among equal versions the last record in the list
    // wins.
    if (best && best_version > version) continue;
    best = &r;
    best_version = std::move(version);
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<std::vector<Record>> pick_model_files(const std::vector<Record>& records, const ModelPair& pair) {
  auto model = best_model_record(records, "model", pair);
  if (!model) return std::nullopt;
  // Only files of the model's own version: a vocabulary of another release does not fit its weights.
  std::vector<Record> same;
  // Versions are compared here as exact strings, and other pairs are still included;
  // best_model_record filters those out afterwards.
  for (const Record& r : records)
    if (r.version == model->version) same.push_back(r);
  std::vector<Record> out{*model};
  if (auto vocab = best_model_record(same, "vocab", pair)) {
    out.push_back(std::move(*vocab));
  } else {
    // Without a shared vocabulary both halves are required, and one alone makes the pair
    // unavailable.
    auto src = best_model_record(same, "srcvocab", pair), trg = best_model_record(same, "trgvocab", pair);
    if (!src || !trg) return std::nullopt;
    out.push_back(std::move(*src));
    out.push_back(std::move(*trg));
  }
  if (auto lex = best_model_record(same, "lex", pair)) out.push_back(std::move(*lex));
  return out;
}

ModelService model_service() {
  ModelService s{PAGELIN_MODELS_RECORDS_ORIGIN, PAGELIN_MODELS_FILES_ORIGIN};
  if (auto api = base_override("PAGELIN_MODELS_API")) s.records_origin = *api;
  if (auto files = base_override("PAGELIN_MODELS_FILES")) s.files_origin = *files;
  return s;
}

FetchRequest model_download_client(const ModelService& service, std::string url, std::uint64_t max_bytes) {
  FetchRequest r;
  r.url = std::move(url);
  r.user_agent = kModelsUserAgent;
  r.redirects.max_hops = 5;
  r.redirects.https_only = true;
  // Zero sets no overall limit, as a large model on a slow line may take long; the stall limit
  // ends a transfer that has ceased to move.
  r.total = std::chrono::milliseconds{0};
  r.stall = service.stall;
  r.max_bytes = max_bytes;
  return r;
}

// The order of the cases matters. A time-out before any answer is not a stall, so it falls through
// to the log and is told as the service being away.
std::string transfer_failure(const HttpFailure& failure, bool answered) {
  if (failure.fault == HttpFault::Timeout && answered) return "The download stalled. Try again.";
  if (failure.fault == HttpFault::Redirect)
    return fmt::format("The model service redirected to {}, which isn't allowed.", failure.url);
  if (failure.fault == HttpFault::TooLarge) return "The model service sent more than it announced.";
  // These two come from the receiving side, so their text is passed on as it is.
  if (failure.fault == HttpFault::Cancelled || failure.fault == HttpFault::SinkFailed)
    return failure.detail.empty() ? failure.reason : failure.detail;
  // The transport's own words (a host name, "Could not resolve host") mean nothing in the window: the log
  // keeps them, the user reads what can't be reached.
  logger("engines::offline_mt")
      ->info("a model transfer failed: {}", failure.detail.empty() ? failure.reason : failure.detail);
  if (answered || failure.head_received) return "The download broke off. Try again.";
  return std::string(kModelServiceAway);
}

Result<std::filesystem::path> offline_mt_root(OfflineMtState& state) {
  auto guard = TRY(state.lock());
  if (guard->root) return *guard->root;
  return fail(kOfflineNotReady);
}

Result<TempLedger> offline_mt_temps(OfflineMtState& state) { return TRY(state.lock())->temps; }

namespace {

// The catalogue from the service: its text, or the online failure's sentence.
Result<std::string> download_catalogue(const ModelService& service) {
  const std::string url = service.records_origin + "/v1/buckets/main/collections/translations-models-v2/records";
  bool answered = false;
  std::string body;
  HttpSink sink;
  sink.started = [&](const HttpHead&) { answered = true; };
  // Collects the body whatever the status is; the text of an error answer is discarded by the
  // status check after the transfer.
  sink.write = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto head = http_stream(model_download_client(service, url, kCatalogueCap), sink, service.transport);
  if (!head) return fail(transfer_failure(head.error(), answered));
  if (head->status < 200 || head->status > 299)
    return fail(fmt::format("Mozilla's model list didn't answer ({}).", status_with_reason(head->status)));
  return body;
}

// The list is returned even if the lock can't be had; it is then just not remembered for the
// session.
Catalogue keep(OfflineMtState& state, std::vector<Record> records) {
  Catalogue list = std::make_shared<const std::vector<Record>>(std::move(records));
  if (auto guard = state.lock()) (*guard)->catalogue = list;
  return list;
}

}  // namespace

Result<Catalogue> fetch_model_catalogue(OfflineMtState& state, const ModelService& service) {
  {
    // The inner block releases the lock before offline_mt_root takes it again and before the
    // network is used. Two callers may therefore both download, and the later one's list stays.
    auto guard = TRY(state.lock());
    if (guard->catalogue) return guard->catalogue;
  }
  const auto root = TRY(offline_mt_root(state));
  auto online = download_catalogue(service);
  if (online) {
    // Parsing comes before writing, so a text that is no catalogue ends the call without replacing
    // the stored copy.
    auto records = TRY(parse_model_records(*online));
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    // The fallback of a later run: a torn copy would lose it, so it is written beside and renamed.
    (void)write_bytes_beside(TRY(offline_mt_temps(state)), root / kRecordsFile, *online, WriteMode::Durable);
    return keep(state, std::move(records));
  }
  auto stored = read_file_bytes(root / kRecordsFile, kCatalogueCap);
  // With no stored copy to read, the user is told why the download failed, not that a file is
  // missing.
  if (!stored) return fail(online.error());
  return keep(state, TRY(parse_model_records(*stored)));
}

}  // namespace pln
