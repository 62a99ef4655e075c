// The model store's commands: a pair's status, the languages reachable from a source, the install of a
// pair's missing models with progress, and the removal of the whole store.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "engines/offline_mt/catalogue.hpp"
#include "jobs/progress.hpp"
#include "jobs/stop.hpp"

namespace pln {

struct OfflineMtStatus {
  std::string status;  // "installed", "download" or "unsupported"
  std::uint64_t bytes = 0;
  std::uint64_t stored = 0;
  friend bool operator==(const OfflineMtStatus&, const OfflineMtStatus&) = default;
};
void to_json(Json& j, const OfflineMtStatus& s);

struct LanguageStatus {
  std::string id;
  std::string status;
  friend bool operator==(const LanguageStatus&, const LanguageStatus&) = default;
};
void to_json(Json& j, const LanguageStatus& s);

// The payload of "offline-mt:install": {"phase", "done", "total"}, the phase "download", "verify" or
// "done" (an install's progress carries no label).
Json install_payload(const JobProgress& p);

// The session's stop of a model install: read before each file, cleared when an install starts.
using OfflineModelInstallStop = JobStop<struct OfflineModelInstall>;

// The answer of an install stopped on the way; the pairs installed before stay.
inline constexpr std::string_view kModelInstallStopped = "The model install was stopped.";

inline constexpr std::uint64_t kProgressStep = 1ull << 20;
inline constexpr std::uint64_t kBodySlack = 1ull << 20;  // past the announced size
inline constexpr std::uint64_t kBodyCap = 512ull << 20;  // of any one file as sent

// Never touches the network; the catalogue is the session's or records.json.
Result<OfflineMtStatus> offline_model_status(OfflineMtState& state, std::string_view source, std::string_view target);
// Every failure is the empty list.
std::vector<LanguageStatus> offline_languages(OfflineMtState& state, const ModelService& service,
                                              std::string_view source);

// How a finished staging folder takes the pair folder's name (tests make it fail).
using RenameStep = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

Result<OfflineMtStatus> install_offline_models(OfflineMtState& state, const ModelService& service,
                                               std::string_view source, std::string_view target,
                                               const ProgressSink& progress, const RenameStep& rename = {},
                                               const StopFlag* stop = nullptr);
Status remove_offline_models(OfflineMtState& state);

// What installs that a kill cut short left in the store (staging and aside folders, lock files), each pair
// tidied only while no install of it runs.
void sweep_model_installs(const std::filesystem::path& root);

}  // namespace pln
