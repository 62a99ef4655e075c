/*
 * Writes the result of a page edit beside the library files and leaves the replacing to the
 * commit. jobs turns the request into one job per touched file; rewrite_temps walks those jobs to
 * foretell the temporary paths, and rewrite_edited_archive walks them again to write the files and
 * fill the move lists. The two walks must skip the same jobs and count the same way, or the
 * recorded paths won't match those on disk. Archives are built from their extra entries and
 * planned pages, then read back for checking. insert_cover_entry shares the entry copying and the
 * check, but works on a single archive.
 */
#include "page_edit/rewrite.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <set>

#include "archive/image_name.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_writer.hpp"
#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "library/walks.hpp"
#include "platform/durable_file.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/new_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

bool touched(const RewriteRequest& r, const fs::path& p) {
  return std::any_of(r.touched.begin(), r.touched.end(), [&](const fs::path& t) { return same_path(t, p); });
}

// One file the rewrite visits: unit files in order, then the new volumes.
struct FileJob {
  fs::path path;
  bool archive = false;
  bool fresh = false;              // a new volume
  std::vector<std::size_t> pages;  // indices into planned
  // Both archive paths stay empty for image folders.
  fs::path written;                // archives: the temporary CBZ
  fs::path destination;            // archives: where it goes at commit
  // The result goes to a new CBZ path, so its move is listed with those of the new volumes and the
  // old file goes into replaced_sources.
  bool converted = false;
  std::vector<std::uint64_t> extras;  // existing ZIP files: entries that are not pages
};

// Must give the same list in the same order for rewrite_temps and for the rewrite itself. A file
// that isn't in `touched` gets no job, so an empty `touched` means no work.
Result<std::vector<FileJob>> jobs(const RewriteRequest& r) {
  std::vector<FileJob> out;
  auto add = [&](const fs::path& path, bool archive, bool fresh) -> Status {
    if (r.touched.empty() || !touched(r, path)) return {};
    FileJob j{path, archive, fresh};
    // Collected in output order, which is the order the pages are written in.
    for (std::size_t i = 0; i < r.planned.size(); ++i)
      if (same_path(r.planned[i].target, path)) j.pages.push_back(i);
    if (archive) {
      j.destination = path;
      if (!is_zip_name(path)) {
        j.converted = true;
        j.destination = fs::path(path).replace_extension("cbz");
        // Refused before anything is written: turning "01.rar" into "01.cbz" must not land on a
        // file already there.
        if (const auto there = r.folder.entry(j.destination); there && there->facts())
          return fail(fmt::format("{} already exists, so this archive can't be converted to CBZ next to it.",
                                  j.destination.string()));
      }
      // Lies in the same folder as the destination. With token "ab", "01.cbz" is written as
      // "01.ab.cbz.part".
      j.written = fs::path(path).replace_extension(fmt::format("{}.cbz.part", r.token));
      // New volumes and converted archives keep an empty list, so they are built from their
      // planned pages alone.
      if (!fresh && is_zip_name(path)) j.extras = TRY(zip_extra_entries(r.cache, path, r.pages));
    }
    out.push_back(std::move(j));
    return {};
  };
  for (const auto& f : r.files) TRY(add(f.path, f.archive, false));
  for (const auto& v : r.volumes) TRY(add(v.path, v.archive, true));
  return out;
}

// The temporary file lies inside the folder it is meant for. `n` runs on across all folders of the
// edit and must be raised at the same points in both walks.
fs::path folder_temp(const RewriteRequest& r, const fs::path& folder, std::uint64_t n) {
  return folder / fmt::format(".pagelin-edit-{}-{}.tmp", r.token, n);
}

// An emptied archive that still holds other entries (ComicInfo, an unlisted cover) is written with them.
bool writes_anything(const FileJob& j) { return !j.pages.empty() || (j.archive && !j.extras.empty()); }

// Tells whether a page's entry can be copied as raw ZIP data instead of being read out and stored
// again.
bool is_zip_page(const UnitPage& p) { return p.archive && (p.zip || is_zip_name(p.source)); }

// The progress label, left empty when the file name isn't valid UTF-8.
std::string label_of(const fs::path& p) {
  std::string name = p.filename().native();
  return is_valid_utf8(name) ? name : std::string();
}

// An entry that is not a page, kept: ComicInfo.xml with its page count set, anything else as it lies.
Status copy_entry(ZipWriter& out, const ZipArchive& source, std::uint64_t e, std::uint64_t count,
                  std::vector<WrittenEntry>& expected) {
  std::string name = source.name(e).value_or("");
  if (is_comicinfo_name(name) && !name.ends_with('/')) {
    std::string text = TRY(source.read(e));
    // Text in another encoding is carried over unedited, since the tag search works on UTF-8
    // bytes.
    if (is_valid_utf8(text)) text = rewrite_comicinfo_pages(text, count);
    auto raw = TRY(source.raw(e));
    // Written under the raw name bytes but expected under the decoded name. It is compressed anew,
    // so no source checksum is noted for it, unlike the raw copy below.
    TRY(out.add(raw.name, text, ZipMethod::Deflate));
    expected.push_back({name});
  } else {
    auto raw = TRY(source.raw(e));
    TRY(out.add_raw(raw));
    expected.push_back({name, stored_crc_of(raw)});
  }
  return {};
}

