// The update check and install: the manifest is fetched, a newer release is offered, its archive is
// downloaded to a temporary file, checked against its minisign signature and only then unpacked beside
// the running copy (swapped in at exit, see install.hpp). Releases are signed with their version in the
// trusted comment ("version:1.2.0", as `minisign -S -t`); only one that is the manifest's and newer than
// the running copy is taken, so an old release can't come back under a higher number. The comment also names
// the file it signs ("file:pagelin-1.2.0-linux-x86_64.tar.gz"): it must be the download's, and name this
// platform, so one platform's release can't be offered for another.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "updater/fetch.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"

namespace pln {

struct UpdaterConfig {
  std::string manifest_url;  // empty: this build has no updates
  std::string public_key;    // minisign public key
  std::string current_version;
  std::string target{kUpdateTarget};
  std::optional<std::filesystem::path> ca_file;
  InstallLayout layout;
  CanWrite can_write;
  std::filesystem::path download_folder;  // where the temporary download goes
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_archive_bytes = 512ull << 20;
};

// The build's settings and the running copy.
UpdaterConfig build_updater_config();

struct AvailableUpdate {
  UpdateManifest manifest;
  std::string current_version;
};

// A newer release, or none when the manifest's is older or the same.
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config);

// The progress events as the page receives them: {"event": "Started", "data": {"contentLength": n|null}},
// {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
using UpdateProgress = std::function<void(const Json&)>;

// Downloads, verifies and stages the update. On failure nothing is left behind.
Status download_and_stage(const UpdaterConfig& config, const AvailableUpdate& update, const UpdateProgress& progress);

}  // namespace pln
