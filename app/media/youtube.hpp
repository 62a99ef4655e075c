// Online videos for the music player: YouTube's search and oEmbed answers read into records, and the local
// player page that hosts YouTube's embedded player for the front end's frame.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "net/http_server.hpp"

namespace pln {

struct VideoResult {
  std::string id, title, author;
  std::uint32_t duration = 0;
};
Json to_json(const VideoResult& v);

struct OEmbedInfo {
  std::string title, author, thumbnail;
};
Json to_json(const OEmbedInfo& o);

// "https://www.youtube.com", or PAGELIN_YOUTUBE_API (https, or http to 127.0.0.1 only).
std::string youtube_base();

struct YouTubeCall {
  std::string base = youtube_base();
  HttpTransport transport = curl_transport();
};

// Every "videoRenderer" of the answer with an id, a length and a title, once per id, in walk order (arrays
// in order, object members by key); walked without recursion.
void collect_video_results(const Json& answer, std::vector<VideoResult>& out);

Result<std::vector<VideoResult>> youtube_search(const YouTubeCall& call, const std::string& query);
Result<OEmbedInfo> youtube_oembed(const YouTubeCall& call, const std::string& url);

// The player page: one HTML document whose script obeys only the program's own window.
std::string player_page();

// The page's server, started by the first call and kept until the process ends.
struct PlayerServer {
  std::optional<std::string> url;
  std::unique_ptr<HttpServer> server;
};
// "http://127.0.0.1:<port>/player"; the server starts at the first call.
Result<std::string> player_page_url(PlayerServer& state);

}  // namespace pln
