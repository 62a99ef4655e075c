/*
 * Checks how offline translation models are found, downloaded and installed, from language codes
 * and catalogue records to the files of a pair on disk. The first tests call plain functions. The
 * later ones publish small made-up models through a fake HTTP server or an in-process transport,
 * install them into a temporary store and compare the status, the progress events and the folders
 * left behind. The state object keeps the fetched catalogue in memory, so a test that changes the
 * published records has to reset it or use a fresh state.
 */
#include <zstd.h>

#include <cctype>
#include <utility>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/sha256.hpp"
#include "engines/offline_mt/install.hpp"
#include "library/walks.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::PortServer;
using fixtures::read_file;
using fixtures::TempDir;

using fixtures::write_file;

// The buffer starts at the library's worst-case size, so compression can't run out of room, and is
// then cut to the length really written.
std::string zst(const std::string& bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1));
  return out;
}

// A Zstandard stream of exactly `size` bytes: the frame, then a skippable frame that decoders pass over.
std::string zst_of_size(const std::string& bytes, std::size_t size) {
  std::string out = zst(bytes);
  // The 8 bytes are the skippable frame's header. For a size of 100 and a frame of 30 bytes the
  // pad is 62, since 30 + 8 + 62 = 100. `size` must be at least the frame plus 8, or the unsigned
  // subtraction wraps round.
  const std::uint32_t pad = static_cast<std::uint32_t>(size - out.size() - 8);
  const std::uint32_t header[2] = {0x184D2A50u, pad};
  out.append(reinterpret_cast<const char*>(header), 8);
  out.append(pad, 'p');
  return out;
}

// The hash is passed as Json rather than as a string so that a test can publish a null one. `size`
// is that of the packed file, while the hash covers the unpacked bytes.
Json record(const std::string& name, const std::string& type, const std::string& src, const std::string& trg,
            const std::string& version, const std::string& location, std::uint64_t size, const Json& hash) {
  return Json{{"name", name},
              {"fileType", type},
              {"sourceLanguage", src},
              {"targetLanguage", trg},
              {"version", version},
              {"decompressedHash", hash},
              {"attachment", {{"location", location}, {"size", size}}}};
}

// Joining name and version lets a comparison tell two releases of the same file apart.
std::vector<std::string> names(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.name + "@" + r.version);
  return out;
}

const std::string kRecordsPath = "/v1/buckets/main/collections/translations-models-v2/records";

