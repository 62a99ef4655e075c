/*
 * Pins the names and shapes of the registered commands to a table written out by hand. The test
 * fills an empty Registry through register_all_commands(), the same call prepare_app() makes at
 * start, and compares its rows with the table as sorted pairs of text. No command is run and no
 * App is built, so a failure here speaks of registration alone. Names that begin with "plugin:"
 * have no rows, as the bridge routes those separately.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/commands.hpp"

namespace pln {
namespace {

// The whole command surface: every name the front end may call, with its shape.
const char* const kTable[][2] = {
    {"add_volume_covers", "async"}, {"analyze_images", "async"}, {"apply_page_edits", "async"},
    {"cancel_dedup", "sync"}, {"cancel_optimize", "sync"}, {"chapter_count", "async"},
    {"chapter_numbers", "async"}, {"chapter_page_landscape", "async"}, {"chapter_thumb_urls", "sync"},
    {"clear_all_translation_history", "async"}, {"clear_translation_context", "async"},
    {"clear_translation_history", "async"}, {"cover_file_preview", "async"}, {"cover_url_preview", "async"},
    {"cpu_count", "sync"}, {"dedup_page_image", "async"}, {"delete_duplicate_pages", "async"},
    {"delete_series", "async"}, {"device_id", "sync"}, {"discard_page_edit", "async"},
    {"discord_presence_set", "sync"}, {"discord_presence_status", "sync"}, {"edit_saved_translation", "async"},
    {"flow_copy_path", "async"}, {"flow_free_space", "async"}, {"flow_move_path", "async"},
    {"flow_rename_path", "async"}, {"flow_write_metadata", "async"}, {"kokoro_install", "async"},
    {"kokoro_remove", "sync"}, {"kokoro_speak", "async"}, {"kokoro_status", "sync"},
    {"learn_lookup", "async"}, {"learn_translation_context", "async"}, {"library_bytes", "async"},
    {"library_insights", "async"}, {"library_root_info", "async"}, {"library_scan_begin", "sync"},
    {"library_scan_stop", "sync"}, {"list_subfolders", "async"}, {"llm_models", "async"},
    {"loose_chapter_series", "async"}, {"music_scan", "async"}, {"music_set_roots", "sync"},
    {"net_check_ports", "async"}, {"net_mount", "async"}, {"ocr_page", "async"},
    {"offline_mt_install", "async"}, {"offline_mt_languages", "async"}, {"offline_mt_remove", "async"},
    {"offline_mt_status", "async"}, {"open_file_target", "async"}, {"open_folder", "sync"},
    {"open_translation_settings", "sync"}, {"opds_clients", "sync"}, {"opds_qr", "inline"},
    {"opds_set_activity", "sync"}, {"opds_set_downloads", "sync"}, {"opds_set_library_meta", "sync"},
    {"opds_set_music_state", "sync"}, {"opds_set_reader_state", "sync"}, {"opds_set_tasks", "sync"},
    {"opds_set_tools", "sync"}, {"opds_start", "sync"}, {"opds_status", "sync"}, {"opds_stop", "sync"},
    {"opds_take_controls", "sync"}, {"opds_take_downloads", "sync"}, {"opds_take_tasks", "sync"},
    {"opds_tunnel_start", "sync"}, {"opds_tunnel_status", "sync"}, {"opds_tunnel_stop", "sync"},
    {"optimize_images", "async"}, {"optimize_target", "async"}, {"optimize_units", "async"},
    {"organize_by_plan", "async"}, {"organize_candidates", "async"}, {"organize_series", "async"},
    {"page_edit_history", "async"}, {"page_edit_info", "async"}, {"page_edit_units", "async"},
    {"page_trim_suggest", "async"}, {"plan_completeness", "async"}, {"preview_optimization", "async"},
    {"prime_series_covers", "async"}, {"reader_chapters", "async"}, {"reader_page", "async"},
    {"redownload_names", "sync"}, {"resolve_translation_suggestion", "async"},
    {"resolve_volume_covers", "async"}, {"restart_app", "sync"}, {"save_translation_context", "async"},
    {"scan_library", "async"}, {"scan_library_stat", "async"}, {"scan_series", "async"},
    {"scan_series_duplicates", "async"}, {"scan_series_paths", "async"}, {"scan_series_paths_shallow", "async"},
    {"series_thumb_urls", "sync"}, {"series_volumes", "async"}, {"set_close_to_tray", "sync"},
    {"set_keep_awake", "sync"}, {"set_thumb_cache_limit", "inline"}, {"set_volume_cover", "async"},
    {"share_cancel", "sync"}, {"share_clear_finished", "sync"}, {"share_incoming", "sync"},
    {"share_peers", "sync"}, {"share_respond", "sync"}, {"share_send", "async"},
    {"share_series_items", "async"}, {"share_set_roots", "sync"}, {"share_start", "sync"},
    {"share_status", "sync"}, {"share_stop", "sync"}, {"share_transfers", "sync"},
    {"suwayomi_cancel_download", "sync"}, {"suwayomi_chapter_pages", "async"}, {"suwayomi_check_update", "async"},
    {"suwayomi_download_series", "async"}, {"suwayomi_icon_data", "async"},
    {"suwayomi_idle_stop", "async"}, {"suwayomi_install_and_start", "async"},
    {"suwayomi_install_source", "async"}, {"suwayomi_managed_status", "async"},
    {"suwayomi_managed_stop", "async"}, {"suwayomi_manga_meta", "async"}, {"suwayomi_ping", "async"},
    {"suwayomi_search", "async"}, {"suwayomi_search_author", "async"}, {"suwayomi_sources", "async"},
    {"suwayomi_uninstall", "async"}, {"suwayomi_update", "async"}, {"sys_stats", "sync"},
    {"take_open_files", "sync"}, {"thumb_cache_stats", "async"}, {"translate_page", "async"},
    {"translation_context", "async"}, {"translation_history_detail", "async"},
    {"translation_history_list", "async"}, {"translation_history_stats", "async"},
    {"translation_history_total", "async"}, {"translation_languages", "async"},
    {"translation_prepare", "async"}, {"translation_status", "async"}, {"tts_speak", "async"},
    {"tts_voices", "async"}, {"undo_optimize", "async"}, {"undo_organize", "async"},
    {"undo_page_edit", "async"}, {"volume_cover_info", "async"}, {"watch_library", "async"},
    {"youtube_embed_url", "sync"}, {"youtube_oembed", "async"}, {"youtube_search", "async"},
};

// A command that is added, removed, renamed or given another shape fails here until the table
// agrees; adding or removing one also changes the count below.
TEST(CommandTable, MatchesTheGoldenRows) {
  Registry registry;
  // Registration needs only the registry. The handlers receive the App later, through the Call
  // they are given, so no managed state has to exist at this point.
  register_all_commands(registry);
  // Both sides hold pairs of name and shape text, so a command with the right name and the wrong
  // shape counts as a difference.
  std::vector<std::pair<std::string, std::string>> want, got;
  for (auto& row : kTable) want.emplace_back(row[0], row[1]);
  // The table is grouped for reading and is not in strict byte order: "open_folder" stands before
  // "opds_clients", though 'd' sorts before 'e'. Without this sort the comparison would fail on
  // order alone.
  std::sort(want.begin(), want.end());
  // Left in the order rows() gives. The comparison below depends on position, so it also requires
  // the registry to list its commands by ascending name. shape_name() supplies the same words the
  // table uses: "async", "sync" or "inline".
  for (auto& [name, shape] : registry.rows()) got.emplace_back(name, std::string(shape_name(shape)));
  // Checks the table and not the registry, so a row lost or doubled while editing shows up as a
  // wrong number beside the longer list of differences. A failure here does not end the test, and
  // the comparison still runs.
  EXPECT_EQ(want.size(), 155u);
  EXPECT_EQ(got, want);
  // Walks the registered names rather than the table's, so a command that the table lacks is
  // measured too.
  for (auto& [name, _] : got) {
    // The lower bound is exact: "opds_qr" has 7 characters.
    EXPECT_GE(name.size(), 7u) << name;
    // The upper bound is exact too: "resolve_translation_suggestion" has 30 characters, so a
    // longer name fails even when the table lists it.
    EXPECT_LE(name.size(), 30u) << name;
  }
}

}  // namespace
}  // namespace pln
