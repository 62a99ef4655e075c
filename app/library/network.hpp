// Network folders: checking and connecting share addresses, probing library roots (local or network,
// online or not) and reachable ports.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/fs_watcher.hpp"
#include "platform/net_mount.hpp"

namespace pln {

class Registry;

struct RootInfo {
  std::string path;  // exactly as asked
  bool network = false;
  bool online = false;  // exists and is a folder right now
  std::string fs;       // "smb", "webdav" or empty
};
void to_json(Json& j, const RootInfo& r);

struct PortCheck {
  std::uint16_t port = 0;
  bool open = false;
};
void to_json(Json& j, const PortCheck& p);

inline constexpr std::chrono::milliseconds kProbeTimeout{4000};
inline constexpr std::chrono::milliseconds kConnectTimeout{4000};

// Checks an address given to net_mount (smb://, http://, https://) and the optional user name.
Result<ShareAddress> parse_share_address(std::string_view url, const std::optional<std::string>& user);

// The direct probe of a root; may block as long as its file system does.
RootInfo root_drive_info(const std::string& path);

using RootProbe = std::function<RootInfo(const std::string&)>;
// The probe on a thread of its own, waited for at most `timeout`: a root that does not answer in time is
// network and offline. None when the probe ended abnormally.
std::optional<RootInfo> probe_root(const std::string& path, const RootProbe& probe = root_drive_info,
                                   std::chrono::milliseconds timeout = kProbeTimeout);

// What the network commands use of the system; tests hand in fakes.
struct NetworkDeps {
  std::shared_ptr<Mounter> mounter;
  RootProbe probe = root_drive_info;
  std::chrono::milliseconds probe_timeout = kProbeTimeout;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  FsWatcherOptions watcher;  // the library watcher's debouncing
};
NetworkDeps system_network_deps();

void register_network_commands(Registry& registry, NetworkDeps deps);

}  // namespace pln