TEST(ModelCodes, NormalisedAndRouted) {
  struct Case {
    const char *source, *target;
    std::vector<ModelPair> route;
  };
  // An empty route means both codes share one base language. With English on either side one pair
  // is enough; otherwise the route has two, so ja to fr becomes ja-en and en-fr. Chinese gets its
  // script only from the exact spellings: "zh-TW" gives zh-Hant, but "zh_TW" and "ZH-TW" fall back
  // to plain "zh".
  const Case cases[] = {
      {"ja", "ja-JP", {}},
      {"pt-BR", "pt", {}},
      {"en-US", "ja", {{"en", "ja"}}},
      {"ja", "en", {{"ja", "en"}}},
      {"ja", "fr", {{"ja", "en"}, {"en", "fr"}}},
      {"zh-TW", "en", {{"zh-Hant", "en"}}},
      {"zh", "en", {{"zh-Hans", "en"}}},
      {"zh_TW", "en", {{"zh", "en"}}},
      {"ZH-TW", "en", {{"zh", "en"}}},
      {"EN-GB", "ja", {{"en", "ja"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_model_route(c.source, c.target), c.route) << c.source << " " << c.target;
  // A language tag of 2 or 3 letters and at most two parts of 2 to 8 letters or digits.
  for (const char* code : {"en", "zh-Hans", "pt", "sr-Latn", "zh-Hant-TW", "ast", "es-419", "de-1996-x1"})
    EXPECT_TRUE(is_model_code(code)) << code;
  // Codes become folder names in the store, so separators and dots must be refused. The others
  // break a length rule: "engl" has four letters, "en-a" a part of one, "en-abcdefghi" a part of
  // nine, and "en-US-x1-y2" one part too many.
  for (const char* code : {"", "zh-../../../x", "en/fr", "-en", "en-", "en--fr", "1en", "en fr", "..", "x1", "e",
                           "engl", "en-a", "en-abcdefghi", "en-US-x1-y2", "zh-Hans/..", "en_US", "Ã©n"})
    EXPECT_FALSE(is_model_code(code)) << code;
}

TEST(ModelCodes, VersionNumbers) {
  // Each dotted part counts by its leading digits, so "3.1b" reads as 3, 1. A part without any
  // gives 0, and so does one too large for 64 bits, without spoiling the part after it.
  const std::pair<const char*, std::vector<std::uint64_t>> cases[] = {
      {"3.0", {3, 0}},
      {"3.1.2", {3, 1, 2}},
      {"3.1b", {3, 1}},
      {"v3", {0}},
      {"", {0}},
      {"3.", {3, 0}},
      {"99999999999999999999.1", {0, 1}},
  };
  for (const auto& [text, numbers] : cases) EXPECT_EQ(version_numbers(text), numbers) << text;
}

TEST(ModelStore, APairIsInstalledByItsVersionFileOnly) {
  TempDir dir;
  const ModelPair pair{"ja", "en"};
  fs::create_directories(dir / "ja-en");
  write_file(dir / "ja-en" / "model.jaen.bin", "weights");
  // Model files alone prove nothing, as they could come from an install that never finished.
  EXPECT_FALSE(is_pair_installed(dir.path(), pair));
  fs::create_directories(dir / "ja-en" / "VERSION");
  // A folder called VERSION doesn't count; the marker has to be a file.
  EXPECT_FALSE(is_pair_installed(dir.path(), pair));
  fs::remove(dir / "ja-en" / "VERSION");
  write_file(dir / "ja-en" / "VERSION", "3.0");
  EXPECT_TRUE(is_pair_installed(dir.path(), pair));
  EXPECT_EQ(missing_model_pairs(dir.path(), {{"ja", "en"}, {"en", "fr"}}), (std::vector<ModelPair>{{"en", "fr"}}));
  // The 7 bytes of "weights" plus the 3 of "3.0". A folder that doesn't exist counts as empty
  // instead of failing.
  EXPECT_EQ(folder_size(dir.path()), 10u);
  EXPECT_EQ(folder_size(dir / "absent"), 0u);
}

TEST(ModelRecords, KeepOnlyTheRecordsThatFit) {
  Json good = record("model.a", "model", "ja", "en", "3.0", "a", 5, "h");
  // Copies the good record, names the copy after its change and applies that change, so each case
  // differs in one respect and the names that survive tell which were kept.
  auto with = [&](const char* name, auto change) {
    Json r = good;
    r["name"] = name;
    change(r);
    return r;
  };
  // An absent version or a null hash is tolerated, but a null version is not. Any other misfit
  // drops that record alone and leaves the rest of the list usable.
  const Json data = Json::array({
      good,
      with("extra",
           [](Json& r) {
             r["mimetype"] = "x";
             r["attachment"]["hash"] = "y";
           }),
      with("no attachment", [](Json& r) { r.erase("attachment"); }),
      with("null version", [](Json& r) { r["version"] = nullptr; }),
      with("no version", [](Json& r) { r.erase("version"); }),
      with("null hash", [](Json& r) { r["decompressedHash"] = nullptr; }),
      with("negative size", [](Json& r) { r["attachment"]["size"] = -1; }),
      with("fractional size", [](Json& r) { r["attachment"]["size"] = 1.5; }),
      with("number type", [](Json& r) { r["fileType"] = 3; }),
      with("escaping code", [](Json& r) { r["sourceLanguage"] = "zh-../../../x"; }),
      with("slash code", [](Json& r) { r["targetLanguage"] = "en/fr"; }),
      "not an object",
  });
  // A Json object can't hold one key twice, so that record is spliced into the dumped text.
  std::string text = Json{{"etag", 1}, {"data", data}}.dump();
  // A key given twice drops its record only.
  text.insert(text.rfind("]}"), R"(,{"name":"twice","name":"again","fileType":"model","sourceLanguage":"ja",)"
                                R"("targetLanguage":"en","attachment":{"location":"a","size":1}})");
  auto records = parse_model_records(text);
  ASSERT_TRUE(records) << records.error();
  EXPECT_EQ(names(*records), (std::vector<std::string>{"model.a@3.0", "extra@3.0", "no version@", "null hash@3.0"}));
  EXPECT_EQ((*records)[2].decompressed_hash, "h");
  // A record without a hash stays in the list as one with no value; the refusal comes only when
  // its file is to be installed.
  EXPECT_EQ((*records)[3].decompressed_hash, std::nullopt);

  // Here the list as a whole is unusable: the text must be an object with a single `data` that is
  // an array. Unlike a bad record, this is an error.
  for (const char* bad : {"not json", "[]", "{}", R"({"data":{}})", R"({"data":[],"data":[]})"}) {
    auto r = parse_model_records(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_NE(parse_model_records("not json").error().find("parse error"), std::string::npos);
  // An empty list is a valid answer, not a failure.
  EXPECT_EQ(parse_model_records(R"({"data":[]})")->size(), 0u);
}

TEST(ModelRecords, FileChoice) {
  // The target is fixed to "en", and the hash and location are fillers that the choice of files
  // doesn't look at.
  auto rec = [](std::string type, std::string version, std::string name, std::string src = "ja") {
    Record r{std::move(name), std::move(type), std::move(src), "en", std::move(version), "h", {"l", 1}};
    return r;
  };
  const ModelPair pair{"ja", "en"};
  // Only major version 3; the later of equal versions wins.
  const std::vector<Record> versions{rec("model", "2.1", "a"), rec("model", "3.0", "b"), rec("model", "3.0", "c"),
                                     rec("model", "4.0", "d"), rec("model", "3.0", "other", "ko")};
  EXPECT_EQ(best_model_record(versions, "model", pair)->name, "c");
  // Major version 4 isn't used even when it is the only one on offer.
  EXPECT_FALSE(best_model_record({rec("model", "4.0", "d")}, "model", pair));

  struct Case {
    const char* what;
    std::vector<Record> records;
    std::optional<std::vector<std::string>> picked;
  };
  // A null `picked` means the pair can't be had. It takes a model plus either the shared
  // vocabulary or both separate ones, all of the model's own version. The shortlist is optional:
  // with a model 3.1, lists of 3.0 and 3.2 are both left out. The result runs model, vocabulary,
  // shortlist, whatever the order of the records.
  const Case cases[] = {
      {"shared vocabulary before separate ones",
       {rec("srcvocab", "3.0", "s"), rec("model", "3.0", "m"), rec("vocab", "3.0", "v"), rec("trgvocab", "3.0", "t"),
        rec("lex", "3.0", "l")},
       std::vector<std::string>{"m@3.0", "v@3.0", "l@3.0"}},
      {"separate vocabularies, no shortlist",
       {rec("model", "3.0", "m"), rec("trgvocab", "3.0", "t"), rec("srcvocab", "3.0", "s")},
       std::vector<std::string>{"m@3.0", "s@3.0", "t@3.0"}},
      {"one vocabulary of two missing", {rec("model", "3.0", "m"), rec("srcvocab", "3.0", "s")}, std::nullopt},
      {"no model", {rec("vocab", "3.0", "v")}, std::nullopt},
      {"a vocabulary of another release never joins the model",
       {rec("model", "3.1", "m"), rec("vocab", "3.0", "v"), rec("lex", "3.0", "l")},
       std::nullopt},
      {"the shortlist of the model's release only",
       {rec("model", "3.1", "m"), rec("vocab", "3.1", "v"), rec("lex", "3.0", "old"), rec("lex", "3.2", "new")},
       std::vector<std::string>{"m@3.1", "v@3.1"}},
  };
  for (const auto& c : cases) {
    auto picked = pick_model_files(c.records, pair);
    ASSERT_EQ(picked.has_value(), c.picked.has_value()) << c.what;
    if (picked) EXPECT_EQ(names(*picked), *c.picked) << c.what;
  }
}

TEST(ModelFiles, OnlyPlainNamesAreStored) {
  // A leading dot is allowed; only the names "." and ".." themselves are refused.
  for (const char* name : {"model.jaen.intgemm.alphas.bin", "vocab.jaen.spm", ".hidden"})
    EXPECT_TRUE(is_plain_name(name)) << name;
  for (std::string_view name : {"../x", "", "a/b", "..", ".", "a\\b", "/abs"})
    EXPECT_FALSE(is_plain_name(name)) << name;
  // The length of 3 is given by hand because a plain C string would end at the zero byte and be
  // judged as "a".
  EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));
}

TEST(ModelService, OriginsReplacedOnlyByAllowedAddresses) {
  // Taken before any variable is set, so it holds the built-in origins the refused values must
  // fall back to.
  const ModelService built = model_service();
  EXPECT_TRUE(built.records_origin.starts_with("https://"));
  EXPECT_TRUE(built.files_origin.starts_with("https://"));
  // Any https address is taken, plain http only for the local machine. In the fourth case the text
  // before "@" is user information and the host is evil.test, so a look at the start of the
  // address isn't enough.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080/", true},        {"https://example.test", true}, {"http://example.test", false},
      {"http://127.0.0.1:x@evil.test", false}, {"file:///tmp", false},
  };
  for (const auto& [value, taken] : cases) {
    pln::testing::ScopedEnv api("PAGELIN_MODELS_API", value), files("PAGELIN_MODELS_FILES", value);
    const ModelService s = model_service();
    const std::string expected = taken ? std::string(value) : built.records_origin;
    EXPECT_EQ(s.records_origin, taken ? std::string(value).substr(0, expected.find_last_not_of('/') + 1) : expected)
        << value;
    EXPECT_EQ(s.files_origin == built.files_origin, !taken) << value;
  }
}

// A model service: the fake server serving `served`, or a transport of our own when a test needs a body
// delivered in one chunk or a transfer held until something happened.
// One "offline-mt:install" event as the front end reads it: phase, done and total, nothing else.
struct Step {
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const Step&, const Step&) = default;
};
// The step is read back from the JSON payload and not from the progress object, so every recorded
// event also checks the form that is sent. The size check catches an extra key, and `at` throws on
// a missing one.
Step step_of(const JobProgress& p) {
  const Json payload = install_payload(p);
  EXPECT_EQ(payload.size(), 3u) << payload.dump();
  return {payload.at("phase").get<std::string>(), payload.at("done").get<std::uint64_t>(),
          payload.at("total").get<std::uint64_t>()};
}

class OfflineModels : public ::testing::Test {
 protected:
  // `dir` comes first because the paths below it are built from it in this order, and the state
  // takes `root`.
  TempDir dir;
  fs::path data = dir / "data";
  fs::path root = data / "offline-mt";
  fs::path served = dir / "served";
  OfflineMtState state{"OfflineMt", root};
  // What serve_catalogue() publishes. Tests edit these records first and then serve them; a change
  // made afterwards isn't seen.
  std::vector<Json> records;
  std::map<std::string, std::string> originals;  // file name → decompressed bytes
  std::vector<Step> events;
  std::mutex events_lock;

  // Only the served folder is made. `data` is left absent so that an install has to create it and
  // a test can put something else in its place.
  OfflineModels() { fs::create_directories(served); }

  // A complete file set of one pair: model, vocabulary and shortlist, each `size` bytes decompressed.
  void publish(const std::string& src, const std::string& trg, const std::string& version = "3.0",
               std::size_t size = 3000) {
    for (const char* kind : {"model", "vocab", "lex"}) {
      const std::string name = fmt::format("{}.{}{}.bin", kind, src, trg);
      std::string bytes;
      // The text repeats name, version and a counter until `size` is reached, so a file may run
      // over by part of one piece. The version inside lets a test see which release was installed.
      for (std::size_t i = 0; bytes.size() < size; ++i) bytes += fmt::format("{} {} {};", name, version, i);
      const std::string packed = zst(bytes);
      const std::string location = fmt::format("models/{}/{}.zst", version, name);
      write_file(served / "files" / location, packed);
      records.push_back(record(name, kind, src, trg, version, location, packed.size(), sha256_hex(bytes)));
      originals[name] = bytes;
    }
  }
  // The leading slash has to go: joining a path with an absolute one would drop the served folder
  // altogether.
  void serve_catalogue() { write_file(served / "api" / kRecordsPath.substr(1), Json{{"data", records}}.dump()); }
  // The fake server takes its orders for a file from a ".json" beside it, so deleting that file
  // brings back the normal answer.
  void script(const std::string& path, const Json& how) { write_file(served / (path + ".json"), how.dump()); }

  std::unique_ptr<PortServer> server;
  ModelService service() {
    // Started on first use and then kept, so repeated calls return the same port and requests from
    // one test share one log.
    if (!server)
      server = std::make_unique<PortServer>(
          std::vector<std::string>{"/usr/bin/python3", PAGELIN_FAKE_MODELS, served.string()});
    const std::string base = fmt::format("http://127.0.0.1:{}", server->port());
    return ModelService{base + "/api", base + "/files"};
  }
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream log(served / "requests.log");
    for (std::string line; std::getline(log, line);) out.push_back(line);
    return out;
  }
  // Counts model files only, leaving out requests for the catalogue.
  std::size_t file_requests() const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r.starts_with("/files/");
    return n;
  }

  ProgressSink recorder() {
    return [this](const JobProgress& p) {
      // The lock covers the pushes alone; tests read the list after the install has returned.
      std::lock_guard hold(events_lock);
      events.push_back(step_of(p));
    };
  }
  Result<OfflineMtStatus> install(const ModelService& s, const char* source, const char* target,
                                  const RenameStep& rename = {}) {
    // Cleared first so that the events belong to this install only.
    events.clear();
    return install_offline_models(state, s, source, target, recorder(), rename);
  }

  // Nothing but the store in the data folder, and no staging folder in the store.
  void expect_nothing_left() {
    // No data folder at all is fine too, since a failed install needn't have made one. Staging
    // folders are known by their leading dot.
    if (!fs::exists(data)) return;
    for (const auto& e : fs::directory_iterator(data)) EXPECT_EQ(e.path(), root);
    if (fs::exists(root))
      for (const auto& e : fs::directory_iterator(root))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
};

