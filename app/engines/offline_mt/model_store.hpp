// The offline translator's model store: language codes as the catalogue writes them, the pairs a
// translation needs, and the layout of the store (one folder per pair, marked installed by VERSION).
#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pln {

struct ModelPair {
  std::string source, target;
  friend auto operator<=>(const ModelPair&, const ModelPair&) = default;
};

// "zh", "zh-CN", "zh-SG" → "zh-Hans"; "zh-TW", "zh-HK" → "zh-Hant"; other "zh-…" unchanged; any other
// code cut at its first "-" or "_" and lower-cased.
std::string normalize_model_lang(std::string_view code);
// Empty for one language, one pair when either side is English, else two pairs through English.
std::vector<ModelPair> plan_model_route(std::string_view source, std::string_view target);

// Codes become folder names, so only ^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,2}$ is one ("zh-…" codes pass
// normalising unchanged). A code that is not one never names a folder or a catalogue record.
bool is_model_code(std::string_view code);

inline constexpr const char* kStoreFolder = "offline-mt";
inline constexpr const char* kRecordsFile = "records.json";
inline constexpr const char* kVersionFile = "VERSION";

std::string pair_folder_name(const ModelPair& pair);  // "ja-en"
std::filesystem::path pair_folder(const std::filesystem::path& root, const ModelPair& pair);
std::filesystem::path staging_folder(const std::filesystem::path& root, const ModelPair& pair);  // .ja-en.new
std::filesystem::path aside_folder(const std::filesystem::path& root, const ModelPair& pair);    // .ja-en.old
// Held by the install of the pair, in whichever process it runs.
std::filesystem::path install_lock_file(const std::filesystem::path& root, const ModelPair& pair);  // .ja-en.lock

// Without a store root (no local data folder).
inline constexpr const char* kOfflineNotReady = "The built-in translator isn't ready.";

// The store root, "offline-mt" in the local data folder (the models must survive a cache cleaner); none
// without one. Creates nothing.
std::optional<std::filesystem::path> model_store_root(const std::optional<std::filesystem::path>& local_data);

// The pair's folder when both codes are codes and it is a real folder (not a link) directly in the root.
std::optional<std::filesystem::path> pair_folder_in_store(const std::filesystem::path& root, const ModelPair& pair);
// Its folder (as above) holds a VERSION that is not a folder.
bool is_pair_installed(const std::filesystem::path& root, const ModelPair& pair);
std::vector<ModelPair> missing_model_pairs(const std::filesystem::path& root, const std::vector<ModelPair>& route);

std::vector<std::uint64_t> version_numbers(std::string_view version);
// Bytes under a folder; links are counted as themselves, never followed. Unreadable entries count 0.
std::uint64_t folder_size(const std::filesystem::path& path);

}  // namespace pln
