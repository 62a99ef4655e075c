/*
 * Turns a share address into the parts a mount needs, and finds out whether library roots are
 * there and on a network. An address is checked part by part, scheme first, then server, port,
 * path and user name, and the first broken rule ends the check with a message for the user. Root
 * questions go through probe_root, which runs a probe that may block, by default root_drive_info,
 * on a background thread and gives up waiting after the timeout. No state is kept between calls.
 */
#include "library/network.hpp"

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "platform/background.hpp"
#include "platform/file_facts.hpp"
#include "platform/mount_kind.hpp"

namespace pln {
namespace {

// C0 controls, DEL and the C1 controls (U+0080..U+009F, encoded C2 80..C2 9F), a double quote, a backslash.
bool has_forbidden_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return true;
    // The length test lets a C2 at the very end pass without reading beyond it. C2 85 is refused
    // as a C1 control while C2 A9, a printable character, passes, so a path may hold text outside
    // ASCII.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  // At most five digits reach std::stoi, so it cannot overflow: "65536" gets there and fails the
  // range check below, while "000445" is already refused for its length.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int n = std::stoi(std::string(text));
  if (n < 1 || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

}  // namespace

void to_json(Json& j, const RootInfo& r) {
  j = Json{{"path", r.path}, {"network", r.network}, {"online", r.online}, {"fs", r.fs}};
}

void to_json(Json& j, const PortCheck& p) { j = Json{{"port", p.port}, {"open", p.open}}; }

Result<ShareAddress> parse_share_address(std::string_view url, const std::optional<std::string>& user) {
  if (has_forbidden_character(url)) return fail("That address has characters a share address can't have.");
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return fail("Use an address like smb://server/share or https://server.");
  std::string scheme = ascii_lower(url.substr(0, sep));
  ShareAddress a;
  std::uint16_t default_port = 0;
  if (scheme == "smb")
    a.protocol = ShareProtocol::Smb, default_port = 445;
  else if (scheme == "http")
    a.protocol = ShareProtocol::Dav, default_port = 80;
  else if (scheme == "https")
    a.protocol = ShareProtocol::Davs, default_port = 443;
  else
    return fail("Only smb://, https:// and http:// addresses can be connected.");

  std::string_view rest = url.substr(sep + 3);
  auto slash = rest.find('/');
  std::string_view server_part = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  auto colon = server_part.find(':');
  a.server = ascii_lower(server_part.substr(0, colon));
  if (a.server.empty() || a.server.size() > 253 ||
      !std::all_of(a.server.begin(), a.server.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '.'; }))
    return fail("That doesn't look like a server name.");
  // A port the share listens on reaches the connection; text that is no port is ignored, as is the
  // protocol's own port.
  if (colon != std::string_view::npos)
    if (auto port = port_number(server_part.substr(colon + 1)); port && *port != default_port) a.port = port;

  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  a.path = std::string(path);

  // An empty user name counts as none given and leaves the field unset.
  if (user && !user->empty()) {
    if (!std::all_of(user->begin(), user->end(),
                     [](char c) { return ascii_alnum(c) || c == '.' || c == '_' || c == '@' || c == '-'; }))
      return fail("The user name can only have letters, numbers and . _ @ -");
    a.user = *user;
  }
  return a;
}

RootInfo root_drive_info(const std::string& path) {
  RootInfo info{path};
  info.online = names_folder(path);
  // An offline root keeps network false and fs empty, since its mount kind is not asked for.
  if (!info.online) return info;
  auto kind = folder_mount_kind(path);
  info.network = kind.network;
  info.fs = kind.fs;
  return info;
}

std::optional<RootInfo> probe_root(const std::string& path, const RootProbe& probe, std::chrono::milliseconds timeout) {
  // The probing thread is never waited for past the timeout: a hung share keeps it, not the caller.
  auto channel = std::make_shared<std::promise<std::optional<RootInfo>>>();
  // The thread holds its own share of the promise and copies of probe and path, so a probe that
  // answers after the caller has left still writes to live memory.
  auto answer = channel->get_future();
  const bool started = spawn_background("root-probe", [channel, probe, path] {
    try {
      channel->set_value(probe(path));
    } catch (...) {
      // An exception becomes an empty answer, which the caller can tell from an offline root.
      channel->set_value(std::nullopt);
    }
  });
  if (!started) return std::nullopt;
  if (answer.wait_for(timeout) != std::future_status::ready) return RootInfo{path, true, false, ""};
  return answer.get();
}

}  // namespace pln