TEST_F(OfflineModels, CatalogueFromTheServiceThenFromMemory) {
  publish("ja", "en");
  serve_catalogue();
  auto s = service();
  ASSERT_GT(server->port(), 0);
  auto first = fetch_model_catalogue(state, s);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->size(), 3u);
  // The service's answer is stored byte for byte, not written anew from the parsed records.
  EXPECT_EQ(read_file(root / "records.json"), read_file(served / "api" / kRecordsPath.substr(1)));
  auto again = fetch_model_catalogue(state, s);
  // Equal pointers show that both calls share one list, and the log below confirms a single
  // request.
  EXPECT_EQ(again->get(), first->get());  // shared, not fetched again
  EXPECT_EQ(requests(), std::vector<std::string>{"/api" + kRecordsPath});
}

TEST_F(OfflineModels, CatalogueAnswersOfTheService) {
  struct Case {
    const char* what;
    Json script;        // of the records endpoint; null: the catalogue below is served
    std::string body;   // served as the records
    bool stored;        // a records.json of an earlier run
    std::string error;  // empty: the list is had
    std::size_t records;
  };
  // It holds one record, so a list of size 1 can only have come from this copy.
  const std::string stored = Json{{"data", {record("model.s", "model", "en", "fr", "3.0", "l", 1, "h")}}}.dump();
  // A bad status or an oversized body falls back to the stored copy. A 200 answer that can't be
  // parsed is an error and leaves the copy alone, while an empty but valid list counts as an
  // answer and replaces it.
  const Case cases[] = {
      {"503 without a stored copy",
       {{"status", 503}},
       "",
       false,
       "Mozilla's model list didn't answer (503 Service Unavailable).",
       0},
      {"a status without a phrase",
       {{"status", 599}},
       "",
       false,
       "Mozilla's model list didn't answer (599 <unknown status code>).",
       0},
      {"503 with a stored copy", {{"status", 503}}, "", true, "", 1},
      {"a list of 50 MB, stored copy", {{"zeros", 50 << 20}}, "", true, "", 1},
      {"not JSON leaves the stored copy", nullptr, "<html>", true, "parse error", 0},
      {"an empty list replaces it", nullptr, R"({"data": []})", true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A list kept in memory would answer for the cases that follow, so each gets its own state.
    OfflineMtState fresh{"OfflineMt", root};
    fs::remove_all(root);
    if (c.stored) write_file(root / "records.json", stored);
    const std::string path = "api" + kRecordsPath;
    // Without this the script of the case before would still decide the answer.
    fs::remove(served / (path + ".json"));
    write_file(served / path, c.body);
    if (!c.script.is_null()) script(path, c.script);
    auto list = fetch_model_catalogue(fresh, service());
    if (c.error.empty()) {
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ((*list)->size(), c.records);
    } else {
      ASSERT_FALSE(list);
      EXPECT_NE(list.error().find(c.error), std::string::npos) << list.error();
      // A failure is not remembered, which lets the next call try again.
      EXPECT_FALSE(fresh.lock().value()->catalogue);
    }
    if (c.stored) {
      const bool replaced = c.script.is_null() && c.error.empty();
      EXPECT_EQ(read_file(root / "records.json"), replaced ? c.body : stored);
    }
  }
}

TEST_F(OfflineModels, CatalogueWithoutNetwork) {
  // Nothing is expected to listen on port 1, so the connection is refused and no test waits for a
  // timeout.
  const ModelService offline{"http://127.0.0.1:1", "http://127.0.0.1:1"};
  auto none = fetch_model_catalogue(state, offline);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kModelServiceAway);
  EXPECT_EQ(none.error().find("Mozilla"), std::string::npos);
  publish("ja", "en");
  // With a stored list the same dead address is no longer an error.
  write_file(root / "records.json", Json{{"data", records}}.dump());
  auto stored = fetch_model_catalogue(state, offline);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*stored)->size(), 3u);
  // Without a store root nothing is asked.
  OfflineMtState unset{"OfflineMt"};
  EXPECT_EQ(fetch_model_catalogue(unset, offline).error(), kOfflineNotReady);
  EXPECT_EQ(offline_model_status(unset, "ja", "en").error(), kOfflineNotReady);
  EXPECT_EQ(remove_offline_models(unset).error(), kOfflineNotReady);
  // The language list has no way to carry an error, so it is simply empty.
  EXPECT_TRUE(offline_languages(unset, offline, "ja").empty());
}

