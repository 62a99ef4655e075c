/*
 * Finds repeated pages across a series in up to three parallel passes. The first digests every
 * listed page and gathers equal digests into units; the second, for similar matching only, hashes
 * one page per unit and clusters units whose hashes are close; the last builds the reported pages
 * with thumbnails. Pages are passed between the steps as positions in one reference list, which
 * runs by chapter and then page. The digest pass must precede the hash pass, both to form the
 * units and to create the cache entries that difference hashes are added to.
 */
#include "optimize/dedup_scan.hpp"

#include <algorithm>
#include <bit>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <unordered_map>

#include "archive/archive.hpp"
#include "core/base64.hpp"
#include "core/parallel.hpp"
#include "core/sha256.hpp"
#include "library/chapters.hpp"
#include "optimize/dedup_hash_cache.hpp"
#include "optimize/dedup_image.hpp"
#include "platform/file_facts.hpp"

namespace pln {

void to_json(Json& j, const DuplicatePage& p) {
  j = Json{{"chapter_index", p.chapter_index},
           {"chapter_label", p.chapter_label},
           {"chapter_path", p.chapter_path},
           {"entry", p.entry},
           {"name", p.name},
           {"thumb", p.thumb},
           {"in_archive", p.in_archive},
           {"deletable", p.deletable}};
}

void to_json(Json& j, const DuplicateGroup& g) {
  j = Json{{"id", g.id}, {"kind", g.kind}, {"chapters", g.chapters}, {"pages", g.pages}};
}

void to_json(Json& j, const DuplicateScan& s) {
  j = Json{
      {"groups", s.groups}, {"scanned_pages", s.scanned_pages}, {"chapters", s.chapters}, {"cancelled", s.cancelled}};
}

unsigned dedup_pool_size(std::optional<std::uint64_t> requested, unsigned cpus) {
  // One processor is left free when there are several. With 8, the cap is 7: a request for 3 gives
  // 3, while 20, 0 or no request gives 7.
  const unsigned cap = cpus > 1 ? cpus - 1 : 1;
  if (requested && *requested != 0 && *requested < cap) return static_cast<unsigned>(*requested);
  return cap;
}

namespace {

struct PageRef {
  std::size_t chapter = 0;
  std::size_t page = 0;
};

// Everything one scan reads from: the chapters, their listed pages, and the references in page order.
struct ScanInput {
  std::vector<ChapterSource> chapters;
  // Parallel to chapters: entries[c] lists the pages of chapters[c], and a chapter without pages
  // keeps an empty list so the indexes stay aligned.
  std::vector<std::vector<PageEntry>> entries;
  std::vector<PageRef> refs;

  const ChapterSource& chapter(const PageRef& r) const { return chapters[r.chapter]; }
  const PageEntry& entry(const PageRef& r) const { return entries[r.chapter][r.page]; }
};

// Union-find over unit numbers; a root joins the other root as its child.
class Clusters {
 public:
  explicit Clusters(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  // The first loop finds the root; the second points every node on the way straight at it, which
  // keeps later lookups short.
  std::size_t find(std::size_t x) {
    std::size_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) x = std::exchange(parent_[x], root);
    return root;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a), b = find(b);
    if (a != b) parent_[a] = b;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Holds only references to its input, options and run, so all three must outlive it. The methods
// are const and run on several workers at once; the counters they share are atomic.
class Scan {
 public:
  Scan(const ScanInput& in, const DedupOptions& options, const DedupRun& run) : in_(in), options_(options), run_(run) {}

  bool stopped() const { return run_.stop && run_.stop->requested(); }

  // Each worker counts the item it takes and reports that count before reading anything.
  void report(std::atomic<std::uint64_t>& counter, std::uint64_t total, const char* label) const {
    // fetch_add returns the old value, so the first item reports 1. Workers report independently,
    // so a higher count may arrive before a lower one.
    const auto done = counter.fetch_add(1) + 1;
    run_.progress(done, total, label);
  }

  std::optional<std::string> read(const PageRef& r) const { return run_.read(in_.chapter(r), in_.entry(r)); }

  // Gives no digest for a stopped scan or an unreadable page alike; run tells them apart by
  // checking the stop flag after the pass.
  std::optional<std::string> page_digest(const PageRef& r, std::atomic<std::uint64_t>& counter) const {
    if (stopped()) return std::nullopt;
    report(counter, in_.refs.size(), "Reading pages");
    // The key is taken before the bytes are read. If the file changes in between, the digest is
    // filed under the old time and size, and a later lookup with the new ones misses.
    auto key = page_hash_key(in_.chapter(r), in_.entry(r));
    if (key)
      if (auto hit = cached_page_hashes(*key)) return hit->sha256;
    auto bytes = read(r);
    if (!bytes) return std::nullopt;
    std::string digest = sha256_hex(*bytes);
    if (key) store_page_digest(*key, digest);
    return digest;
  }

