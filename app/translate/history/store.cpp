/*
 * Keeps translated pages and the reader's corrections in JSON files and finds them again. Paths
 * are derived from the series and chapter text and are empty when the store has no folder, which
 * ends an operation early. Saving a page or a correction is a read, a change in memory and a
 * rewrite of the whole file through `write_history_file`, so the lock has to span all three steps
 * or one of two writers would lose its change. Glossary terms are brought into one fixed form,
 * because a saved page is reused only when they compare equal.
 */
#include "translate/history/store.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/fnv1a.hpp"
#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "ocr/text_classes.hpp"
#include "platform/durable_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Far beyond any real chapter; a larger file is damage, kept aside at the next save.
constexpr std::uint64_t kHistoryFileCap = 256ull << 20;

// Tells a damaged file from an absent one. `value` is the empty record in both cases, so readers
// can ignore the difference, while the writer looks at `unreadable` before it replaces the file.
template <class T>
struct Loaded {
  T value{};
  bool unreadable = false;  // there, but not readable as the record
  std::string reason;
};

template <class T, class Parse>
Loaded<T> load(const fs::path& path, Parse parse) {
  std::error_code ec;
  // The status is that of the path itself, not of a link's target, so even a dangling link counts
  // as existing here and is turned away below.
  auto st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) return {};
  // Never read through a link: a linked series folder or file could lead out of the store.
  if (fs::is_symlink(st) || fs::is_symlink(fs::symlink_status(path.parent_path(), ec))) return {};
  auto bytes = read_file_bytes(path, kHistoryFileCap);
  if (!bytes) return {T{}, true, bytes.error()};
  auto parsed = parse(*bytes);
  if (!parsed) return {T{}, true, parsed.error()};
  return {std::move(*parsed), false, {}};
}

// These four fields are a page's identity. Texts and terms are left out, so a page translated
// again after a glossary change replaces its earlier version instead of standing beside it.
bool same_page(const SavedPage& p, const PageId& id) {
  return p.page == id.page && p.source == id.source && p.target == id.target && p.engine == id.engine;
}

bool same_page(const SavedPage& a, const SavedPage& b) {
  return same_page(a, PageId{b.page, b.source, b.target, b.engine});
}

// A series folder that is there as anything but a real folder (a link, a file) is left alone.
bool usable_folder(const fs::path& folder) {
  std::error_code ec;
  auto st = fs::symlink_status(folder, ec);
  if (fs::is_directory(st)) return true;
  if (fs::exists(st)) return false;
  fs::create_directories(folder, ec);
  return !ec;
}

}  // namespace

Status read_into(const Json& v, GlossaryTerm& term) {
  return read_fields(v, "GlossaryTerm", [&term](const std::string& k, const Json& x) -> Status {
    if (k == "from") return read_into(x, term.from);
    if (k == "to") return read_into(x, term.to);
    return {};
  });
}

void manage_history_store(App& app) { manage_roaming_store<HistoryStore>(app, "HistoryStore", "translate-history"); }

const HistoryStore& history_store(App& app) { return app.state_or_empty<HistoryStore>(); }

std::uint64_t history_now() { return system_clock().unix_ms().value_or(0) / 1000; }

std::optional<fs::path> series_folder(const HistoryStore& store, std::string_view series) {
  if (!store.dir) return std::nullopt;
  return *store.dir / fnv1a_name(series);
}

std::optional<fs::path> chapter_file_path(const HistoryStore& store, std::string_view series,
                                          std::string_view chapter) {
  auto folder = series_folder(store, series);
  if (!folder) return std::nullopt;
  return *folder / (fnv1a_name(chapter) + ".json");
}

std::optional<fs::path> corrections_path(const HistoryStore& store, std::string_view series) {
  auto folder = series_folder(store, series);
  if (!folder) return std::nullopt;
  return *folder / "corrections.json";
}

ChapterFile read_chapter_file(const fs::path& path) { return load<ChapterFile>(path, parse_chapter_file).value; }

std::vector<Correction> read_corrections(const fs::path& path) {
  return load<std::vector<Correction>>(path, parse_corrections).value;
}