TEST_F(OfflineModels, InstallsAPairAndThenHasNothingToDo) {
  publish("ja", "en", "3.1");
  publish("ja", "en", "3.0");  // an older release of the same pair is never mixed in
  serve_catalogue();
  auto s = service();
  // The status call takes no service and so can't fetch the list; until one is in memory it can
  // only say that a download is needed.
  EXPECT_EQ(offline_model_status(state, "ja", "en")->status, "download");  // no catalogue at hand yet
  auto status = install(s, "ja", "en");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->status, "installed");
  EXPECT_EQ(status->stored, folder_size(root));
  // Progress counts packed bytes, so the expected total is the sum of the attachment sizes of
  // release 3.1, without those of 3.0.
  std::uint64_t total = 0;
  for (const auto& r : records)
    if (r["version"] == "3.1") total += r["attachment"]["size"].get<std::uint64_t>();
  EXPECT_EQ(events.front(), (Step{"download", 0, total}));
  EXPECT_EQ(events[events.size() - 2], (Step{"verify", total, total}));
  EXPECT_EQ(events.back(), (Step{"done", total, total}));
  // A set, because a directory is listed in no particular order.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(root / "ja-en")) files.insert(e.path().filename());
  EXPECT_EQ(files, (std::set<std::string>{"VERSION", "lex.jaen.bin", "model.jaen.bin", "vocab.jaen.bin"}));
  EXPECT_EQ(read_file(root / "ja-en" / "VERSION"), "3.1");
  for (const auto& name : {"lex.jaen.bin", "model.jaen.bin", "vocab.jaen.bin"})
    EXPECT_NE(read_file(root / "ja-en" / name).find(" 3.1 "), std::string::npos) << name;
  expect_nothing_left();

  const std::size_t before = file_requests();
  status = install(s, "ja", "en");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->status, "installed");
  // A pair that is already there still sends an opening and a closing event, both with zero
  // totals, so a listener waiting for "done" isn't left hanging.
  EXPECT_EQ(events, (std::vector<Step>{{"download", 0, 0}, {"done", 0, 0}}));
  EXPECT_EQ(file_requests(), before);

  // One language on both sides: nothing to install, nothing to offer.
  status = install(s, "pt-BR", "pt");
  EXPECT_EQ(status->status, "unsupported");
  // The route from pt-BR to pt is empty, which gives the same two events but the status
  // "unsupported".
  EXPECT_EQ(events, (std::vector<Step>{{"download", 0, 0}, {"done", 0, 0}}));

  // The removal leaves the session's list: status and languages still know the pairs.
  ASSERT_TRUE(remove_offline_models(state));
  EXPECT_FALSE(fs::exists(root));
  // The full download size is known again and nothing is stored, although the store folder with
  // its records.json is gone: the list in memory answers.
  EXPECT_EQ(*offline_model_status(state, "ja", "en"), (OfflineMtStatus{"download", total, 0}));
  EXPECT_EQ(offline_languages(state, s, "en"), std::vector<LanguageStatus>{});  // no en→x model published
  EXPECT_EQ(offline_languages(state, s, "ja"), (std::vector<LanguageStatus>{{"en", "download"}}));
  EXPECT_TRUE(remove_offline_models(state));  // an absent store is removed already
}

