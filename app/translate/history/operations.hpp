// What the saved-translations commands do with the history: list and measure it, read one series, correct
// one bubble or take the correction back, delete one series or everything. Each holds the history lock
// for its whole run. Listing and measuring never fail: what cannot be read counts as empty.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "translate/history/store.hpp"

namespace pln {

struct HistorySeries {
  std::string series;
  std::string title;
  std::uint64_t pages = 0;
  std::uint64_t chapters = 0;
  std::uint64_t bytes = 0;
  std::uint64_t last = 0;
  std::vector<std::string> targets;
};

// `chapters` counts distinct chapter keys of one series, or series folders for the whole history.
struct HistoryStats {
  std::uint64_t pages = 0;
  std::uint64_t chapters = 0;
  std::uint64_t bytes = 0;
};

struct HistoryChapter {
  std::string chapter;
  std::vector<SavedPage> pages;
};

void to_json(Json& j, const HistorySeries& v);
void to_json(Json& j, const HistoryStats& v);
void to_json(Json& j, const HistoryChapter& v);

// The last component of the series path ("/" and "\" both separate); the whole text without one.
std::string history_title(std::string_view series);

std::vector<HistorySeries> list_history_series(const HistoryStore& store);
HistoryStats series_history_stats(const HistoryStore& store, std::string_view series);
HistoryStats all_history_stats(const HistoryStore& store);
std::vector<HistoryChapter> history_series_detail(const HistoryStore& store, std::string_view series);
Status clear_series_history(const HistoryStore& store, std::string_view series);
Status clear_all_history(const HistoryStore& store);

struct SavedPageEdit {
  std::string series;
  std::string chapter;
  PageId id;
  std::uint64_t index = 0;
  std::optional<std::string> text;  // none takes the correction back
};
// The changed page; "no data folder", "that page isn't saved any more", "no such bubble" before anything
// is written.
Result<SavedPage> edit_saved_page(const HistoryStore& store, const SavedPageEdit& edit);

}  // namespace pln
