// The music player's commands: the music folders, the scan, and the video search, oEmbed and player page.
#include <nlohmann/json.hpp>

#include "media/commands.hpp"
#include "media/music_library.hpp"
#include "media/music_scheme.hpp"
#include "media/music_stream.hpp"
#include "media/youtube.hpp"

namespace pln {

// Copies the list out under the lock, which is released on return, so a request works on its own
// snapshot while music_set_roots may replace the list. An empty result means the lock was
// poisoned, which is distinct from an empty list.
std::optional<std::vector<std::string>> music_roots(App& app) {
  auto roots = app.state<MusicRoots>().lock();
  if (!roots) return std::nullopt;
  return (*roots)->roots;
}

SchemeResponse answer_music_request(App& app, const SchemeRequest& request) {
  return serve_music_request(request, music_roots(app));
}

Result<std::string> music_stream_url(App& app) {
  auto held = app.state<MusicStream>().lock();
  if (!held) return fail("poisoned lock: another task failed inside");
  // The server keeps this handler from the first successful call on, so `app` must outlive it. The
  // roots are looked up anew at each request, so a later music_set_roots takes effect without a
  // restart.
  return music_stream_base(**held, [&app](const SchemeRequest& r) { return answer_music_request(app, r); });
}

void register_music_commands(Registry& r) {
  r.add("music_set_roots", Shape::Sync, [](Call& c) -> Result<Json> {
    auto roots = TRY(c.args.strings("roots"));
    // A poisoned lock keeps the old list; the command still answers.
    if (auto held = c.app.state<MusicRoots>().lock()) (*held)->roots = std::move(roots);
    return Json(nullptr);
  });
  r.add("music_scan", Shape::Async, [](Call& c) -> Result<Json> {
    // These roots only say where to look: the scan neither reads nor changes MusicRoots, so a file
    // found here is served only if its folder was also set through music_set_roots.
    auto roots = TRY(c.args.strings("roots"));
    Json out = Json::array();
    for (const Track& t : music_scan(roots)) out.push_back(to_json(t));
    return out;
  });
  r.add("youtube_search", Shape::Async, [](Call& c) -> Result<Json> {
    auto query = TRY(c.args.string("query"));
    Json out = Json::array();
    for (const auto& v : TRY(youtube_search({}, query))) out.push_back(to_json(v));
    return out;
  });
  r.add("youtube_oembed", Shape::Async, [](Call& c) -> Result<Json> {
    auto url = TRY(c.args.string("url"));
    return to_json(TRY(youtube_oembed({}, url)));
  });
  r.add("youtube_embed_url", Shape::Sync, [](Call& c) -> Result<Json> {
    auto held = c.app.state<PlayerServer>().lock();
    if (!held) return fail("poisoned lock: another task failed inside");
    return Json(TRY(player_page_url(**held)));
  });
}

}  // namespace pln