TEST_F(OfflineModels, RoutesThroughEnglishAndListsLanguages) {
  // "pt" is published here but offered below as "pt-BR". The model from English to Japanese is
  // there to show that a language isn't offered as its own target.
  for (auto [src, trg] : std::initializer_list<std::pair<const char*, const char*>>{
           {"ja", "en"}, {"en", "fr"}, {"en", "pt"}, {"en", "ja"}})
    publish(src, trg);
  records.push_back(record("model.ende.bin", "model", "en", "de", "4.0", "x", 1, "h"));  // no usable release
  serve_catalogue();
  auto s = service();
  const ModelService offline{"http://127.0.0.1:1", "http://127.0.0.1:1"};
  // With no list in memory, on disk or from the network the answer is empty, and the failure
  // doesn't keep the next call from fetching.
  EXPECT_TRUE(offline_languages(state, offline, "ja").empty());
  EXPECT_EQ(offline_languages(state, s, "ja"),
            (std::vector<LanguageStatus>{{"en", "download"}, {"fr", "download"}, {"pt-BR", "download"}}));

  // Installing the second half first leaves only ja-en to fetch for ja to fr. The bytes, the three
  // file requests and the total of the first event must all leave en-fr out.
  auto status = install(s, "en", "fr");
  ASSERT_TRUE(status) << status.error();
  std::uint64_t ja_en = 0;
  for (const auto& r : records)
    if (r["sourceLanguage"] == "ja") ja_en += r["attachment"]["size"].get<std::uint64_t>();
  EXPECT_EQ(offline_model_status(state, "ja", "fr")->bytes, ja_en);
  const std::size_t before = file_requests();
  status = install(s, "ja", "fr");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->status, "installed");
  EXPECT_EQ(file_requests() - before, 3u);
  EXPECT_EQ(events.front().total, ja_en);
  // French turns to installed because both of its halves are now there, while pt-BR still lacks
  // en-pt.
  EXPECT_EQ(offline_languages(state, s, "ja"),
            (std::vector<LanguageStatus>{{"en", "installed"}, {"fr", "installed"}, {"pt-BR", "download"}}));

  // A second pair without a usable model fails before any event, naming that pair.
  fs::remove_all(root / "ja-en");
  events.clear();
  // The first half, ja-en, could be downloaded, but files are chosen for the whole route before
  // anything starts. The missing en-de therefore stops the install before ja-en is fetched.
  auto missing = install(s, "ja", "de");
  EXPECT_EQ(missing.error(), "There's no built-in model for en → de.");
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(is_pair_installed(root, {"ja", "en"}));
  EXPECT_EQ(offline_model_status(state, "ja", "de")->status, "unsupported");
  // Codes that would leave the store name no model.
  for (const char* code : {"zh-../../../x", "en/fr"}) {
    EXPECT_EQ(offline_model_status(state, code, "en")->status, "unsupported") << code;
    EXPECT_FALSE(install(s, code, "en")) << code;
  }
  expect_nothing_left();
}

