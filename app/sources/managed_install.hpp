// Installing, updating and removing the managed Suwayomi server. Nothing downloaded is unpacked or run
// before it is proven: the release must come from a host we trust, match the published SHA-256 (and size),
// and unpack inside its folder; the files' digests are kept and checked again before every start.
// PAGELIN_SUWAYOMI_RELEASES_API replaces https://api.github.com (tests); while it is set, only its origin is
// trusted for the download.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/progress.hpp"
#include "jobs/stop.hpp"
#include "sources/managed_server.hpp"

namespace pln {

class App;

// The payload of "suwayomi:setup": {"phase", "done", "total", "label"}, the phase "download", "extract",
// "start" or "done".
Json setup_payload(const JobProgress& p);

// The session's stop of an install or update: read while the release is fetched (its download, before its
// unpack), cleared when one starts; a server already installed is still started.
using ManagedServerInstallStop = JobStop<struct ManagedServerInstall>;

// The answer of an install or update stopped on the way; what was installed before stays.
inline constexpr std::string_view kServerInstallStopped = "The Suwayomi install was stopped.";

struct ServerUpdateInfo {
  std::optional<std::string> current;
  std::optional<std::string> latest;
  bool update_available = false;
};
void to_json(Json& j, const ServerUpdateInfo& u);

// The answer of an install when another program's server answers on the managed port (its number).
inline constexpr const char* kPortTaken =
    "Another program answers on port {}, so Suwayomi can't be started there. Stop it and try again.";

// The release file of this platform.
inline constexpr std::string_view kReleaseSuffix = "linux-x64.tar.gz";

// The text when it is exactly 64 hexadecimal digits.
std::optional<std::string> valid_sha256_hex(std::optional<std::string_view> text);
// Whether `candidate` names a newer version than `reference`, by their runs of digits.
bool is_newer_version(std::string_view candidate, std::string_view reference);
// Whether a release file may be downloaded from this address (and a redirect followed to it).
bool trusted_release_url(std::string_view url);

// Puts the web interface bundled in the jar into data/webUI unless it is there already.
Status seed_web_ui(App& app);

Result<ManagedServerState> install_managed_server(App& app);
Result<ManagedServerState> update_managed_server(App& app);
Result<ManagedServerState> uninstall_managed_server(App& app);
ServerUpdateInfo check_managed_update(App& app);

// The start at program launch, on a thread of its own: adopts a running server or starts the installed one.
void start_managed_server_at_launch(App& app);

}  // namespace pln
