// The translation history: every translated page saved on this computer, one folder per series (named by
// the FNV-1a hash of the series text), one file per chapter (the hash of the chapter key, ".json") and one
// "corrections.json" per series. The store's lock serialises every access to these files; the operations
// here take it themselves except the readers and `record_correction`, which run inside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/folder_store.hpp"
#include "translate/history/records.hpp"

namespace pln {

class App;

// Where a history lives; no folder means pages are translated but nothing is saved or found.
struct HistoryStore : FolderStore {
  using FolderStore::FolderStore;
};

// The App's history, "<roaming folder>/translate-history" (created when missing); a host that manages none
// saves and finds nothing.
void manage_history_store(App& app);
const HistoryStore& history_store(App& app);

std::optional<std::filesystem::path> series_folder(const HistoryStore& store, std::string_view series);
std::optional<std::filesystem::path> chapter_file_path(const HistoryStore& store, std::string_view series,
                                                       std::string_view chapter);
std::optional<std::filesystem::path> corrections_path(const HistoryStore& store, std::string_view series);

// Missing or unreadable files read as empty; neither ever fails.
ChapterFile read_chapter_file(const std::filesystem::path& path);
std::vector<Correction> read_corrections(const std::filesystem::path& path);
// The file written beside it, then renamed over it. A target that exists but cannot be read is first
// kept as "<name>.corrupt-<unix time>" so a damaged file is never lost to the write that replaces it.
Status write_history_file(const HistoryStore& store, const std::filesystem::path& path, const Json& value);

struct GlossaryTerm {
  std::string from;
  std::string to;
};
// An object {from, to}; a missing key reads as "".
Status read_into(const Json& v, GlossaryTerm& term);

// The chapter's location relative to the series folder (whole components; the whole path when outside),
// "\" written as "/", then "#" and the in-archive prefix when there is one.
std::string history_chapter_key(const std::filesystem::path& series_folder, const std::filesystem::path& location,
                                const std::optional<std::string>& prefix);

// The glossary entries whose lower-cased, trimmed `from` occurs in the page's lower-cased text, as
// sorted, distinct [from, to] pairs.
std::vector<TermPair> page_glossary_terms(std::span<const std::string> texts, std::span<const GlossaryTerm> glossary);

struct PageId {
  std::uint64_t page = 0;
  std::string source;
  std::string target;
  std::string engine;
};

// The saved translations of a page whose texts and terms are unchanged.
std::optional<std::vector<std::string>> find_saved_translation(const HistoryStore& store, std::string_view series,
                                                               std::string_view chapter, const PageId& id,
                                                               std::span<const std::string> texts,
                                                               std::span<const TermPair> terms);
// Saves a freshly translated page, carrying the reader's corrections of unchanged bubbles over from the
// page it replaces. Failures are dropped: saving is a convenience, never the translation's outcome.
void save_translated_page(const HistoryStore& store, std::string_view series, std::string_view chapter, SavedPage page);

inline constexpr std::size_t kMaxCorrections = 300;
// Replaces the series' corrections of `original` with `correction` (none: takes them back), keeping the
// newest 300. The caller holds the history lock.
void record_correction(const HistoryStore& store, std::string_view series, const std::optional<Correction>& correction,
                       std::string_view original);
// The corrections that share a word of four or more characters with the page, newest first, then the
// rest, newest first; at most `limit`.
std::vector<Correction> recent_corrections(const HistoryStore& store, std::string_view series,
                                           std::span<const std::string> texts, std::size_t limit);

// Seconds since 1970 now; 0 when the clock reads earlier.
std::uint64_t history_now();

}  // namespace pln
