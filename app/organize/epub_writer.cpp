/*
 * Writes a volume as an EPUB 3 file in which each page is an image wrapped in its own small XHTML
 * document. One loop adds the image and its document to the zip and at the same time grows three
 * strings: manifest, spine and navigation list. Those strings are complete only after the last
 * page, so nav.xhtml and content.opf are added at the end, before the archive is finished.
 */
#include <fmt/format.h>

#include "archive/zip_writer.hpp"
#include "library/names.hpp"
#include "organize/volume_writers.hpp"
#include "pages/reader_url.hpp"

namespace pln {

// Covers element text and double-quoted attributes. Apostrophes pass through, so the result does
// not suit a single-quoted attribute.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

// EPUB 3 requires one modification date; a fixed one (the zip entries' own 1980 date) keeps the same pages
// giving the same bytes.
constexpr std::string_view kModified = "1980-01-01T00:00:00Z";
// XML allows the declaration only at the very start of a document, so each template begins with it
// and has no whitespace before it.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kContainer =
    R"(<?xml version="1.0" encoding="UTF-8"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";

// The image path is relative to OEBPS, but the document lies in OEBPS/pages, hence the "../".
// Doubled braces in the CSS are how fmt writes literal ones.
std::string page_document(std::size_t n, std::string_view image_path) {
  return fmt::format(
      R"({}<!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml"><head><title>Page {}</title><style>body{{margin:0;background:#000;text-align:center}}img{{max-width:100%;height:auto}}</style></head><body><img src="../{}" alt="Page {}"/></body></html>)",
      kDeclaration, n, image_path, n);
}

}  // namespace

Status write_epub_volume(const TempFile& dest, std::string_view title, const std::vector<VolumePage>& pages,
                         const StepSink& step) {
  auto zip = TRY(ZipWriter::into(dest));
  // The EPUB container format requires this entry to be first in the archive and uncompressed, so
  // nothing may be added before it.
  TRY(zip.add("mimetype", "application/epub+zip", ZipMethod::Stored));
  TRY(zip.add_directory("META-INF/"));
  TRY(zip.add("META-INF/container.xml", kContainer, ZipMethod::Deflate));
  TRY(zip.add_directory("OEBPS/images/"));
  TRY(zip.add_directory("OEBPS/pages/"));

  std::string nav = fmt::format(
      R"({}<!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head><body><nav epub:type="toc" id="toc"><ol>)",
      kDeclaration);
  std::string manifest;
  std::string spine;
  const std::size_t count = pages.size();
  for (std::size_t n = 1; n <= count; ++n) {
    const VolumePage& page = pages[n - 1];
    std::string ext = lowercase_extension(std::string(page.name));
    if (ext.empty()) ext = "jpg";
    // Names come from the position, so pages with equal source names cannot collide: the seventh
    // JPEG becomes images/page_0007.jpg.
    const std::string image_path = fmt::format("images/page_{:04}.{}", n, ext);
    const std::string page_path = fmt::format("pages/page_{:04}.xhtml", n);
    TRY(zip.add("OEBPS/" + image_path, page.data, ZipMethod::Deflate));
    TRY(zip.add("OEBPS/" + page_path, page_document(n, image_path), ZipMethod::Deflate));
    // The ids must match across the package: the spine refers to "p7", which only this item
    // declares.
    manifest += fmt::format(
        R"(<item id="img{}" href="{}" media-type="{}"/><item id="p{}" href="{}" media-type="application/xhtml+xml"/>)",
        n, image_path, image_mime(page.name), n, page_path);
    spine += fmt::format(R"(<itemref idref="p{}"/>)", n);
    nav += fmt::format(R"(<li><a href="{}">Page {}</a></li>)", page_path, n);
    // Page 1 of 4 reports 45 and the last page 90.
    if (step) step(unsigned(30 + 60 * n / count));
  }
  nav += "</ol></nav></body></html>";
  TRY(zip.add("OEBPS/nav.xhtml", nav, ZipMethod::Deflate));

  const std::string package = fmt::format(
      R"({}<package version="3.0" unique-identifier="bookid" xmlns="http://www.idpf.org/2007/opf"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="bookid">urn:uuid:{}</dc:identifier><dc:title>{}</dc:title><dc:language>en</dc:language><meta property="dcterms:modified">{}</meta></metadata><manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>{}</manifest><spine>{}</spine></package>)",
      kDeclaration, slugify(title), xml_escape(title), kModified, manifest, spine);
  TRY(zip.add("OEBPS/content.opf", package, ZipMethod::Deflate));
  TRY(zip.finish());
  if (step) step(99);
  return {};
}

}  // namespace pln
