// The MangaDex side of volume covers: find the one series that matches a set of titles well enough, list
// its covers and pick one per wanted volume (Japanese first, then English, French, any other).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/percent.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "organize/volume_covers.hpp"

namespace pln {

// Where the API and the cover images live, for every MangaDex request of the program. The cover host is a
// build setting. PAGELIN_MANGADEX_API and PAGELIN_MANGADEX_COVERS replace the two bases (tests; a
// replacement must be https, or http to 127.0.0.1 only), PAGELIN_MANGADEX_CA_FILE the trusted certificates.
struct MangaDexHosts {
  std::string api = "https://api.mangadex.org";
  std::string covers;  // "<scheme>://<cover host>/covers"
  std::optional<std::filesystem::path> ca_file;
};
MangaDexHosts mangadex_hosts();

// "<scheme>://<cover host>/" of the covers base: every cover image lies under it.
std::string mangadex_cover_origin(const MangaDexHosts& hosts);

// A request to a MangaDex host with the hosts' trusted certificates.
FetchRequest mangadex_http_request(const MangaDexHosts& hosts, std::string url, std::string_view user_agent);

inline constexpr const char* kMangaDexUserAgent = "PanelDrift/0.1";

// An answer of any status with its body.
struct HttpAnswer {
  long status = 0;
  std::string body;
};

// One GET of the API: the parsed body, or none after three failed attempts.
struct MangaDexClient {
  std::string api_base;
  std::string cover_base;
  std::function<Result<HttpAnswer>(const std::string& url)> get;
  std::function<void(std::chrono::milliseconds)> sleep;
};
MangaDexClient mangadex_client();

std::optional<Json> mangadex_request(const MangaDexClient& client, std::string_view path, const QueryPairs& query);

std::string normalize_title_key(std::string_view title);
std::vector<std::string> manga_titles(const Json& attributes);
double title_similarity(std::string_view a, std::string_view b);
bool is_sequel_title(std::string_view query, std::string_view candidate);

std::map<std::int64_t, MangaDexCover> resolve_mangadex_covers(const MangaDexClient& client,
                                                              const std::vector<std::string>& titles,
                                                              const std::set<std::int64_t>& wanted,
                                                              std::int64_t expected);

// The same, telling an unreachable MangaDex from one without covers: when no request got any answer the
// lookup fails with kMangaDexUnreachable instead of finding nothing.
inline constexpr const char* kMangaDexUnreachable = "Couldn't reach MangaDex. Check your connection and try again.";
Result<std::map<std::int64_t, MangaDexCover>> lookup_mangadex_covers(const MangaDexClient& client,
                                                                     const std::vector<std::string>& titles,
                                                                     const std::set<std::int64_t>& wanted,
                                                                     std::int64_t expected);

// The image at a cover address: three attempts (400 ms, then 800 ms apart); an answer that is not 2xx
// or not a JPEG, PNG, WebP or GIF image counts as a failed attempt.
Result<std::string> fetch_volume_cover(const MangaDexClient& client, const std::string& url);

}  // namespace pln