Status write_history_file(const HistoryStore& store, const fs::path& path, const Json& value) {
  std::error_code ec;
  // A first save has no file to protect and goes straight to the write.
  if (fs::is_regular_file(fs::symlink_status(path, ec))) {
    bool damaged = path.filename() == "corrections.json"
                       ? load<std::vector<Correction>>(path, parse_corrections).unreadable
                       : load<ChapterFile>(path, parse_chapter_file).unreadable;
    if (damaged) {
      auto aside = keep_damaged_aside(path, history_now());
      logger("app_lib::history")
          ->warn("an unreadable history file {}",
                 aside ? "was kept as " + aside->filename().string() : "stays in place");
      // Giving up here leaves the damaged file where it is; going on would overwrite the only
      // copy.
      if (!aside) return fail(aside.error());
    }
  }
  return write_bytes_beside(store.temps, path, json_text(value), WriteMode::Durable);
}

std::string history_chapter_key(const fs::path& series_folder, const fs::path& location,
                                const std::optional<std::string>& prefix) {
  // Whole components are compared, so "/lib/AB/v1" is not inside "/lib/A". For the series
  // "/lib/A", the location "/lib/A/v1/c2.cbz" and the prefix "x" the key becomes "v1/c2.cbz#x".
  auto s = series_folder.begin(), l = location.begin();
  while (s != series_folder.end() && l != location.end() && *s == *l) ++s, ++l;
  // A trailing separator of the series path is an empty last component.
  bool inside = s == series_folder.end() || (std::next(s) == series_folder.end() && s->empty());
  fs::path rest;
  if (inside) {
    for (; l != location.end(); ++l) rest /= *l;
  } else {
    rest = location;
  }
  std::string key = lossy_utf8(rest.native());
  std::ranges::replace(key, '\\', '/');
  if (prefix) key += "#" + *prefix;
  return key;
}

std::vector<TermPair> page_glossary_terms(std::span<const std::string> texts, std::span<const GlossaryTerm> glossary) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The line break keeps the end of one bubble and the start of the next from running together
    // into a false match.
    if (i) joined += '\n';
    joined += texts[i];
  }
  const std::string page = unicode_lower(joined);
  std::vector<TermPair> out;
  for (const auto& g : glossary) {
    auto key = unicode_lower(trim_unicode_space(g.from));
    // An empty key would be found in any text. The match is a plain substring search, so "art"
    // also counts as present in "heart".
    if (key.empty() || page.find(key) == std::string::npos) continue;
    out.push_back({std::move(key), std::string(trim_unicode_space(g.to))});
  }
  // Sorting makes the result independent of the glossary's order and puts equal pairs side by
  // side, which `std::unique` needs. Two entries with the same `from` but different `to` both
  // stay.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::vector<std::string>> find_saved_translation(const HistoryStore& store, std::string_view series,
                                                               std::string_view chapter, const PageId& id,
                                                               std::span<const std::string> texts,
                                                               std::span<const TermPair> terms) {
  auto path = chapter_file_path(store, series, chapter);
  if (!path) return std::nullopt;
  auto lock = store.lock();
  auto file = read_chapter_file(*path);
  for (auto& p : file.pages) {
    // The size check makes sure that each bubble of the request gets a translation, even if the
    // stored record's lists differ in length.
    if (!same_page(p, id) || p.out.size() != texts.size()) continue;
    if (!std::ranges::equal(p.texts, texts) || !std::ranges::equal(p.terms, terms)) continue;
    return std::move(p.out);
  }
  return std::nullopt;
}

namespace {

// The reader's corrections of bubbles whose recognised text is unchanged follow them to where that text
// now stands; the engine's fresh translations go to `machine`.
void carry_corrections(const SavedPage& old, SavedPage& page) {
  if (page.texts.empty()) return;
  // For example, the old texts are {"Hello", "Bye"} with bubble 0 corrected to "Coucou", and the
  // new page has {"Bye", "Hello"} with {"Adieu", "Salut"}. "Hello" is found at 1, so `out` becomes
  // {"Adieu", "Coucou"}, `machine` {"Adieu", "Salut"} and `edited` {1}.
  for (auto i : old.edited) {
    if (i >= old.texts.size() || i >= old.out.size()) continue;
    auto at = std::ranges::find(page.texts, old.texts[i]);
    if (at == page.texts.end()) continue;
    auto j = std::uint64_t(at - page.texts.begin());
    // The search above stops at the first equal text, so two corrected bubbles with the same text
    // both land on one index; the first keeps it and the second is dropped.
    if (j >= page.out.size() || std::ranges::find(page.edited, j) != page.edited.end()) continue;
    // The copy has to be taken before the first correction overwrites `out`. In later rounds the
    // sizes already match, so corrected text does not slip into `machine`.
    if (page.machine.size() != page.out.size()) page.machine = page.out;
    page.out[j] = old.out[i];
    page.edited.push_back(j);
  }
  // Bubbles may have changed places, and `edited` has to be ascending.
  std::ranges::sort(page.edited);
}

}  // namespace