  std::optional<std::uint64_t> unit_hash(const std::vector<std::size_t>& unit, std::size_t total,
                                         std::atomic<std::uint64_t>& counter) const {
    if (stopped()) return std::nullopt;
    report(counter, total, "Comparing images");
    // The pages of a unit share a digest, so the first one's hash stands for all of them.
    const PageRef& first = in_.refs[unit.front()];
    auto key = page_hash_key(in_.chapter(first), in_.entry(first));
    // An entry without a difference hash is not enough here: the digest pass may have stored it
    // moments ago.
    if (key)
      if (auto hit = cached_page_hashes(*key); hit && hit->dhash) return hit->dhash;
    auto bytes = read(first);
    if (!bytes) return std::nullopt;
    auto hash = difference_hash(*bytes);
    if (hash && key) store_page_dhash(*key, *hash);
    return hash;
  }

  DuplicatePage duplicate_page(const PageRef& r) const {
    const ChapterSource& chapter = in_.chapter(r);
    const PageEntry& entry = in_.entry(r);
    DuplicatePage p;
    p.chapter_index = r.chapter;
    p.chapter_label = chapter.label;
    p.chapter_path = chapter.path.string();
    if (const auto* file = std::get_if<PageFile>(&entry)) {
      p.entry = file->path.string();
      p.deletable = true;
    } else if (const auto* zip = std::get_if<PageZipEntry>(&entry)) {
      p.entry = zip->name;
      p.in_archive = p.deletable = true;
    } else {
      // Pages of other archive kinds are reported without being marked deletable.
      p.entry = std::get<PageArchiveEntry>(entry).name;
      p.in_archive = true;
    }
    p.name = page_name(p.entry);
    // The page is read again because the hash passes do not keep its bytes. If that or the
    // thumbnail fails, the page stays in its group without a picture.
    if (auto bytes = read(r))
      if (auto webp = webp_thumbnail(*bytes)) p.thumb = data_url("image/webp", *webp);
    return p;
  }

