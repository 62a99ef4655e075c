/*
 * Keeps one translation context per series on disk. The load, save, resolve and clear functions
 * take the store's lock and then use the unlocked file functions. A change is made to the full
 * context in memory and the whole file is written again, so fields the change does not touch
 * survive. A damaged file reads as empty, and the writer moves it aside first, so the next save
 * does not destroy what was in it.
 */
#include "engines/context/store.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/fnv1a.hpp"
#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "ocr/text_classes.hpp"
#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Far beyond any real context; a larger file is damage.
constexpr std::uint64_t kContextFileCap = 64ull << 20;

// A missing and a damaged file both give an empty context; the flag tells the writer which of them
// holds bytes worth keeping.
struct Read {
  SeriesContext context;
  bool damaged = false;  // there, but not a readable context
};

Read read_file(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone counts as there, and
  // as damaged once reading it fails.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  auto bytes = read_file_bytes(path, kContextFileCap);
  if (!bytes) return {{}, true};
  auto parsed = parse_series_context(*bytes);
  if (!parsed) return {{}, true};
  return {std::move(*parsed), false};
}

}  // namespace

void manage_context_store(App& app) { manage_roaming_store<ContextStore>(app, "ContextStore", "translate-context"); }

const ContextStore& context_store(App& app) { return app.state_or_empty<ContextStore>(); }

std::optional<fs::path> context_file_path(const ContextStore& store, std::string_view series) {
  if (!store.dir) return std::nullopt;
  return *store.dir / (fnv1a_name(series) + ".json");
}

SeriesContext read_context_file(const ContextStore& store, std::string_view series) {
  auto path = context_file_path(store, series);
  if (!path) return {};
  return read_file(*path).context;
}

Status write_context_file(const ContextStore& store, std::string_view series, const SeriesContext& context) {
  auto path = context_file_path(store, series);
  if (!path) return fail("no data folder");
  std::error_code ec;
  fs::create_directories(*store.dir, ec);  // gone since start-up: made again
  if (fs::is_regular_file(fs::symlink_status(*path, ec)) && read_file(*path).damaged) {
    auto aside = keep_damaged_aside(*path, system_clock().unix_ms().value_or(0) / 1000);
    logger("app_lib::llm")
        ->warn("an unreadable context file {}", aside ? "was kept as " + aside->filename().string() : "stays in place");
    // When the file could not be moved aside the write is given up, since it would replace the
    // unreadable bytes.
    if (!aside) return fail(aside.error());
  }
  return write_bytes_beside(store.temps, *path, context_file_text(context), WriteMode::Durable);
}

SeriesContext load_series_context(const ContextStore& store, std::string_view series) {
  auto lock = store.lock();
  return read_context_file(store, series);
}

Status save_series_context(const ContextStore& store, std::string_view series, const std::string& summary,
                           std::vector<Character> characters, const std::string& notes) {
  auto lock = store.lock();
  auto context = read_context_file(store, series);
  context.summary = summary;
  context.notes = notes;
  // A name made of white space alone counts as no name; the names that stay are not trimmed.
  std::erase_if(characters, [](const Character& c) { return trim_unicode_space(c.name).empty(); });
  context.characters = std::move(characters);
  return write_context_file(store, series, context);
}

Status resolve_suggestion(const ContextStore& store, std::string_view series, std::string_view from) {
  auto lock = store.lock();
  auto context = read_context_file(store, series);
  const auto key = unicode_lower(from);
  std::erase_if(context.suggestions, [&](const Suggestion& s) { return unicode_lower(s.from) == key; });
  // The lower-cased term is recorded once, even when no suggestion matched it, so repeating the
  // call does not lengthen the list.
  if (std::ranges::find(context.resolved, key) == context.resolved.end()) context.resolved.push_back(key);
  return write_context_file(store, series, context);
}

Status clear_series_context(const ContextStore& store, std::string_view series) {
  auto lock = store.lock();
  auto path = context_file_path(store, series);
  std::error_code ec;
  // Having nothing to clear is a success. Removing the file also drops the page memory, the learnt
  // chapters and the resolved terms, not just the fields a save replaces.
  if (!path || !fs::exists(fs::symlink_status(*path, ec))) return {};
  return remove_file_synced(*path);
}

}  // namespace pln