void save_translated_page(const HistoryStore& store, std::string_view series, std::string_view chapter,
                          SavedPage page) {
  auto folder = series_folder(store, series);
  auto path = chapter_file_path(store, series, chapter);
  if (!folder || !path) return;
  auto lock = store.lock();
  if (!usable_folder(*folder)) return;
  auto file = read_chapter_file(*path);
  file.series = series;
  file.chapter = chapter;
  // Corrections are taken from the old version before the erase below removes it.
  if (auto old = std::ranges::find_if(file.pages, [&](const SavedPage& p) { return same_page(p, page); });
      old != file.pages.end())
    carry_corrections(*old, page);
  std::erase_if(file.pages, [&](const SavedPage& p) { return same_page(p, page); });
  file.pages.push_back(std::move(page));
  std::ranges::stable_sort(file.pages, {},
                           [](const SavedPage& p) { return std::tie(p.page, p.source, p.target, p.engine); });
  (void)write_history_file(store, *path, file);
}

void record_correction(const HistoryStore& store, std::string_view series, const std::optional<Correction>& correction,
                       std::string_view original) {
  auto folder = series_folder(store, series);
  auto path = corrections_path(store, series);
  if (!folder || !path || !usable_folder(*folder)) return;
  auto list = read_corrections(*path);
  // Removing first leaves at most one correction per original text and moves a renewed one to the
  // end of the list.
  std::erase_if(list, [&](const Correction& c) { return c.original == original; });
  if (correction) list.push_back(*correction);
  // New entries go to the back, so the front holds the ones recorded longest ago: with 301
  // entries, the first is dropped.
  if (list.size() > kMaxCorrections) list.erase(list.begin(), list.end() - kMaxCorrections);
  (void)write_history_file(store, *path, list);
}

namespace {

// Runs of letters and digits of at least four characters, lower-cased.
void add_words(std::string_view text, std::unordered_set<std::string>& words) {
  std::u32string run;
  auto flush = [&] {
    // The length is counted in characters, not UTF-8 bytes. "don't stop" splits into "don", "t"
    // and "stop", and only "stop" is kept.
    if (run.size() >= 4) words.insert(unicode_lower(to_utf8(run)));
    run.clear();
  };
  for (const auto& ch : text_chars(text)) {
    if (is_alphanumeric(ch.c))
      run += ch.c;
    else
      flush();
  }
  // A text may end in the middle of a run, which no separator would have flushed.
  flush();
}

}  // namespace

std::vector<Correction> recent_corrections(const HistoryStore& store, std::string_view series,
                                           std::span<const std::string> texts, std::size_t limit) {
  auto path = corrections_path(store, series);
  if (!path) return {};
  std::vector<Correction> all;
  {
    // The lock covers only the read; the sorting out below works on a private copy and holds up no
    // one.
    auto lock = store.lock();
    all = read_corrections(*path);
  }
  std::unordered_set<std::string> page_words;
  for (const auto& t : texts) add_words(t, page_words);
  std::vector<Correction> relevant, others;
  for (auto& c : all) {
    std::unordered_set<std::string> words;
    add_words(c.original, words);
    bool shared = std::ranges::any_of(words, [&](const std::string& w) { return page_words.contains(w); });
    (shared ? relevant : others).push_back(std::move(c));
  }
  auto newest_first = [](std::vector<Correction>& v) { std::ranges::stable_sort(v, std::greater{}, &Correction::at); };
  newest_first(relevant);
  newest_first(others);
  relevant.insert(relevant.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  // The cut falls on the end, so unrelated corrections go first: with 2 related ones, 5 others and
  // a limit of 3, the result is both related ones and the newest of the others.
  if (relevant.size() > limit) relevant.resize(limit);
  return relevant;
}

}  // namespace pln
