/*
 * Registers the commands that connect shares, test ports, describe library roots and choose which
 * roots are watched. Each handler reads its arguments first, so a bad one ends the command before
 * any work, and then calls a helper with the system services held in NetworkDeps. Library watching
 * is the part with lasting state: watch_library replaces the roots and the running watcher in
 * LibraryWatcher, and that watcher later emits "library:changed" on its own.
 */
#include <fmt/format.h>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/parallel.hpp"
#include "library/commands.hpp"
#include "library/library_guard.hpp"
#include "library/library_watcher.hpp"
#include "library/network.hpp"
#include "platform/tcp_probe.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

// Gives the path of the mounted share. A cancelled mount fails with the bare word "cancelled",
// while a failed one leaves the switch for the message that carries its code.
Result<Json> net_mount(Mounter& mounter, const std::string& url, const std::optional<std::string>& user) {
  auto address = TRY(parse_share_address(url, user));
  auto outcome = mounter.mount(address);
  switch (outcome.kind) {
    case MountOutcome::Kind::Mounted: return Json(outcome.path);
    case MountOutcome::Kind::Cancelled: return fail("cancelled");
    case MountOutcome::Kind::Failed: break;
  }
  return fail(fmt::format("Linux couldn't connect to {} (error {}). Check the address and that the share is reachable.",
                          address.server, outcome.code));
}

Json check_ports(const std::string& host, const std::vector<std::uint64_t>& ports, std::chrono::milliseconds timeout) {
  // Every port waits out its own timeout at the same time.
  return Json(map_parallel(ports.size(), static_cast<unsigned>(ports.size()), [&](std::size_t i) {
    auto port = static_cast<std::uint16_t>(ports[i]);
    return PortCheck{port, tcp_port_open(host, port, timeout)};
  }));
}

Json root_infos(const std::vector<std::string>& roots, const NetworkDeps& deps) {
  auto found = map_parallel(roots.size(), static_cast<unsigned>(roots.size()),
                            [&](std::size_t i) { return probe_root(roots[i], deps.probe, deps.probe_timeout); });
  Json out = Json::array();
  // A root whose probe ended abnormally is left out, so the answer can be shorter than the
  // request; the path in each entry tells which root it describes.
  for (auto& f : found)
    if (f) out.push_back(*f);
  return out;
}

// Replaces what is watched: only roots on local storage that are there now.
Result<Json> watch_library(App& app, const std::vector<std::string>& roots, const NetworkDeps& deps) {
  auto state = TRY(app.state<LibraryWatcher>().lock());
  state->roots.assign(roots.begin(), roots.end());
  // The old watcher goes before the new roots are probed. If no root qualifies, or creating the
  // new watcher fails, nothing is watched afterwards.
  state->running.reset();
  state->roots = canonical_roots(roots);
  std::vector<fs::path> kept;
  for (const auto& root : roots) {
    auto info = probe_root(root, deps.probe, deps.probe_timeout);
    // A root that timed out comes back as network and offline, so it is dropped here like a
    // missing one.
    if (info && info->online && !info->network) kept.emplace_back(root);
  }
  if (kept.empty()) return Json(nullptr);
  // The callback outlives this call, so it owns a copy of kept. It holds app by reference, which
  // must therefore outlive the watcher.
  auto watcher = TRY(FsWatcher::create(deps.watcher, [&app, kept](const FsBatch& batch) {
    if (library_batch_changes(kept, batch)) app.emit("library:changed", nullptr);
  }));
  for (const auto& root : kept) (void)watcher->watch(root);  // a root that cannot be watched is skipped
  state->running = std::move(watcher);
  return Json(nullptr);
}

}  // namespace

NetworkDeps system_network_deps() {
  NetworkDeps deps;
  deps.mounter = make_gio_mounter();
  return deps;
}

void register_network_commands(Registry& r, NetworkDeps deps) {
  // The handlers share one read-only copy of the dependencies, which lives as long as any of them
  // does.
  auto d = std::make_shared<const NetworkDeps>(std::move(deps));
  r.add("net_mount", Shape::Async, [d](Call& c) -> Result<Json> {
    auto url = TRY(c.args.string("url"));
    auto user = TRY(c.args.opt_string("user"));
    return net_mount(*d->mounter, url, user);
  });
  r.add("net_check_ports", Shape::Async, [d](Call& c) -> Result<Json> {
    auto host = TRY(c.args.string("host"));
    TRY(c.args.check("ports", Kind::PortList, false));
    auto ports = TRY(c.args.uints("ports"));
    return check_ports(host, ports, d->connect_timeout);
  });
  r.add("library_root_info", Shape::Async, [d](Call& c) -> Result<Json> {
    auto roots = TRY(c.args.strings("roots"));
    return root_infos(roots, *d);
  });
  r.add("watch_library", Shape::Async, [d](Call& c) -> Result<Json> {
    auto roots = TRY(c.args.strings("roots"));
    return watch_library(c.app, roots, *d);
  });
  // Whether a folder the user picks is one of the watched roots or lies inside one: a view refuses a
  // folder it could not write to at the choice, not at the run.
  r.add("library_holds", Shape::Async, [](Call& c) -> Result<Json> {
    auto path = TRY(c.args.string("path"));
    const auto roots = TRY(library_roots(c.app));
    return Json(std::ranges::any_of(roots, [&](const fs::path& root) { return resolved_within(path, root); }));
  });
}

void register_network_commands(Registry& registry) { register_network_commands(registry, system_network_deps()); }

}  // namespace pln
