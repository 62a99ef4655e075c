#include "opds/catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/clock.hpp"
#include "core/percent.hpp"
#include "library/names.hpp"
#include "opds/answers.hpp"
#include "opds/book_files.hpp"
#include "opds/catalog_text.hpp"
#include "opds/context.hpp"
#include "opds/kept_feed.hpp"
#include "opds/volume_pages.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHead = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";
constexpr std::string_view kOpds = "http://opds-spec.org/2010/catalog";
constexpr std::string_view kPse = "http://vaemendis.net/opds-pse/ns";
constexpr std::string_view kNavigation = "application/atom+xml;profile=opds-catalog;kind=navigation";
constexpr std::string_view kAcquisition = "application/atom+xml;profile=opds-catalog;kind=acquisition";
constexpr std::string_view kRelAcquisition = "http://opds-spec.org/acquisition";
constexpr std::string_view kRelThumbnail = "http://opds-spec.org/image/thumbnail";
constexpr std::string_view kRelStream = "http://vaemendis.net/opds-pse/stream";

// An Atom date of the files' own time, in UTC; a time outside years 0 to 9999 is held at their ends.
void updated(std::string& out, std::int64_t since_1970) {
  using namespace std::chrono;
  const sys_seconds at{seconds{std::clamp<std::int64_t>(since_1970, -62167219200, 253402300799)}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  out += fmt::format("<updated>{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z</updated>", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

void link(std::string& out, std::string_view rel, std::string_view href, std::string_view type,
          std::string_view extra = "") {
  for (std::string_view piece :
       {std::string_view(R"(<link rel=")"), rel, std::string_view(R"(" href=")"), href, std::string_view(R"(" type=")"),
        type, std::string_view("\""), extra, std::string_view("/>")})
    out += piece;
}

HttpResponse feed_answer(std::string_view type, std::string body) {
  HttpResponse r;
  r.headers.push_back(header_or_ignore("Content-Type", type));
  r.body = std::move(body);
  return r;
}

}  // namespace

std::string navigation_feed_text(const std::vector<SeriesEntry>& index) {
  std::string out(kHead);
  out += fmt::format(R"(<feed xmlns="{}" xmlns:opds="{}">)", kAtom, kOpds);
  out += "<id>urn:pagelin:opds:root</id><title>Pagelin Library</title>";
  std::int64_t newest = 0;
  for (const auto& s : index) newest = std::max(newest, s.changed);
  updated(out, newest);
  link(out, "self", "/opds", kNavigation);
  link(out, "start", "/opds", kNavigation);
  for (const auto& s : index) {
    const std::string id = percent_encode(s.id);
    out +=
        fmt::format("<entry><id>urn:pagelin:series:{}</id><title>{}</title>", feed_escape(s.id), feed_escape(s.title));
    updated(out, s.changed);
    link(out, "subsection", "/opds/series/" + id, kAcquisition);
    link(out, kRelThumbnail, "/opds/cover/" + id, "image/jpeg");
    out += "</entry>";
  }
  out += "</feed>";
  return out;
}

namespace {

// A series feed partly written: the event thread stops at the first volume whose pages are not kept, and a
// request thread writes on from there.
struct FeedDraft {
  std::string out;
  FeedSource source;     // what it is written from
  std::size_t next = 0;  // the first volume not yet written
  bool started = false;
  // Set while this request is the one that checks the kept feed: it keeps the text it writes.
  std::shared_ptr<KeptFeed> keeper;
  std::chrono::steady_clock::time_point checked;  // when its files were stat'ed

  FeedDraft() = default;
  FeedDraft(const FeedDraft&) = delete;
  FeedDraft& operator=(const FeedDraft&) = delete;
  ~FeedDraft() {
    if (keeper) keeper->checking.store(false, std::memory_order_release);
  }
};

// Writes the feed on from where it stands; false when `at_once` and a volume's pages are not kept.
bool write_feed(FeedDraft& draft, const SeriesEntry& series, bool at_once) {
  const std::string id = percent_encode(series.id), id_text = feed_escape(series.id);
  std::string& out = draft.out;
  if (!draft.started) {
    draft.started = true;
    out = kHead;
    out += fmt::format(R"(<feed xmlns="{}" xmlns:opds="{}" xmlns:pse="{}">)", kAtom, kOpds, kPse);
    out += fmt::format("<id>urn:pagelin:series:{}</id><title>{}</title>", id_text, feed_escape(series.title));
    std::int64_t newest = draft.source.folder ? draft.source.folder->mtime_seconds() : series.changed;
    for (const auto& book : draft.source.books) newest = std::max(newest, book.stamp.mtime_seconds());
    updated(out, newest);
    link(out, "self", "/opds/series/" + id, kAcquisition);
    link(out, "start", "/opds", kNavigation);
    out.reserve(out.size() + draft.source.books.size() * 640);
  }
  std::string file, path;
  for (; draft.next < draft.source.books.size(); ++draft.next) {
    const auto& [name, stamp] = draft.source.books[draft.next];
    PageList pages;
    if (name->paged) {
      path = series.real_dir.native();
      if (!path.ends_with('/')) path += '/';
      path += name->name;
      pages = at_once ? kept_volume_pages(path, stamp) : volume_pages(fs::path(path), stamp);
      if (!pages) return false;
    }
    file = id;
    file += '/';
    file += name->encoded;
    out += "<entry><id>urn:pagelin:vol:";
    out += id_text;
    out += ':';
    out += name->escaped;
    out += "</id><title>";
    out += name->title;
    out += "</title>";
    updated(out, stamp.mtime_seconds());
    link(out, kRelAcquisition, "/opds/file/" + file, name->mime, R"( length=")" + std::to_string(stamp.size) + '"');
    link(out, kRelThumbnail, "/opds/vcover/" + file, "image/jpeg");
    if (pages && !pages->empty())
      link(out, kRelStream, "/opds/pse/" + file + "?page={pageNumber}", "image/jpeg",
           R"( pse:count=")" + std::to_string(pages->size()) + '"');
    out += "</entry>";
  }
  out += "</feed>";
  return true;
}

std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A folder's time moves on every entry added, removed or renamed, but only by its file system's tick: kept
// names are trusted while the folder's stamp is unchanged and its last change lay two seconds or more
// before they were listed (no tick is coarser), on local storage, whose times are this machine's.
bool names_still_hold(const SeriesEntry& series, const FeedSource& kept, const std::optional<FileStamp>& folder) {
  constexpr std::int64_t kCoarsestTick = 2'000'000'000;
  return series.local && kept.names && folder && kept.folder == folder &&
         folder->mtime_ns <= kept.listed_ns - kCoarsestTick;
}

// The folder's names (the kept ones while they still hold) and the books among them as they stand.
FeedSource source_now(const SeriesEntry& series, const FeedSource* kept) {
  FeedSource now;
  now.listed_ns = wall_ns();
  if (!series.real_dir.empty()) now.folder = file_stamp(series.real_dir);
  if (kept && names_still_hold(series, *kept, now.folder)) {
    now.names = kept->names;
    now.listed_ns = kept->listed_ns;
  } else {
    now.names = catalogue_names(series.real_dir);
  }
  now.books = listed_books(series.real_dir, *now.names);
  return now;
}

// The same names with the same stamps in a folder of the same second: what a feed writes of them (its dates
// included) is the same.
bool same_books(const FeedSource& a, const FeedSource& b) {
  const auto second = [](const FeedSource& s) { return s.folder ? s.folder->mtime_seconds() : 0; };
  return second(a) == second(b) && std::equal(a.books.begin(), a.books.end(), b.books.begin(), b.books.end(),
                                              [](const ListedBook& x, const ListedBook& y) {
                                                return x.stamp == y.stamp &&
                                                       (x.name == y.name || x.name->name == y.name->name);
                                              });
}

// Keeps the draft's finished text when its request checks the kept feed.
void keep_feed(FeedDraft& draft) {
  if (!draft.keeper) return;
  auto text = std::make_shared<const std::string>(draft.out);
  std::unique_lock lock(draft.keeper->mutex);
  draft.keeper->text = std::move(text);
  draft.keeper->source = std::move(draft.source);
  draft.keeper->checked = draft.checked;
}

// The kept text while it was checked less than a second ago or another request checks it now.
FeedText kept_feed(KeptFeed& kept, std::chrono::steady_clock::time_point now) {
  std::shared_lock lock(kept.mutex);
  if (kept.text && (now - kept.checked < kFeedRecheck || kept.checking.load(std::memory_order_acquire)))
    return kept.text;
  return nullptr;
}

// The series' feed from the kept one, checked again when it is due: the text when it still holds (or
// another request checks it), otherwise a draft to write, which keeps its text when done.
std::variant<FeedText, std::unique_ptr<FeedDraft>> feed_of(const SeriesEntry& series, const Clock& clock) {
  auto draft = std::make_unique<FeedDraft>();
  draft->checked = clock.steady();
  KeptFeed* kept = series.feed.get();
  if (!kept) {
    draft->source = source_now(series, nullptr);
    return draft;
  }
  if (FeedText text = kept_feed(*kept, draft->checked)) return text;
  if (kept->checking.exchange(true, std::memory_order_acq_rel)) {
    // Another request checks it: the kept text meanwhile, or, before there is one, a feed of its own.
    if (FeedText text = kept_feed(*kept, draft->checked)) return text;
    draft->source = source_now(series, nullptr);
    return draft;
  }
  draft->keeper = series.feed;
  FeedText text;
  FeedSource before;
  {
    std::shared_lock lock(kept->mutex);
    text = kept->text;
    if (text && draft->checked - kept->checked < kFeedRecheck) return text;  // checked while this one waited
    before = kept->source;
  }
  draft->source = source_now(series, &before);
  if (text && same_books(draft->source, before)) {
    std::unique_lock lock(kept->mutex);
    kept->source = std::move(draft->source);
    kept->checked = draft->checked;
    return text;  // the draft, gone, lets the next one check
  }
  return draft;
}

HttpResponse series_feed_answer(const SeriesEntry& series, const Clock& clock) {
  auto feed = feed_of(series, clock);
  if (auto* text = std::get_if<FeedText>(&feed)) return feed_answer(kAcquisition, std::string(**text));
  FeedDraft& draft = *std::get<std::unique_ptr<FeedDraft>>(feed);
  write_feed(draft, series, false);
  keep_feed(draft);
  return feed_answer(kAcquisition, std::move(draft.out));
}

HttpResponse no_series() { return opds_text(404, "Series not found"); }

// The root feed of this index, written once for it.
std::shared_ptr<const std::string> navigation_text(SeriesCache& cache, const SeriesIndex& index) {
  {
    std::shared_lock lock(cache.mutex);
    if (cache.navigation_of == index && cache.navigation) return cache.navigation;
  }
  auto text = std::make_shared<const std::string>(navigation_feed_text(*index));
  std::unique_lock lock(cache.mutex);
  if (cache.index == index) {
    cache.navigation_of = index;
    cache.navigation = text;
  }
  return text;
}

}  // namespace

std::string series_feed_text(const SeriesEntry& series) {
  FeedDraft draft;
  draft.source = source_now(series, nullptr);
  write_feed(draft, series, false);
  return std::move(draft.out);
}

Json volumes_listing(const std::vector<SeriesEntry>& index) {
  Json out = Json::array();
  for (const auto& s : index) {
    std::vector<std::uint32_t> vols;
    for (const auto& book : catalogue_books(s))
      if (auto n = volume_number_of(book.path)) vols.push_back(*n);
    std::sort(vols.begin(), vols.end());
    vols.erase(std::unique(vols.begin(), vols.end()), vols.end());
    out.push_back(Json{{"id", s.id}, {"title", s.title}, {"vols", vols}});
  }
  return out;
}

HttpResponse navigation_feed(OpdsContext& ctx) {
  return feed_answer(kNavigation, std::string(*navigation_text(ctx.series, series_index(ctx))));
}

HttpResponse series_feed(OpdsContext& ctx, std::string_view id) {
  auto series = find_series(ctx, id);
  if (!series) return no_series();
  return series_feed_answer(*series, *ctx.clock);
}

HttpQuickAnswer navigation_feed_at_once(OpdsContext& ctx) {
  SeriesIndex index = fresh_series_index(ctx);
  if (!index) return std::monostate{};
  return feed_answer(kNavigation, std::string(*navigation_text(ctx.series, index)));
}

HttpQuickAnswer series_feed_at_once(const std::shared_ptr<OpdsContext>& ctx, std::string id) {
  SeriesIndex index = fresh_series_index(*ctx);
  if (!index) return HttpWork([ctx, id = std::move(id)](HttpRequest&) { return series_feed(*ctx, id); });
  SeriesRef series = find_series(index, id);
  if (!series) return no_series();
  if (FeedText text = series->feed ? kept_feed(*series->feed, ctx->clock->steady()) : nullptr)
    return feed_answer(kAcquisition, std::string(*text));
  if (!series->local) return HttpWork([series, ctx](HttpRequest&) { return series_feed_answer(*series, *ctx->clock); });
  auto feed = feed_of(*series, *ctx->clock);
  if (auto* text = std::get_if<FeedText>(&feed)) return feed_answer(kAcquisition, std::string(**text));
  auto draft = std::move(std::get<std::unique_ptr<FeedDraft>>(feed));
  if (write_feed(*draft, *series, true)) {
    keep_feed(*draft);
    return feed_answer(kAcquisition, std::move(draft->out));
  }
  return HttpWork([series, draft = std::move(draft)](HttpRequest&) {
    write_feed(*draft, *series, false);
    keep_feed(*draft);
    return feed_answer(kAcquisition, std::move(draft->out));
  });
}

HttpResponse volumes_answer(OpdsContext& ctx) { return opds_json(200, volumes_listing(*series_index(ctx)).dump()); }

}  // namespace pln