  DuplicateScan run(unsigned threads) const {
    DuplicateScan out;
    // Counts the listed pages, including those that turn out unreadable, and is set early so that
    // a cancelled result carries it too.
    out.scanned_pages = in_.refs.size();
    out.chapters = in_.chapters.size();
    auto cancelled = [&] {
      out.cancelled = true;
      return out;
    };

    std::atomic<std::uint64_t> read_count{0};
    auto digests =
        map_parallel(in_.refs.size(), threads, [&](std::size_t i) { return page_digest(in_.refs[i], read_count); });
    // Workers that saw the stop returned nothing, so the digests may have gaps; grouping them
    // would pass off a partial scan as a full one.
    if (stopped()) return cancelled();

    // Units: the references sharing a digest, in page order.
    std::vector<std::vector<std::size_t>> units;
    std::unordered_map<std::string, std::size_t> unit_of;
    for (std::size_t i = 0; i < digests.size(); ++i) {
      if (!digests[i]) continue;
      // A new digest gets the current unit count as its number, which is the index of the slot
      // added just below.
      auto [it, fresh] = unit_of.try_emplace(*digests[i], units.size());
      if (fresh) units.emplace_back();
      units[it->second].push_back(i);
    }

    // Each group as its reference numbers and kind.
    std::vector<std::pair<std::vector<std::size_t>, const char*>> found;
    if (!options_.similar) {
      for (auto& u : units)
        if (u.size() >= 2) found.emplace_back(std::move(u), "exact");
    } else {
      std::atomic<std::uint64_t> compare_count{0};
      auto hashes = map_parallel(units.size(), threads,
                                 [&](std::size_t i) { return unit_hash(units[i], units.size(), compare_count); });
      if (stopped()) return cancelled();
      Clusters clusters(units.size());
      for (std::size_t i = 0; i < units.size(); ++i) {
        // A unit that did not decode joins no other, but can still form an exact group by itself.
        if (!hashes[i]) continue;
        // Closeness chains: with a threshold of 5, A and B 4 bits apart and B and C 4 apart form
        // one group even if A and C differ by 8. Every pair is tried, so 1,000 units take 499,500
        // comparisons.
        for (std::size_t j = i + 1; j < units.size(); ++j)
          if (hashes[j] && std::uint64_t(std::popcount(*hashes[i] ^ *hashes[j])) <= options_.threshold)
            clusters.join(i, j);
      }
      std::unordered_map<std::size_t, std::vector<std::size_t>> members;  // root -> units
      // Roots are kept in the order their first unit appears, because the map's own order is
      // unspecified.
      std::vector<std::size_t> roots;
      for (std::size_t i = 0; i < units.size(); ++i) {
        auto& m = members[clusters.find(i)];
        if (m.empty()) roots.push_back(clusters.find(i));
        m.push_back(i);
      }
      for (std::size_t root : roots) {
        const auto& m = members[root];
        std::vector<std::size_t> pages;
        for (std::size_t u : m) pages.insert(pages.end(), units[u].begin(), units[u].end());
        if (pages.size() < 2) continue;
        // Byte-identical copies inside a cluster of several units are reported as similar. A lone
        // unit with copies is reported only when exact matches were asked for.
        if (m.size() >= 2)
          found.emplace_back(std::move(pages), "similar");
        else if (options_.exact)
          found.emplace_back(std::move(pages), "exact");
      }
    }

    // References are numbered in page order, so sorting the numbers sorts by chapter, then page.
    std::vector<std::pair<std::size_t, std::size_t>> tiles;  // (group, reference)
    for (std::size_t g = 0; g < found.size(); ++g) {
      // Joined units can interleave: pages 0 and 5 of one unit and page 2 of another arrive as 0,
      // 5, 2 and become 0, 2, 5.
      std::ranges::sort(found[g].first);
      for (std::size_t ref : found[g].first) tiles.emplace_back(g, ref);
    }
    // The pages of all groups go through one parallel pass. No stop check follows, so a cancel
    // arriving now leaves the result complete.
    auto pages =
        map_parallel(tiles.size(), threads, [&](std::size_t i) { return duplicate_page(in_.refs[tiles[i].second]); });
    out.groups.resize(found.size());
    for (std::size_t g = 0; g < found.size(); ++g) out.groups[g].kind = found[g].second;
    for (std::size_t i = 0; i < tiles.size(); ++i) out.groups[tiles[i].first].pages.push_back(std::move(pages[i]));
    for (auto& g : out.groups) {
      std::set<std::uint64_t> chapters;
      for (const auto& p : g.pages) chapters.insert(p.chapter_index);
      g.chapters = chapters.size();
    }
    // Groups spanning more chapters come first, then larger ones; the stable sort leaves ties in
    // order of their first page.
    std::ranges::stable_sort(out.groups, [](const DuplicateGroup& a, const DuplicateGroup& b) {
      if (a.chapters != b.chapters) return a.chapters > b.chapters;
      return a.pages.size() > b.pages.size();
    });
    // Numbered after sorting, so an id equals the group's position in the list.
    for (std::size_t i = 0; i < out.groups.size(); ++i) out.groups[i].id = i;
    return out;
  }

 private:
  const ScanInput& in_;
  const DedupOptions& options_;
  const DedupRun& run_;
};

}  // namespace

Result<DuplicateScan> scan_duplicates(ArchiveCache& archives, const std::string& path, const DedupOptions& options,
                                      const DedupRun& run) {
  if (!names_folder(path)) return fail("Not a folder: " + path);
  if (!options.exact && !options.similar) return fail("Choose exact matches, similar images, or both.");
  ScanInput in;
  in.chapters = analyze_series(path, false);
  for (std::size_t c = 0; c < in.chapters.size(); ++c) {
    in.entries.push_back(list_page_entries(archives, in.chapters[c]));
    for (std::size_t p = 0; p < in.entries.back().size(); ++p) in.refs.push_back({c, p});
  }
  if (in.refs.empty()) return fail("No image pages found in this series.");
  // A copy, so the default reader can be filled in without changing the caller's run.
  DedupRun with_reader = run;
  if (!with_reader.read)
    with_reader.read = [&archives](const ChapterSource& chapter, const PageEntry& entry) -> std::optional<std::string> {
      auto page = read_page(archives, chapter, entry);
      if (!page) return std::nullopt;
      return std::move(page->bytes);
    };
  try {
    return Scan(in, options, with_reader).run(std::max(1u, options.threads));
  } catch (const std::exception& e) {
    return fail(e.what());  // the pool could not be built, or a worker failed
  }
}

}  // namespace pln