TEST_F(OfflineModels, BadDownloadsLeaveNothingBehind) {
  publish("ja", "en");
  // A copy of the intact record, put back before each case so that changes don't add up.
  const Json model = records[0];
  const std::string location = "files/" + model["attachment"]["location"].get<std::string>();
  struct Case {
    const char* what;
    // The functions run inside the loop, after the reset, and change the fixture's records or
    // served files through references.
    std::function<void()> arrange;
    std::string error;  // a part of the sentence
  };
  const Case cases[] = {
      {"404",
       [&] {
         script(location, {{"status", 404}});
       },
       "The download failed (404 Not Found)."},
      {"a body cut short",
       [&] {
         script(location, {{"cut", 10}});
       },
       ""},
      {"a redirect to http",
       [&] {
         script(location, {{"location", "http://127.0.0.1:1/x"}});
       },
       "isn't allowed"},
      {"a redirect to a file",
       [&] {
         script(location, {{"location", "file:///etc/passwd"}});
       },
       "isn't allowed"},
      {"an upper-case digest",
       [&] {
         std::string hash = records[0]["decompressedHash"];
         // The digest is right except for its case; the comparison is exact, so it is treated as a
         // mismatch.
         for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         records[0]["decompressedHash"] = hash;
       },
       "The download was damaged (checksum mismatch). Try again."},
      {"not Zstandard", [&] { write_file(served / location, "plain text"); },
       "The download was damaged (checksum mismatch). Try again."},
      {"no checksum", [&] { records[0]["decompressedHash"] = nullptr; }, "No checksum for the model."},
      {"a name with a folder", [&] { records[0]["name"] = "../x"; },
       "The model list named a file that can't be stored: ../x"},
      {"a location out of the origin", [&] { records[0]["attachment"]["location"] = "../../etc/passwd"; },
       "The model list named a file that can't be stored: ../../etc/passwd"},
  };
  const std::string packed = read_file(served / location);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    records[0] = model;
    // The file, its script and the record all go back to normal here, so each case shows the
    // effect of its own change alone.
    write_file(served / location, packed);
    fs::remove(served / (location + ".json"));
    c.arrange();
    serve_catalogue();
    // A list still in memory would hide the changed record from the install.
    state.lock().value()->catalogue.reset();
    auto status = install(service(), "ja", "en");
    ASSERT_FALSE(status);
    // An empty expected text is found in any sentence, so the body cut short only has to fail, in
    // whatever words.
    EXPECT_NE(status.error().find(c.error), std::string::npos) << status.error();
    EXPECT_FALSE(is_pair_installed(root, {"ja", "en"}));
    expect_nothing_left();
  }
}

TEST_F(OfflineModels, ADecompressionBombIsRefused) {
  publish("ja", "en");
  const std::string bomb = zst(std::string(3 << 20, '\0'));
  write_file(served / "files" / records[0]["attachment"]["location"].get<std::string>(), bomb);
  // Size and checksum are both made to fit the 3 MiB of zeros, so only the output cap of 1 MiB can
  // stop this file. It is then reported like any damaged download.
  records[0]["attachment"]["size"] = bomb.size();
  records[0]["decompressedHash"] = sha256_hex(std::string(3 << 20, '\0'));
  serve_catalogue();
  auto s = service();
  s.output_cap = 1 << 20;
  auto status = install(s, "ja", "en");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The download was damaged (checksum mismatch). Try again.");
  expect_nothing_left();
}

