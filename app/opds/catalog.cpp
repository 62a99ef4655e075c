#include "opds/catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/percent.hpp"
#include "library/names.hpp"
#include "opds/answers.hpp"
#include "opds/book_files.hpp"
#include "opds/catalog_text.hpp"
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

// As path::stem and lowercase_extension of a listed name (valid UTF-8, no slash).
std::string_view stem_of(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}
std::string extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string() : ascii_lower(name.substr(dot + 1));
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
  std::vector<ListedBook> books;  // names of the series written about
  std::size_t next = 0;           // the first volume not yet written
  bool started = false;
};

// Writes the feed on from where it stands; false when `at_once` and a volume's pages are not kept.
bool write_feed(FeedDraft& draft, const SeriesEntry& series, bool at_once) {
  // Made on every request: appended piece by piece, one stat per volume and no path object per volume.
  const std::string id = percent_encode(series.id), id_text = feed_escape(series.id);
  std::string& out = draft.out;
  if (!draft.started) {
    draft.started = true;
    out = kHead;
    out += fmt::format(R"(<feed xmlns="{}" xmlns:opds="{}" xmlns:pse="{}">)", kAtom, kOpds, kPse);
    out += fmt::format("<id>urn:pagelin:series:{}</id><title>{}</title>", id_text, feed_escape(series.title));
    draft.books = listed_books(series);
    std::int64_t newest = series.changed;
    for (const auto& book : draft.books) newest = std::max(newest, book.stamp.mtime_seconds());
    updated(out, newest);
    link(out, "self", "/opds/series/" + id, kAcquisition);
    link(out, "start", "/opds", kNavigation);
    out.reserve(out.size() + draft.books.size() * 640);
  }
  std::string file, path;
  for (; draft.next < draft.books.size(); ++draft.next) {
    const auto& [name, stamp] = draft.books[draft.next];
    const std::string ext = extension_of(name);
    PageList pages;
    if (ext == "cbz" || ext == "epub") {
      path = series.real_dir.native();
      if (!path.ends_with('/')) path += '/';
      path += name;
      pages = at_once ? kept_volume_pages(path, stamp) : volume_pages(fs::path(path), stamp);
      if (!pages) return false;
    }
    file = id;
    file += '/';
    file += percent_encode(name);
    out += "<entry><id>urn:pagelin:vol:";
    out += id_text;
    out += ':';
    out += feed_escape(name);
    out += "</id><title>";
    out += feed_escape(stem_of(name));
    out += "</title>";
    updated(out, stamp.mtime_seconds());
    link(out, kRelAcquisition, "/opds/file/" + file, book_mime_type_of(ext),
         R"( length=")" + std::to_string(stamp.size) + '"');
    link(out, kRelThumbnail, "/opds/vcover/" + file, "image/jpeg");
    if (pages && !pages->empty())
      link(out, kRelStream, "/opds/pse/" + file + "?page={pageNumber}", "image/jpeg",
           R"( pse:count=")" + std::to_string(pages->size()) + '"');
    out += "</entry>";
  }
  out += "</feed>";
  return true;
}

HttpResponse series_feed_answer(const SeriesEntry& series) {
  FeedDraft draft;
  write_feed(draft, series, false);
  return feed_answer(kAcquisition, std::move(draft.out));
}

HttpResponse no_series() { return opds_text(404, "Series not found"); }

}  // namespace

std::string series_feed_text(const SeriesEntry& series) {
  FeedDraft draft;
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
  return feed_answer(kNavigation, navigation_feed_text(*series_index(ctx)));
}

HttpResponse series_feed(OpdsContext& ctx, std::string_view id) {
  auto series = find_series(ctx, id);
  if (!series) return no_series();
  return series_feed_answer(*series);
}

HttpQuickAnswer navigation_feed_at_once(OpdsContext& ctx) {
  SeriesIndex index = fresh_series_index(ctx);
  if (!index) return std::monostate{};
  return feed_answer(kNavigation, navigation_feed_text(*index));
}

HttpQuickAnswer series_feed_at_once(const std::shared_ptr<OpdsContext>& ctx, std::string id) {
  SeriesIndex index = fresh_series_index(*ctx);
  if (!index) return HttpWork([ctx, id = std::move(id)](HttpRequest&) { return series_feed(*ctx, id); });
  SeriesRef series = find_series(index, id);
  if (!series) return no_series();
  auto draft = std::make_unique<FeedDraft>();
  if (series->local && write_feed(*draft, *series, true)) return feed_answer(kAcquisition, std::move(draft->out));
  return HttpWork([series, draft = std::move(draft)](HttpRequest&) {
    write_feed(*draft, *series, false);
    return feed_answer(kAcquisition, std::move(draft->out));
  });
}

HttpResponse volumes_answer(OpdsContext& ctx) { return opds_json(200, volumes_listing(*series_index(ctx)).dump()); }

}  // namespace pln
