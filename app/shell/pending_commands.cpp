// Commands of areas that are not built yet. Each is declared with its argument keys and kinds, so
// argument errors already answer exactly; the body answers that the part is not built. An area that
// lands registers its real commands and its rows leave this table.
#include "shell/commands.hpp"

namespace pln {
namespace {

constexpr bool opt = true;
constexpr auto S = Kind::String, B = Kind::Bool, U = Kind::UInt, N = Kind::Number, R = Kind::Record,
               SL = Kind::StringList, UL = Kind::UIntList, NL = Kind::NumberList, RL = Kind::RecordList,
               PL = Kind::PortList;

struct Row {
  const char* name;
  Shape shape;
  std::vector<ArgSpec> args;
};

std::vector<Row> pending_rows() {
  const auto sync = Shape::Sync, async = Shape::Async, inl = Shape::Inline;
  const std::vector<ArgSpec> suwa{{"baseUrl", S}, {"username", S}, {"password", S}};
  auto with = [](std::vector<ArgSpec> base, std::vector<ArgSpec> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  return {
      // Translation engines and Learn
      // Device-to-device Share
      // Online sources
      {"suwayomi_install_and_start", async, {}},
      {"suwayomi_managed_status", async, {}},
      {"suwayomi_managed_stop", async, {}},
      {"suwayomi_idle_stop", async, {}},
      {"suwayomi_check_update", async, {}},
      {"suwayomi_update", async, {}},
      {"suwayomi_uninstall", async, {}},
      {"suwayomi_ping", async, suwa},
      {"suwayomi_sources", async, suwa},
      {"suwayomi_install_source", async, with(suwa, {{"pkgName", S, opt}})},
      {"suwayomi_icon_data", async, with(suwa, {{"path", S}})},
      {"suwayomi_search", async, with(suwa, {{"sourceId", S}, {"query", S}})},
      {"suwayomi_search_author", async, with(suwa, {{"sourceId", S}, {"author", S}})},
      {"suwayomi_manga_meta", async, with(suwa, {{"mangaId", U}, {"online", B, opt}})},
      {"suwayomi_chapter_pages", async, with(suwa, {{"mangaId", U}, {"online", B, opt}})},
      {"suwayomi_download_series", async,
       with(suwa, {{"mangaId", U},
                   {"libraryRoot", S},
                   {"seriesName", S},
                   {"plan", RL},
                   {"format", S},
                   {"nameTemplate", S, opt},
                   {"deleteLoose", B},
                   {"raw", B},
                   {"chaptersFolder", B},
                   {"volumesInRoot", B},
                   {"force", B, opt}})},
      {"resolve_volume_covers", async, {{"seriesName", S}, {"volCount", U}, {"vols", UL}}},
      {"suwayomi_cancel_download", sync, {}},
      {"redownload_names",
       sync,
       {{"libraryRoot", S},
        {"seriesName", S},
        {"chapters", NL},
        {"volumes", UL},
        {"format", S},
        {"nameTemplate", S, opt},
        {"volumesInRoot", B}}},
      // Narrator and music
      {"music_scan", async, {{"roots", SL}}},
      {"music_set_roots", sync, {{"roots", SL}}},
      {"youtube_search", async, {{"query", S}}},
      {"youtube_oembed", async, {{"url", S}}},
      {"youtube_embed_url", sync, {}},
      {"tts_voices", async, {{"url", S}}},
      {"tts_speak", async, {{"url", S}, {"model", S}, {"voice", S}, {"text", S}, {"speed", N}}},
      {"kokoro_install", async, {}},
      {"kokoro_speak", async, {{"text", S}, {"voice", S}, {"speed", N}}},
      {"kokoro_status", sync, {}},
      {"kokoro_remove", sync, {}},
      // Account, sync and community
      {"device_id", sync, {}},
  };
}

}  // namespace

void register_pending_commands(Registry& registry) {
  for (auto& row : pending_rows()) registry.add_pending(row.name, row.shape, std::move(row.args));
}

}  // namespace pln
