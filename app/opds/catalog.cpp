#include "opds/catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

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
constexpr std::string_view kUpdated = "<updated>2020-01-01T00:00:00Z</updated>";
constexpr std::string_view kRelAcquisition = "http://opds-spec.org/acquisition";
constexpr std::string_view kRelThumbnail = "http://opds-spec.org/image/thumbnail";
constexpr std::string_view kRelStream = "http://vaemendis.net/opds-pse/stream";

void link(std::string& out, std::string_view rel, std::string_view href, std::string_view type,
          std::string_view extra = "") {
  out += fmt::format(R"(<link rel="{}" href="{}" type="{}"{}/>)", rel, href, type, extra);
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
  out += kUpdated;
  link(out, "self", "/opds", kNavigation);
  link(out, "start", "/opds", kNavigation);
  for (const auto& s : index) {
    const std::string id = percent_encode_segment(s.id);
    out +=
        fmt::format("<entry><id>urn:pagelin:series:{}</id><title>{}</title>", feed_escape(s.id), feed_escape(s.title));
    out += kUpdated;
    link(out, "subsection", "/opds/series/" + id, kAcquisition);
    link(out, kRelThumbnail, "/opds/cover/" + id, "image/jpeg");
    out += "</entry>";
  }
  out += "</feed>";
  return out;
}

std::string series_feed_text(const SeriesEntry& series) {
  const std::string id = percent_encode_segment(series.id);
  std::string out(kHead);
  out += fmt::format(R"(<feed xmlns="{}" xmlns:opds="{}" xmlns:pse="{}">)", kAtom, kOpds, kPse);
  out +=
      fmt::format("<id>urn:pagelin:series:{}</id><title>{}</title>", feed_escape(series.id), feed_escape(series.title));
  out += kUpdated;
  link(out, "self", "/opds/series/" + id, kAcquisition);
  link(out, "start", "/opds", kNavigation);
  for (const auto& [path, stamp] : catalogue_books(series)) {
    const std::string name = *utf8_file_name(path);  // catalogue_books keeps UTF-8 names only
    std::string title = name;
    if (auto stem = utf8_file_name(path.stem()); stem && path.has_stem()) title = *stem;
    const std::uint64_t size = stamp.size;
    const std::string file = id + "/" + percent_encode_segment(name);
    out += fmt::format("<entry><id>urn:pagelin:vol:{}:{}</id><title>{}</title>", feed_escape(series.id),
                       feed_escape(name), feed_escape(title));
    out += kUpdated;
    link(out, kRelAcquisition, "/opds/file/" + file, book_mime_type(path), fmt::format(R"( length="{}")", size));
    link(out, kRelThumbnail, "/opds/vcover/" + file, "image/jpeg");
    const std::string ext = lowercase_extension(path);
    if (ext == "cbz" || ext == "epub")
      if (std::size_t n = volume_pages(path, stamp)->size(); n > 0)
        link(out, kRelStream, "/opds/pse/" + file + "?page={pageNumber}", "image/jpeg",
             fmt::format(R"( pse:count="{}")", n));
    out += "</entry>";
  }
  out += "</feed>";
  return out;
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
  if (!series) return opds_text(404, "Series not found");
  return feed_answer(kAcquisition, series_feed_text(*series));
}

HttpResponse volumes_answer(OpdsContext& ctx) { return opds_json(200, volumes_listing(*series_index(ctx)).dump()); }

}  // namespace pln
