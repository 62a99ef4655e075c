// The offline translator's model catalogue: the records of the model service (one downloadable file
// each), which of them a pair installs, and the list kept for the session with a copy in the store.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/managed.hpp"
#include "core/result.hpp"
#include "engines/offline_mt/model_store.hpp"
#include "net/http_client.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

struct Attachment {
  std::string location;
  std::uint64_t size = 0;
};

struct Record {
  std::string name;
  std::string file_type;
  std::string source_language;
  std::string target_language;
  std::string version;
  std::optional<std::string> decompressed_hash;
  Attachment attachment;
};

using Catalogue = std::shared_ptr<const std::vector<Record>>;

// The records of a catalogue text; elements that do not fit are dropped. Not a catalogue: the reader's
// message.
Result<std::vector<Record>> parse_model_records(std::string_view text);
std::optional<Record> best_model_record(const std::vector<Record>& records, std::string_view kind,
                                        const ModelPair& pair);
// Model, vocabulary (shared, or source and target), optional shortlist, all of the model's version.
std::optional<std::vector<Record>> pick_model_files(const std::vector<Record>& records, const ModelPair& pair);

// Where the catalogue and the files come from, and how a transfer is carried.
struct ModelService {
  std::string records_origin;  // its records endpoint's origin
  std::string files_origin;    // the attachments' origin
  HttpTransport transport = curl_transport();
  std::chrono::seconds stall{30};         // less than 1 KiB/s for this long fails a transfer
  std::uint64_t output_cap = 1ull << 30;  // of any one file decompressed: a small bomb stays small
};
// The build's origins, or PAGELIN_MODELS_API and PAGELIN_MODELS_FILES.
ModelService model_service();

inline constexpr std::uint64_t kCatalogueCap = 16ull << 20;
inline constexpr const char* kModelsUserAgent = "Pagelin-Desktop";

// A GET of the service: its user agent, redirects over https only (5 at most), no overall time-out.
FetchRequest model_download_client(const ModelService& service, std::string url, std::uint64_t max_bytes);
// A failed transfer in the user's words: the service away, a stall or a break after the answer began,
// a refused redirect or an oversized body; never the transport's text.
std::string transfer_failure(const HttpFailure& failure, bool answered);
inline constexpr std::string_view kModelServiceAway =
    "The translation model service can't be reached right now, so the language pair can't be downloaded. Try "
    "again when you're online.";

class OfflineWorker;

// The session's offline-translator state: the store root ("offline-mt" in the local data folder; none
// before there is one), the ledger its downloads record their temporaries in, the worker told to let a
// pair go before its files change (none: no worker holds models), and the catalogue once fetched.
struct OfflineMt {
  explicit OfflineMt(std::optional<std::filesystem::path> root = std::nullopt, TempLedger temps = {},
                     OfflineWorker* worker = nullptr)
      : root(std::move(root)), temps(std::move(temps)), worker(worker) {}
  std::optional<std::filesystem::path> root;
  TempLedger temps;
  OfflineWorker* worker;
  Catalogue catalogue;
};
using OfflineMtState = Managed<OfflineMt>;

Result<std::filesystem::path> offline_mt_root(OfflineMtState& state);
Result<TempLedger> offline_mt_temps(OfflineMtState& state);
// The session's catalogue: from memory, else the service (kept in records.json), else records.json.
Result<Catalogue> fetch_model_catalogue(OfflineMtState& state, const ModelService& service);

}  // namespace pln