TEST_F(OfflineModels, AnUnwritableStoreFailsWithTheSystemsWords) {
  publish("ja", "en");
  serve_catalogue();
  // A plain file sits where a folder is needed, so creating the store below it fails with error
  // 20, on Linux "not a directory". The install must not clear the file away to make room.
  write_file(data, "a file where the data folder should be");
  OfflineMtState blocked{"OfflineMt", data / "offline-mt"};
  auto status = install_offline_models(blocked, service(), "ja", "en", recorder());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("(os error 20)"), std::string::npos) << status.error();
  EXPECT_EQ(read_file(data), "a file where the data folder should be");
}

TEST_F(OfflineModels, AStalledDownloadFails) {
  publish("ja", "en");
  serve_catalogue();
  script("files/" + records[0]["attachment"]["location"].get<std::string>(), {{"stall", 4}});
  auto s = service();
  // The limit is lowered so that the client gives up while the server is still pausing.
  s.stall = std::chrono::seconds{1};
  auto status = install(s, "ja", "en");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The download stalled. Try again.");
  expect_nothing_left();
}

// The files of one pair delivered by a transport of our own, each body in one chunk.
struct OneChunkService {
  // Keyed by the full URL; one that isn't listed here is answered with 404.
  std::map<std::string, std::string> bodies;  // by URL
  std::function<void(const std::string& url)> before;
  std::atomic<int> calls{0};
  ModelService service() {
    ModelService s{"https://models.test", "https://files.test"};
    // The function keeps a pointer to this object, which therefore has to outlive every service
    // made from it.
    s.transport = [this](const HttpHop& hop, const HopEvents& events) -> HttpResult<HopAnswer> {
      ++calls;
      // Runs before the answer on the thread that asked, so a test can hold a transfer here or act
      // in the middle of an install.
      if (before) before(hop.url);
      auto it = bodies.find(hop.url);
      HttpHead head{it == bodies.end() ? 404 : 200, "", hop.url, {}, std::nullopt};
      // The body follows only if the receiver accepts the head, and comes in a single call, so the
      // number of progress events depends on sizes alone.
      if (events.head(head) && it != bodies.end()) events.data(it->second);
      return HopAnswer{head, std::nullopt};
    };
    return s;
  }
};

