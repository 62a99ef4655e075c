// The OPDS server's lifecycle: the managed state `OpdsServer` around the context every request of one run
// shares (opds/context.hpp), and start, stop and status.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/managed.hpp"
#include "core/result.hpp"
#include "net/http_server.hpp"
#include "opds/context.hpp"

namespace pln {

class App;

struct OpdsStatus {
  bool running = false;
  std::uint16_t port = 0;
  bool auth = false;
  std::vector<std::string> urls;
};
void to_json(Json& j, const OpdsStatus& s);

struct OpdsStartArgs {
  std::vector<std::string> roots;
  std::uint16_t port = 0;
  std::string username;
  std::string password;
  std::string bind;
};

struct RunningOpds {
  std::unique_ptr<HttpServer> server;
  std::shared_ptr<OpdsContext> context;
};

// The managed state: the running server, if any.
struct OpdsServer {
  std::optional<RunningOpds> running;
  const Clock* clock = &system_clock();  // tests move time by hand
  HttpServerOptions http;                // tests shorten time-outs; address and port are set by start
  bool any_free_port = false;            // tests: port 0 binds a free port instead of the default
};

inline constexpr std::uint16_t kDefaultOpdsPort = 4568;

// Stops a running server first, then binds a new one. `state` is the locked managed value.
Result<OpdsStatus> opds_start(OpdsServer& state, App* app, const OpdsStartArgs& args);
OpdsStatus opds_stop(OpdsServer& state);
OpdsStatus opds_status(const OpdsServer& state);

// The managed state locked, or "OPDS state poisoned".
Result<Managed<OpdsServer>::Guard> lock_opds_state(App& app);

}  // namespace pln