Status write_archive(const RewriteRequest& r, const FileJob& j, std::uint64_t& done) {
  // The file is created through the held series folder, not by opening the path afresh.
  const HeldEntry at = TRY(r.folder.entry(j.written));
  const NewFile written = TRY(NewFile::create_in(at.folder_descriptor(), j.written));
  TRY(written.set_mode(fs::perms(0644)));
  auto out = TRY(ZipWriter::into(written));
  std::vector<WrittenEntry> expected;
  if (!j.extras.empty()) {
    const ZipArchive* source = TRY(open_zip_source(r.cache, j.path));
    std::uint64_t images = 0;
    for (auto e : j.extras)
      if (auto name = source->name(e); name && is_image_name(*name)) ++images;
    // Images among the extras, such as an unlisted cover, count as pages too: 20 planned pages and
    // one such cover give a PageCount of 21.
    const std::uint64_t count = j.pages.size() + images;
    for (auto e : j.extras) TRY(copy_entry(out, *source, e, count, expected));
  }
  const std::string label = label_of(j.path);
  for (auto i : j.pages) {
    const PlannedPage& p = r.planned[i];
    const UnitPage& s = r.pages[p.source];
    // Encoded bytes come first: they stand for a page whose image was changed, so copying its
    // source would lose the change. The key is the output position, which is also the index into
    // `planned`.
    if (auto enc = r.encoded.find(i); enc != r.encoded.end()) {
      TRY(out.add(p.final_name, enc->second, ZipMethod::Stored));
      expected.push_back({p.final_name});
    } else if (is_zip_page(s)) {
      // Looked up for each page, because the pages of one output can come from different archives.
      const ZipArchive* source = TRY(open_zip_source(r.cache, s.source));
      auto raw = TRY(source->raw(s.zip_position));
      // The page keeps its own name bytes when its name is unchanged.
      if (p.final_name != s.entry) raw.name = p.final_name;
      // The check needs the name as a reader lists it, which for an unchanged page is the decoded
      // name and not the raw bytes.
      const std::string listed = p.final_name != s.entry ? p.final_name : source->name(s.zip_position).value_or("");
      TRY(out.add_raw(raw));
      expected.push_back({listed, stored_crc_of(raw)});
    } else {
      // Pages from RAR or 7z files and loose images are read whole and stored uncompressed, as
      // image formats are already compressed.
      TRY(out.add(p.final_name, TRY(read_source_page(r.cache, s)), ZipMethod::Stored));
      expected.push_back({p.final_name});
    }
    ++done;
    r.progress(done, r.planned.size(), label);
  }
  // Finishing must come before the check, as a ZIP can't be listed until its central directory is
  // written.
  TRY(out.finish());
  return check_written_zip(written.descriptor(), j.written, expected);
}

}  // namespace

// Pages are matched by position when they have one, and by entry name otherwise. A single page
// with a position turns name matching off for the whole file.
Result<std::vector<std::uint64_t>> zip_extra_entries(PageSourceCache& cache, const fs::path& file,
                                                     const std::vector<UnitPage>& pages) {
  const ZipArchive* zip = TRY(open_zip_source(cache, file));
  std::set<std::uint64_t> positions;
  std::set<std::string> names;
  for (const auto& p : pages) {
    if (!same_path(p.source, file) || !p.archive) continue;
    if (p.zip)
      positions.insert(p.zip_position);
    else
      names.insert(p.entry);
  }
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < zip->size(); ++i) {
    // By position: a second entry under a page's name is kept, not taken for the page.
    if (positions.contains(i)) continue;
    if (positions.empty() && names.contains(zip->name(i).value_or(""))) continue;
    out.push_back(i);
  }
  return out;
}

// Mirrors rewrite_edited_archive step by step: the same jobs, the same skip and the same counter.
// A change to the order or naming there must be made here too.
Result<std::vector<fs::path>> rewrite_temps(const RewriteRequest& r) {
  std::vector<fs::path> temps;
  std::uint64_t n = 0;
  for (const auto& j : TRY(jobs(r))) {
    if (!writes_anything(j)) continue;
    if (j.archive) {
      temps.push_back(j.written);
      continue;
    }
    // A new folder is recorded ahead of the files that will lie in it.
    if (j.fresh) temps.push_back(j.path);
    // Counts loose images as well, though they get their temporary name by a later move and not by
    // a write.
    for (std::size_t k = 0; k < j.pages.size(); ++k) temps.push_back(folder_temp(r, j.path, ++n));
  }
  return temps;
}

