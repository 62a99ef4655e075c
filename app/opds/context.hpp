// What every request of one OPDS server run shares: the roots, the credentials, the clients seen, the
// series index and the phone remote's items, each behind its own lock. The server makes it; the routes and
// feeds below it only use it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_cache.hpp"
#include "core/clock.hpp"
#include "opds/clients.hpp"
#include "opds/kept_volumes.hpp"
#include "opds/remote_items.hpp"
#include "opds/series_index.hpp"
#include "pages/thumb_cache.hpp"

namespace pln {

class App;

struct OpdsCredentials {
  std::string username;  // trimmed
  std::string password;
};

// Shared, read-only apart from its own locked items, by every request of one server run.
struct OpdsContext {
  App* app = nullptr;
  std::vector<std::filesystem::path> roots;
  std::optional<OpdsCredentials> credentials;
  std::uint16_t port = 0;
  bool loopback_only = true;
  const Clock* clock = &system_clock();
  ClientTable clients;
  SeriesCache series;
  RemoteItems remote;
  KeptVolumes volumes;  // the page route's open volumes
  // Streams every page, and makes covers without keeping them, when the server runs without a host
  // (tests); the host's caches otherwise.
  ArchiveCache own_archives;
  ThumbCache own_thumbs;
};

// The host's archive and thumbnail caches, or the context's own.
ArchiveCache& archives_of(OpdsContext& ctx);
ThumbCache& thumbs_of(OpdsContext& ctx);

}  // namespace pln
