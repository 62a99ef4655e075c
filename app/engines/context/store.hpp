// The series translation context store: one pretty-printed JSON file per series in the roaming folder's
// "translate-context", named by the FNV-1a hash of the series text. The store's lock serialises every
// read-modify-write; the file readers and writer run inside it and never take it.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "engines/context/records.hpp"
#include "platform/folder_store.hpp"

namespace pln {

class App;

// No folder: reads are empty, writes fail with "no data folder".
struct ContextStore : FolderStore {
  using FolderStore::FolderStore;
};

// The App's store, "<roaming folder>/translate-context" (created when missing); a host that manages none
// keeps nothing.
void manage_context_store(App& app);
const ContextStore& context_store(App& app);

std::optional<std::filesystem::path> context_file_path(const ContextStore& store, std::string_view series);

// Missing, unreadable or invalid files read as the empty context.
SeriesContext read_context_file(const ContextStore& store, std::string_view series);
// Written beside and renamed into place; a file that is there but unreadable is first kept aside as
// "<name>.json.corrupt-<unix time>".
Status write_context_file(const ContextStore& store, std::string_view series, const SeriesContext& context);

SeriesContext load_series_context(const ContextStore& store, std::string_view series);
// Replaces summary, notes and characters (those without a name left out), keeping everything else.
Status save_series_context(const ContextStore& store, std::string_view series, const std::string& summary,
                           std::vector<Character> characters, const std::string& notes);
// Removes the suggestions of the term (any letter case) and records it as resolved.
Status resolve_suggestion(const ContextStore& store, std::string_view series, std::string_view from);
Status clear_series_context(const ContextStore& store, std::string_view series);

}  // namespace pln