// The lists are filled along the way, so they are complete only when this succeeds.
Status rewrite_edited_archive(const RewriteRequest& r, RewriteLists& out) {
  std::uint64_t n = 0, done = 0;
  for (const auto& j : TRY(jobs(r))) {
    // Nothing is removed here; the file is just listed for the commit.
    if (!writes_anything(j)) {
      out.emptied_sources.push_back({j.path, j.archive});
      continue;
    }
    if (!j.archive) {
      // The folder must exist before its first page is written into it.
      if (j.fresh) TRY(make_held_folder(TRY(r.folder.entry(j.path))));
      const std::string label = label_of(j.path);
      for (auto i : j.pages) {
        const PlannedPage& p = r.planned[i];
        const UnitPage& s = r.pages[p.source];
        fs::path t = folder_temp(r, j.path, ++n);
        if (auto enc = r.encoded.find(i); enc != r.encoded.end()) {
          TRY(write_held_file(TRY(r.folder.entry(t)), enc->second));
        } else if (s.archive) {
          TRY(write_held_file(TRY(r.folder.entry(t)), TRY(read_source_page(r.cache, s))));
        } else {
          // An unchanged loose image isn't copied. It stays where it is until the commit moves it
          // to the temporary name and then to its final one. All moves aside must run before the
          // final moves: that is what lets 1.jpg and 2.jpg swap names without one overwriting the
          // other.
          out.moves_aside.push_back({s.file, t});
        }
        out.folder_page_moves.push_back({t, p.final_name});
        ++done;
        r.progress(done, r.planned.size(), label);
      }
      continue;
    }
    (j.fresh || j.converted ? out.new_archive_moves : out.archive_moves).push_back({j.written, j.destination});
    // The old archive is still in place at this point, as its pages are yet to be read from it.
    if (j.converted) out.replaced_sources.push_back(j.path);
    TRY(write_archive(r, j, done));
  }
  return {};
}

Status insert_cover_entry(const TempFile& written, std::string_view cover_name, std::string_view cover,
                          const ZipArchive& source, const std::set<std::string>& leave_out, std::uint64_t count) {
  // The cover is the first entry written, so it also leads the expected list. `leave_out` works by
  // name, so several entries sharing a listed name are all left out.
  auto out = TRY(ZipWriter::into(written));
  TRY(out.add(cover_name, cover, ZipMethod::Stored));
  std::vector<WrittenEntry> expected{{std::string(cover_name)}};
  for (std::uint64_t e = 0; e < source.size(); ++e)
    if (!leave_out.contains(source.name(e).value_or(""))) TRY(copy_entry(out, source, e, count, expected));
  TRY(out.finish());
  return check_written_zip(written.file().descriptor(), written.path(),
                           expected);  // the file written, wherever its name leads
}

// Looks at the part after the last slash or backslash and ignores ASCII case, so
// "meta/ComicInfo.xml" counts.
bool is_comicinfo_name(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return ascii_lower(last) == "comicinfo.xml";
}

// Works by text search and not through an XML parser, so whatever lies outside the two elements
// stays byte for byte.
std::string rewrite_comicinfo_pages(std::string_view in, std::uint64_t count) {
  std::string text(in);
  auto a = text.find("<Pages>"), b = text.find("</Pages>");
  if (a != std::string::npos && b != std::string::npos && b > a) {
    // Takes the line breaks after the closing tag along, so no blank line is left behind.
    std::size_t end = b + std::string_view("</Pages>").size();
    while (end < text.size() && (text[end] == '\n' || text[end] == '\r')) ++end;
    text.erase(a, end - a);
  } else if (a == std::string::npos || b == std::string::npos) {
    // The self-closing form is looked for only when the opening or closing tag is missing, and one
    // occurrence is removed.
    for (std::string_view tag : {"<Pages/>", "<Pages />"}) {
      if (auto at = text.find(tag); at != std::string::npos) {
        text.erase(at, tag.size());
        break;
      }
    }
  }
  // Searched after the removal, because erasing text shifts the offsets behind it.
  auto d = text.find("<PageCount>"), e = text.find("</PageCount>");
  if (d != std::string::npos && e != std::string::npos && e > d) {
    text.replace(d, e + std::string_view("</PageCount>").size() - d, fmt::format("<PageCount>{}</PageCount>", count));
  } else if (auto close = text.rfind("</ComicInfo>"); close != std::string::npos) {
    // Goes before the last closing root tag. Text with neither a count nor that tag comes back
    // without a count.
    text.insert(close, fmt::format("  <PageCount>{}</PageCount>\n", count));
  }
  return text;
}

}  // namespace pln