TEST_F(OfflineModels, ProgressIsSentPerMiBReceived) {
  struct Case {
    std::size_t sent;
    std::uint64_t announced;
    std::vector<Step> events;
  };
  constexpr std::uint64_t MiB = 1 << 20;
  // The second file is small; its first chunk sends an event when the install has passed 1 MiB.
  const Case cases[] = {
      {MiB,
       MiB,
       {{"download", 0, MiB + 100},
        {"download", MiB + 100, MiB + 100},
        {"verify", MiB + 100, MiB + 100},
        {"done", MiB + 100, MiB + 100}}},
      {MiB + 1,
       MiB + 1,
       {{"download", 0, MiB + 101},
        {"download", MiB + 1, MiB + 101},
        {"download", MiB + 101, MiB + 101},
        {"verify", MiB + 101, MiB + 101},
        {"done", MiB + 101, MiB + 101}}},
      // A short body still counts as announced.
      {1000, 5000, {{"download", 0, 5100}, {"verify", 5100, 5100}, {"done", 5100, 5100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    fs::remove_all(root);
    OfflineMtState fresh{"OfflineMt", root};
    OneChunkService one;
    std::vector<Json> files;
    for (const char* kind : {"model", "vocab"}) {
      const std::string bytes = fmt::format("{} of ja-en", kind);
      const bool first = std::string(kind) == "model";
      // Padding sets the packed length exactly without touching the unpacked bytes, so the
      // checksum stays valid for every size.
      one.bodies[fmt::format("https://files.test/{}.zst", kind)] = zst_of_size(bytes, first ? c.sent : 100);
      files.push_back(record(std::string(kind) + ".jaen", kind, "ja", "en", "3.0", std::string(kind) + ".zst",
                             first ? c.announced : 100, sha256_hex(bytes)));
    }
    one.bodies["https://models.test" + kRecordsPath] = Json{{"data", files}}.dump();
    events.clear();
    auto status = install_offline_models(fresh, one.service(), "ja", "en", recorder());
    ASSERT_TRUE(status) << status.error();
    const auto& expected = c.events;
    EXPECT_EQ(events, expected);
  }
}

// A model service holding one ja-en pair of two small files, each answered in one chunk.
void serve_one_pair(OneChunkService& one) {
  std::vector<Json> files;
  for (const char* kind : {"model", "vocab"}) {
    // The two files differ in content, so a checksum tested against the wrong one would fail.
    const std::string bytes = fmt::format("{} of ja-en", kind);
    one.bodies[fmt::format("https://files.test/{}.zst", kind)] = zst(bytes);
    files.push_back(record(std::string(kind) + ".jaen", kind, "ja", "en", "3.0", std::string(kind) + ".zst",
                           zst(bytes).size(), sha256_hex(bytes)));
  }
  one.bodies["https://models.test" + kRecordsPath] = Json{{"data", files}}.dump();
}

// A stop asked for while a file downloads ends the install before the next file: no pair, no staging.
TEST_F(OfflineModels, AStoppedInstallEndsBeforeTheNextFile) {
  OneChunkService one;
  serve_one_pair(one);
  StopFlag stop;
  bool armed = true;
  std::vector<std::string> asked;
  one.before = [&](const std::string& url) {
    asked.push_back(url);
    // Only requests for files count, not the one for the list. The exchange makes the stop fire
    // once; otherwise the second install would be stopped as well.
    if (url.starts_with("https://files.test/") && std::exchange(armed, false)) stop.request();
  };
  auto stopped = install_offline_models(state, one.service(), "ja", "en", {}, {}, &stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kModelInstallStopped);
  // The vocabulary was never asked for, so the stop took effect between the two files.
  EXPECT_EQ(asked.back(), "https://files.test/model.zst");
  EXPECT_FALSE(fs::exists(root / "ja-en"));
  expect_nothing_left();
  // Cleared, the next install finishes.
  stop.clear();
  auto status = install_offline_models(state, one.service(), "ja", "en", {}, {}, &stop);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->status, "installed");
}

TEST_F(OfflineModels, TwoInstallsOfAPairDownloadOnce) {
  OneChunkService one;
  serve_one_pair(one);
  // Fetched in advance so that the calls counted later are for files alone.
  ASSERT_TRUE(fetch_model_catalogue(state, one.service()));
  // The first install's first file waits until the second install has begun.
  std::promise<void> second_began;
  auto began = second_began.get_future().share();
  std::atomic<bool> first_file{true};
  one.before = [&](const std::string&) {
    // Only the very first transfer waits; the exchange lets all later ones pass.
    if (first_file.exchange(false)) began.wait();
  };
  const int catalogue_calls = one.calls;
  // The main thread spins until this install has reached its first transfer, so the second one
  // surely begins while the first is under way.
  auto a = std::async(std::launch::async, [&] { return install_offline_models(state, one.service(), "ja", "en", {}); });
  while (first_file) std::this_thread::yield();
  bool told = false;
  auto b = install_offline_models(state, one.service(), "ja", "en", [&](const JobProgress&) {
    // The first event of this install releases the other. That works only while an install sends
    // its opening event before it waits for a running one; the other way round, both would wait
    // for ever. A promise can be set once, hence `told`.
    if (!std::exchange(told, true)) second_began.set_value();
  });
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(a.get());
  EXPECT_EQ(b->status, "installed");
  // Two files for two installs: the second one found the pair in place and fetched nothing.
  EXPECT_EQ(one.calls - catalogue_calls, 2);
}

// A swap killed after the old pair was moved aside (a file system without exchange) left nothing at the
// pair's name: the next install puts the old one back first, whatever becomes of its own download.
TEST_F(OfflineModels, AnInstallKilledMidSwapLeavesTheOldPairForTheNext) {
  OneChunkService one;
  const std::string bytes = "weights";
  one.bodies["https://models.test" + kRecordsPath] = Json{
      {"data",
       {record("model.jaen", "model", "ja", "en", "3.0", "m.zst", 10, sha256_hex(bytes)),
        record("vocab.jaen", "vocab", "ja", "en", "3.0", "v.zst", 10,
               sha256_hex(bytes))}}}.dump();  // the files themselves are not served: the download fails
  // The state after such a kill: the old pair set aside, a half-filled new folder and nothing
  // named ja-en.
  write_file(root / ".ja-en.old" / "model.old", "old weights");
  write_file(root / ".ja-en.new" / "model.jaen", "half");
  ASSERT_FALSE(install_offline_models(state, one.service(), "ja", "en", {}));
  // The old pair is back although this install failed, and both dotted folders are gone.
  EXPECT_EQ(read_file(root / "ja-en" / "model.old"), "old weights");
  expect_nothing_left();
}

TEST_F(OfflineModels, AFailedRenameKeepsTheOldFolder) {
  OneChunkService one;
  const std::string bytes = "weights";
  one.bodies["https://files.test/m.zst"] = zst(bytes);
  one.bodies["https://files.test/v.zst"] = zst(bytes);
  // The announced 10 bytes aren't the real packed length. The install further down succeeds all
  // the same, as the checksum decides and not the size.
  one.bodies["https://models.test" + kRecordsPath] = Json{
      {"data",
       {record("model.jaen", "model", "ja", "en", "3.0", "m.zst", 10, sha256_hex(bytes)),
        record("vocab.jaen", "vocab", "ja", "en", "3.0", "v.zst", 10,
               sha256_hex(bytes))}}}.dump();
  // Without a VERSION file the pair counts as not installed, so the install goes ahead and has an
  // old folder to replace.
  write_file(root / "ja-en" / "model.old", "old weights");  // an earlier install without its marker
  // The last argument stands in for the final rename, so the failure comes after both files were
  // downloaded and checked.
  auto status = install_offline_models(state, one.service(), "ja", "en", {}, [](const fs::path&, const fs::path&) {
    return Status(fail("No space left on device (os error 28)"));
  });
  ASSERT_FALSE(status);
  // The system's message is passed on unchanged.
  EXPECT_EQ(status.error(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(root / "ja-en" / "model.old"), "old weights");
  expect_nothing_left();
  // Renamed in, the new folder replaces the old one whole.
  ASSERT_TRUE(install_offline_models(state, one.service(), "ja", "en", {}));
  // The old file is gone, so the folders were swapped and not merged.
  EXPECT_FALSE(fs::exists(root / "ja-en" / "model.old"));
  EXPECT_EQ(read_file(root / "ja-en" / "model.jaen"), bytes);
  expect_nothing_left();
}

}  // namespace
}  // namespace pln
