#include "page_edit/store.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/json_parse.hpp"
#include "core/utf8.hpp"
#include "library/library_guard.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_facts.hpp"
#include "platform/file_lock.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"
#include "platform/rename_noreplace.hpp"
#include "platform/replace_read.hpp"
#include "platform/temp_file.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/trash.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kKeptRecords = 5;
constexpr std::uint64_t kManifestCap = 64ull << 20;
constexpr std::string_view kManifestName = "manifest.json";

// A record id or store entry name: decimal digits only (one leading "+" accepted, as in the epoch).
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool is_undo_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- manifest JSON ----

bool is_u64(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

template <std::size_t N>
std::optional<std::vector<std::array<std::uint64_t, N>>> read_rows(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::array<std::uint64_t, N>> rows;
  for (const auto& row : v) {
    if (!row.is_array() || row.size() != N) return std::nullopt;
    std::array<std::uint64_t, N> r{};
    for (std::size_t i = 0; i < N; ++i) {
      if (!is_u64(row[i])) return std::nullopt;
      r[i] = row[i].get<std::uint64_t>();
    }
    rows.push_back(r);
  }
  return rows;
}

// Fields by key (objects) or by position (arrays); `seen` tells whether a field was given.
struct Fields {
  const Json& v;
  const Json* at(std::size_t pos, const char* key) const {
    if (v.is_array()) return pos < v.size() ? &v[pos] : nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
};

// A file's version as [device, inode, size, modification time in ns].
Json version_json(const FileStamp& s) { return Json::array({s.device, s.inode, s.size, s.mtime_ns}); }
std::optional<FileStamp> read_version(const Json& v) {
  if (!v.is_array() || v.size() != 4 || !is_u64(v[0]) || !is_u64(v[1]) || !is_u64(v[2]) || !v[3].is_number_integer())
    return std::nullopt;
  FileStamp s;
  s.device = v[0].get<std::uint64_t>();
  s.inode = v[1].get<std::uint64_t>();
  s.size = v[2].get<std::uint64_t>();
  s.mtime_ns = v[3].get<std::int64_t>();
  return s;
}

std::optional<BackupEntry> read_entry(const Json& v) {
  if (!(v.is_object() || (v.is_array() && v.size() >= 3 && v.size() <= 5))) return std::nullopt;
  Fields f{v};
  BackupEntry e;
  const Json* original = f.at(0, "original");
  const Json* zip = f.at(1, "zip");
  const Json* backup = f.at(v.is_array() ? 4 : 99, "backup");
  if (v.is_array() && v.size() < 5) return std::nullopt;
  if (!original || !original->is_string() || !zip || !zip->is_boolean() || !backup || !backup->is_string())
    return std::nullopt;
  e.original = original->get<std::string>();
  e.zip = zip->get<bool>();
  e.backup = backup->get<std::string>();
  if (const Json* r = f.at(2, "replaced_by")) {
    if (r->is_string())
      e.replaced_by = r->get<std::string>();
    else if (!r->is_null())
      return std::nullopt;
  }
  if (const Json* c = f.at(3, "created")) {
    if (!c->is_boolean()) return std::nullopt;
    e.created = c->get<bool>();
  }
  if (v.is_object()) {
    for (auto [key, out] : {std::pair{"read", &e.read}, std::pair{"placed", &e.placed}}) {
      const auto it = v.find(key);
      if (it == v.end()) continue;
      auto stamp = read_version(*it);
      if (!stamp) return std::nullopt;
      *out = *stamp;
    }
  }
  return e;
}

std::optional<std::vector<BackupEntry>> read_entries(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<BackupEntry> out;
  for (const auto& e : v) {
    auto entry = read_entry(e);
    if (!entry) return std::nullopt;
    out.push_back(std::move(*entry));
  }
  return out;
}

std::optional<Manifest> read_manifest_value(const Json& v) {
  if (v.is_array() && (v.size() < 6 || v.size() > 11)) return std::nullopt;
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  Fields f{v};
  Manifest m;
  auto text = [&](std::size_t pos, const char* key, std::string& out) {
    const Json* x = f.at(pos, key);
    if (!x) return true;
    if (!x->is_string()) return false;
    out = x->get<std::string>();
    return true;
  };
  auto number = [&](std::size_t pos, const char* key, std::uint64_t& out) {
    const Json* x = f.at(pos, key);
    if (!x) return true;
    if (!is_u64(*x)) return false;
    out = x->get<std::uint64_t>();
    return true;
  };
  if (!text(0, "title", m.title) || !text(1, "series_path", m.series_path) || !number(2, "created", m.created) ||
      !number(3, "kept", m.kept) || !number(4, "deleted", m.deleted))
    return std::nullopt;
  const Json* entries = f.at(5, "entries");
  if (!entries) return std::nullopt;
  auto list = read_entries(*entries);
  if (!list) return std::nullopt;
  m.entries = std::move(*list);
  if (const Json* x = f.at(6, "unremap")) {
    auto rows = read_rows<4>(*x);
    if (!rows) return std::nullopt;
    m.unremap = std::move(*rows);
  }
  if (const Json* x = f.at(7, "unchapter_map")) {
    auto rows = read_rows<2>(*x);
    if (!rows) return std::nullopt;
    m.unchapter_map = std::move(*rows);
  }
  if (const Json* x = f.at(8, "state")) {
    if (!x->is_string()) return std::nullopt;
    m.state = x->get<std::string>();
  }
  auto texts = [](const Json& x, std::vector<std::string>& out) {
    if (!x.is_array()) return false;
    for (const auto& t : x) {
      if (!t.is_string()) return false;
      out.push_back(t.get<std::string>());
    }
    return true;
  };
  if (const Json* x = f.at(9, "temps"); x && !texts(*x, m.temps)) return std::nullopt;
  if (const Json* x = f.at(10, "written")) {
    m.written.emplace();
    if (!texts(*x, *m.written)) return std::nullopt;
  }
  return m;
}

// ---- store folder ----

struct RecordName {
  std::uint64_t id;
  fs::path path;
};

// The store's record folders (names that read as numbers), in listing order.
std::vector<RecordName> list_records(const fs::path& store) {
  std::vector<RecordName> out;
  std::error_code ec;
  fs::directory_iterator it(store, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    if (auto n = read_number(name)) out.push_back({*n, it->path()});
  }
  return out;
}

void prune(const PageEditStore& edits, const fs::path& store) {
  std::vector<RecordName> finished;
  for (auto& r : list_records(store)) {
    auto m = read_manifest(r.path);
    if (m && m->state) continue;  // work in flight is never pruned
    finished.push_back(std::move(r));
  }
  std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (std::size_t i = 0; i + kKeptRecords < finished.size(); ++i) remove_record(edits, finished[i].path);
}

Status hold_writer_lock(const PageEditStore& edits, const fs::path& record) {
  auto lock = FileLock::take_existing(record);
  if (!lock) return fail(os_error_text(EAGAIN));
  edits.hold_writer(record, std::move(*lock));
  return {};
}

std::string refusal(const fs::path& path) {
  return fmt::format("Refusing to edit pages outside your library: {}", path_text(path));
}

// A file, or a folder with what is in it, of the series folder held open; a missing one is no failure.
Status remove_any(const HeldFolder& folder, const fs::path& p) {
  auto entry = folder.entry(p);
  if (!entry) return entry.error() == os_error_text(ENOENT) ? Status{} : fail(entry.error());
  auto facts = entry->facts();
  if (!facts) return {};
  if (facts->type != FileType::Directory) return remove_held_file(*entry);
  if (auto ec = remove_held_tree(*entry)) return fail(os_error_text(ec));
  (void)sync_held_folder(*entry);
  return {};
}

// One temporary of a prepared change: through `folder` when given.
Status remove_temp(const fs::path& temp, const HeldFolder* folder) {
  if (folder) return remove_any(*folder, temp);
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(temp, ec)) ? remove_tree(temp) : remove_file_synced(temp);
}

// The temporary files an edit listed, newest first; only those inside its series folder. Folders go
// only when empty.
void remove_temps(const Manifest& m, const HeldFolder& folder) {
  for (auto t = m.temps.rbegin(); t != m.temps.rend(); ++t) {
    auto entry = folder.entry(*t);
    if (!entry) continue;
    auto facts = entry->facts();
    if (!facts) continue;
    if (facts->type == FileType::Directory)
      remove_held_if_empty_folder(*entry);
    else
      (void)remove_held_file(*entry);
  }
}

// ---- undo ----

// How an archive's backup goes back: not at all (the name holds the version the edit read, or, while a
// commit is rolled back, another program's), over the version named, or where nothing is.
enum class PutBack { Skip, Over, Fresh };

struct RestoreCheck {
  std::vector<fs::path> images;  // folder entries: the backed-up images
  PutBack put = PutBack::Fresh;  // archive entries
  FileStamp over;
};

// Whether the entry and the file `b` hold the same bytes.
bool same_bytes(const HeldEntry& a, const fs::path& b) {
  auto x = open_held_regular_file(a);
  auto y = ReadableFile::open(b);
  if (!x || !y) return false;
  const auto size = descriptor_size(x->get());
  if (!size || *size != y->size()) return false;
  constexpr std::uint64_t kBlock = 1 << 20;
  std::string bx, by;
  for (std::uint64_t at = 0; at < *size; at += kBlock) {
    const auto n = std::size_t(std::min(kBlock, *size - at));
    if (!read_exact_at(x->get(), at, n, bx) || !read_exact_at(y->descriptor(), at, n, by) || bx != by) return false;
  }
  return true;
}

// Every backup is present and readable, and every archive still the version the edit put in place,
// before anything changes.
Result<std::vector<RestoreCheck>> check_backups(const Manifest& m, const fs::path& record, const HeldFolder& folder) {
  const bool rolling_back = m.state && *m.state == kStateCommitting;
  std::vector<RestoreCheck> out(m.entries.size());
  for (std::size_t i = 0; i < m.entries.size(); ++i) {
    const auto& e = m.entries[i];
    if (e.created) continue;
    fs::path backup = e.backup;
    if (!resolved_inside(backup, record)) return fail(std::string(kGone));
    auto missing = [&] { return fail(fmt::format("{}: the backup of {} is missing.", kGone, e.original)); };
    if (e.zip) {
      if (!ReadableFile::open(backup)) return missing();
      const auto original = folder.entry(e.original);
      const auto facts = original ? original->facts() : std::nullopt;
      if (!facts) continue;
      const FileStamp now = file_stamp(*facts);
      RestoreCheck& c = out[i];
      c.put = PutBack::Over;
      c.over = now;
      if (e.read && same_version(now, *e.read))
        c.put = PutBack::Skip;
      else if ((e.read || e.placed) && !(e.placed && same_version(now, *e.placed))) {
        // Put back already by an undo that a kill or a failure cut short, or, while a commit is rolled
        // back, another program's version; else the user's since the edit, which an undo must not take.
        if (!rolling_back && !same_bytes(*original, backup))
          return fail(fmt::format("{}: {}.", kGone, changed_meanwhile(e.original)));
        c.put = PutBack::Skip;
      }
    } else {
      if (!names_folder(backup.string())) return missing();
      out[i].images = list_image_files(backup);
      for (const auto& img : out[i].images)
        if (!ReadableFile::open(img)) return missing();
    }
  }
  return out;
}

// `roots` is null while recovering at start-up, before any library root is known.
Status check_paths(const Manifest& m, const std::vector<fs::path>* roots) {
  const bool need_roots = roots != nullptr;
  for (const auto& e : m.entries) {
    std::vector<fs::path> paths{fs::path(e.original)};
    if (e.replaced_by) paths.emplace_back(*e.replaced_by);
    for (const auto& p : paths) {
      bool ok = !p.empty() && p.is_absolute();
      if (ok && need_roots) ok = resolves_inside_library(*roots, p);
      if (ok && !m.series_path.empty()) ok = resolved_within(p, m.series_path);
      if (ok && !need_roots && m.series_path.empty()) ok = false;
      if (!ok) return fail(refusal(p));
    }
  }
  return {};
}

// A unique temporary name beside `target` that no image listing picks up.
fs::path undo_temp(const fs::path& target, std::string_view id) {
  return target.parent_path() / fmt::format(".{}.pagelin-undo-{}.tmp", target.filename().native(), id);
}

// The backup copied beside the target (an entry of the series folder held open, its folders made when
// missing), then moved over the version `over` when one is given, else only where nothing is.
Status put_back(const HeldFolder& folder, const fs::path& backup, const fs::path& target, std::string_view id,
                const std::optional<FileStamp>& over) {
  const HeldEntry to = TRY(folder.entry(target, true));
  const HeldEntry tmp = TRY(folder.entry(undo_temp(target, id)));
  TRY(remove_held_file(tmp));
  if (auto copied = copy_to_held(backup, tmp); !copied) {
    (void)remove_held_file(tmp);
    return copied;
  }
  if (auto moved = over ? replace_read_at(tmp.folder_descriptor(), tmp.name(), to.folder_descriptor(), to.path(), *over)
                        : move_held(tmp, to, false);
      !moved) {
    (void)remove_held_file(tmp);
    return moved;
  }
  return {};
}

// What an undo takes out of a chapter folder besides putting its backups back: the pages the edit wrote;
// anything that arrived since stays. A record of an older version does not name them: what is not among
// the backups goes to the Trash, never deleted.
Status remove_written_pages(const Manifest& m, const HeldFolder& series, const fs::path& folder,
                            const std::set<std::string>& restored) {
  std::set<std::string> written;
  if (m.written)
    for (const auto& w : *m.written) written.insert(w);
  for (const auto& now : TRY(list_image_files(series, folder))) {
    if (restored.contains(now.filename().native())) continue;
    if (m.written && !written.contains(path_text(now))) continue;
    const HeldEntry held = TRY(series.entry(now));
    TRY(m.written ? remove_held_file(held) : move_to_trash(held));
  }
  return {};
}

// Backups go back first, each through a temporary file renamed into place; only then are the files the
// edit made removed. Running it again after a kill repeats it harmlessly.
Status restore_record(const Manifest& m, const HeldFolder& folder, std::string_view id,
                      const std::vector<RestoreCheck>& checked) {
  for (std::size_t i = 0; i < m.entries.size(); ++i) {
    const auto& e = m.entries[i];
    if (e.created) continue;
    fs::path original = e.original;
    if (e.zip) {
      const RestoreCheck& c = checked[i];
      if (c.put == PutBack::Skip) {
        // What a cut-short undo took out, if anything.
        if (auto tmp = folder.entry(undo_temp(original, id))) TRY(remove_held_file(*tmp));
        continue;
      }
      TRY(put_back(folder, e.backup, original, id, c.put == PutBack::Over ? std::optional(c.over) : std::nullopt));
    } else {
      if (!same_path(original, folder.path())) {  // a chapter folder, made again when the edit emptied it
        const HeldEntry chapter = TRY(folder.entry(original, true));
        if (!chapter.facts()) TRY(make_held_folder(chapter));
      }
      std::set<std::string> restored;
      for (const auto& img : checked[i].images) {
        TRY(put_back(folder, img, original / img.filename(), id, held_file_stamp(folder, original / img.filename())));
        restored.insert(img.filename().native());
      }
      TRY(remove_written_pages(m, folder, original, restored));
    }
  }
  for (const auto& e : m.entries) {
    if (e.created || !e.replaced_by || same_path(*e.replaced_by, e.original)) continue;
    TRY(remove_any(folder, *e.replaced_by));
  }
  for (const auto& e : m.entries)
    if (e.created) TRY(remove_any(folder, e.original));
  return {};
}

// The folder an undo writes in: the record's series folder, held open; `roots` null while recovering.
Result<HeldFolder> hold_record_folder(const Manifest& m, const std::vector<fs::path>* roots) {
  fs::path series = m.series_path;
  // A record of an older version names no series: the folder of its first file holds them all.
  if (series.empty() && !m.entries.empty()) series = fs::path(m.entries.front().original).parent_path();
  if (roots) return hold_edit_folder(series, *roots);
  auto held = HeldFolder::open_resolved(series);
  if (!held) return fail(refusal(series));
  return held;
}

Result<PageEditUndoResult> undo_locked(PageEditStore& edits, std::string_view id, const std::vector<fs::path>* roots) {
  fs::path record = TRY(page_edit_dir(edits, id));
  auto m = read_manifest(record);
  if (!m || (m->state && *m->state == kStatePrepared)) return fail(std::string(kGone));
  TRY(check_paths(*m, roots));
  const HeldFolder folder = TRY(hold_record_folder(*m, roots));
  for (const auto& e : m->entries)
    if (!folder.holds(e.original) || (e.replaced_by && !folder.holds(*e.replaced_by))) return fail(refusal(e.original));
  auto checked = TRY(check_backups(*m, record, folder));
  if (!m->state) {
    Manifest undoing = *m;
    undoing.state = std::string(kStateUndoing);
    TRY(write_manifest(edits, record, undoing));
  }
  TRY(restore_record(*m, folder, id, checked));
  remove_temps(*m, folder);
  // The new epoch is on disk before the record goes, so a kill in between still ends with new addresses.
  TRY(bump_page_edit_epoch(edits));
  remove_record(edits, record);
  return PageEditUndoResult{m->series_path, m->unremap, m->unchapter_map};
}

// What a kill left: a prepared edit loses its temporary files and its record; a commit or an undo in
// progress is undone to the end; a record folder without a manifest was never finished. Any of them
// may have changed library files that pages were read from, so the epoch moves on.
void recover(PageEditStore& edits, const fs::path& store) {
  // One start recovers at a time (the store folder's own lock); another start's recovery is not raced.
  auto recovering = FileLock::take_existing(store);
  if (!recovering) return;
  sweep_temps(store);
  bool unfinished = false;
  for (const auto& r : list_records(store)) {
    if (file_lock_held(r.path)) continue;  // its writer is still at work
    std::error_code ec;
    if (!fs::exists(r.path / kManifestName, ec) && !ec) {
      (void)remove_tree(r.path);
      unfinished = true;
      continue;
    }
    sweep_temps(r.path);
    auto m = read_manifest(r.path);
    if (!m || !m->state) continue;
    unfinished = true;
    if (*m->state == kStatePrepared) {
      if (auto folder = hold_record_folder(*m, nullptr)) remove_temps(*m, *folder);
      remove_record(edits, r.path);
    } else {
      // Rolls a commit back, or finishes an undo; a record that cannot be restored stays for the user.
      (void)undo_locked(edits, r.path.filename().native(), nullptr);
    }
  }
  if (unfinished) (void)bump_page_edit_epoch(edits);
}

std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto facts = file_facts(it->path(), false);
    if (!facts) continue;
    total += facts->type == FileType::Directory ? folder_size(it->path()) : facts->size;
  }
  return total;
}

}  // namespace

std::string serialize_manifest(const Manifest& m) {
  Json entries = Json::array();
  for (const auto& e : m.entries) {
    Json entry{{"original", e.original},
               {"zip", e.zip},
               {"replaced_by", e.replaced_by ? Json(*e.replaced_by) : Json(nullptr)},
               {"created", e.created},
               {"backup", e.backup}};
    if (e.read) entry["read"] = version_json(*e.read);
    if (e.placed) entry["placed"] = version_json(*e.placed);
    entries.push_back(std::move(entry));
  }
  Json j{{"title", m.title},     {"series_path", m.series_path},
         {"created", m.created}, {"kept", m.kept},
         {"deleted", m.deleted}, {"entries", std::move(entries)},
         {"unremap", m.unremap}, {"unchapter_map", m.unchapter_map}};
  if (m.state) {
    j["state"] = *m.state;
    j["temps"] = m.temps;
  }
  if (m.written) j["written"] = *m.written;
  // Paths are bytes on Linux: anything that is not UTF-8 is written with U+FFFD.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Manifest> parse_manifest(std::string_view bytes) {
  auto parsed = parse_json_unique_keys(bytes);
  if (parsed.fault != JsonFault::None) return std::nullopt;
  const Json& v = parsed.value;
  if (auto m = read_manifest_value(v)) return m;
  if (auto entries = read_entries(v)) {
    Manifest m;
    m.entries = std::move(*entries);
    return m;
  }
  return std::nullopt;
}

std::optional<Manifest> read_manifest(const fs::path& record) {
  auto bytes = read_regular_file(record / kManifestName, kManifestCap);
  if (!bytes) return std::nullopt;
  return parse_manifest(*bytes);
}

std::uint64_t parse_epoch_text(std::string_view v) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  if (v.starts_with('+')) v.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() && end == v.data() + v.size() && !v.empty() ? n : 0;
}

void PageEditStore::open_store(const fs::path& folder) {
  std::lock_guard l(mutex_);
  if (store_) return;
  store_ = folder / "page-edits";
  auto text = read_regular_file(*store_ / "epoch", 64);
  set(text ? parse_epoch_text(*text) : 0);
}

std::optional<fs::path> PageEditStore::store() const {
  std::lock_guard l(mutex_);
  return store_;
}

void PageEditStore::hold_writer(const fs::path& record, FileLock lock) const {
  std::lock_guard l(writers_mutex_);
  writers_.insert_or_assign(record, std::move(lock));
}

void PageEditStore::release_writer(const fs::path& record) const {
  std::lock_guard l(writers_mutex_);
  writers_.erase(record);
}

void manage_page_edit_store(App& app) {
  auto& epoch = app.manage<PageEditEpoch>("PageEditEpoch").unlocked();
  app.manage<PageEditStore>("PageEditStore", epoch, temp_ledger(app));
}

PageEditStore& page_edit_store(App& app) { return app.state<PageEditStore>().unlocked(); }

Status write_manifest(const PageEditStore& edits, const fs::path& record, const Manifest& m) {
  // Its temporary is not recorded in the ledger: opening the store sweeps every record's folder. The
  // rename into place syncs the record's folder.
  TRY(write_bytes_beside(TempLedger{}, record / kManifestName, serialize_manifest(m), WriteMode::Durable));
  if (!m.state) edits.release_writer(record);  // a finished record has no writer any more
  return {};
}

void open_page_edit_store(PageEditStore& edits, const fs::path& data_folder) {
  edits.open_store(data_folder);
  auto store = edits.store();
  if (!store) return;
  std::lock_guard l(edits.records_lock());
  recover(edits, *store);
}

Result<fs::path> page_edit_store_dir(const PageEditStore& edits) {
  auto store = edits.store();
  if (!store) return fail(std::string(kNotReady));
  return *store;
}

Result<fs::path> page_edit_dir(const PageEditStore& edits, std::string_view undo_id) {
  if (!is_undo_id(undo_id)) return fail("Nothing to undo");
  return TRY(page_edit_store_dir(edits)) / std::string(undo_id);
}

Status bump_page_edit_epoch(PageEditStore& edits) {
  std::uint64_t next = std::max(system_clock().unix_ms().value_or(0), edits.value() + 1);
  edits.set(next);
  auto store = edits.store();
  if (!store) return {};
  std::error_code ec;
  fs::create_directories(*store, ec);
  if (ec) return fail(os_error_text(ec));
  return write_bytes_beside(TempLedger{}, *store / "epoch", std::to_string(next), WriteMode::Durable);
}

void remove_record(const PageEditStore& edits, const fs::path& record) {
  (void)remove_file_synced(record / kManifestName);
  (void)remove_tree(record);
  edits.release_writer(record);
}

Result<Manifest> begin_commit(const PageEditStore& edits, const fs::path& record, const PlacedVersions& placed) {
  auto m = read_manifest(record);
  if (!m) return fail(std::string(kGone));
  m->state = std::string(kStateCommitting);
  for (auto& e : m->entries)
    if (const auto it = placed.find(e.original); it != placed.end()) e.placed = it->second;
  TRY(write_manifest(edits, record, *m));
  return std::move(*m);
}

void drop_prepared(const PageEditStore& edits, const std::vector<fs::path>& temps, const fs::path& record,
                   const HeldFolder* folder) {
  bool all = true;
  for (auto t = temps.rbegin(); t != temps.rend(); ++t) all = remove_temp(*t, folder).has_value() && all;
  if (all)
    remove_record(edits, record);
  else
    edits.release_writer(record);  // the next start finishes the drop
}

Result<Manifest> commit_prepared(const PageEditStore& edits, const Status& written, const std::vector<fs::path>& temps,
                                 const fs::path& record, const PlacedVersions& placed, const HeldFolder* folder) {
  auto committing = written ? begin_commit(edits, record, placed) : fail(written.error());
  if (!committing) drop_prepared(edits, temps, record, folder);
  return committing;
}

Status finish_record(const PageEditStore& edits, const fs::path& record, Manifest m, PageRemap unremap,
                     ChapterMap unchapter_map) {
  m.state.reset();
  m.temps.clear();
  m.unremap = std::move(unremap);
  m.unchapter_map = std::move(unchapter_map);
  return write_manifest(edits, record, m);
}

void release_page_edit_writer(const PageEditStore& edits, const fs::path& record) { edits.release_writer(record); }

namespace {

// The touched file's copy in a record: an archive kept from the descriptor it was read through, a
// folder's images one by one.
Status back_up(const UnitFile& f, const fs::path& backup, const HeldFolder* folder) {
  if (f.archive) {
    if (f.descriptor >= 0) return keep_replaced_file_synced(f.descriptor, backup);
    if (!folder) return copy_file_synced(f.path, backup);
    const UniqueFd fd = TRY(open_held_regular_file(TRY(folder->entry(f.path))));
    const auto now = file_stamp(fd.get());
    if (f.read && (!now || !same_version(*now, *f.read))) return fail(changed_meanwhile(f.path));
    return keep_replaced_file_synced(fd.get(), backup);
  }
  TRY(make_folder_synced(backup));
  for (const auto& img : folder ? TRY(list_image_files(*folder, f.path)) : list_image_files(f.path)) {
    if (!folder) {
      TRY(copy_file_synced(img, backup / img.filename()));
      continue;
    }
    const UniqueFd fd = TRY(open_held_regular_file(TRY(folder->entry(img))));
    TRY(copy_file_synced(open_file_path(fd.get()), backup / img.filename()));
  }
  return sync_folder(backup);
}

}  // namespace

Result<std::string> record_page_edit(const PageEditStore& edits, const std::vector<UnitFile>& files,
                                     const std::vector<fs::path>& touched, const std::vector<UnitFile>& created,
                                     Manifest manifest, const PlacedVersions& placed, const HeldFolder* folder) {
  std::lock_guard l(edits.records_lock());
  fs::path store = TRY(page_edit_store_dir(edits));
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec) return fail(os_error_text(ec));

  std::uint64_t n = system_clock().unix_ms().value_or(0);
  for (const auto& r : list_records(store)) n = std::max(n, r.id + 1);
  fs::path record;
  for (;; ++n) {
    record = store / std::to_string(n);
    auto made = make_folder_synced(record);
    if (made) break;
    if (!fs::exists(record, ec)) return fail(made.error());
  }
  if (auto held = hold_writer_lock(edits, record); !held) {
    remove_record(edits, record);
    return fail(held.error());
  }
  auto fill = [&]() -> Status {
    for (std::size_t k = 0; k < files.size(); ++k) {
      const UnitFile& f = files[k];
      bool is_touched =
          std::any_of(touched.begin(), touched.end(), [&](const fs::path& t) { return same_path(t, f.path); });
      if (!is_touched) continue;
      fs::path backup = record / std::to_string(k);
      if (auto kept = back_up(f, backup, folder); !kept) return fail("Backup failed: " + kept.error());
      BackupEntry e{path_text(f.path), f.archive, std::nullopt, false, path_text(backup), f.read, std::nullopt};
      if (const auto it = placed.find(e.original); it != placed.end()) e.placed = it->second;
      if (f.archive && !is_zip_name(f.path)) e.replaced_by = path_text(fs::path(f.path).replace_extension("cbz"));
      manifest.entries.push_back(std::move(e));
    }
    for (const auto& c : created)
      manifest.entries.push_back({path_text(c.path), c.archive, std::nullopt, true, "", std::nullopt, std::nullopt});
    return write_manifest(edits, record, manifest);
  };
  if (auto done = fill(); !done) {
    remove_record(edits, record);
    return fail(done.error());
  }
  prune(edits, store);
  return std::to_string(n);
}

Result<PageEditUndoResult> undo_page_edit(PageEditStore& edits, std::string_view undo_id,
                                          const std::vector<fs::path>& roots) {
  std::lock_guard l(edits.records_lock());
  return undo_locked(edits, undo_id, &roots);
}

Status discard_page_edit(const PageEditStore& edits, std::string_view undo_id) {
  std::lock_guard l(edits.records_lock());
  fs::path record = TRY(page_edit_dir(edits, undo_id));
  auto facts = file_facts(record, false);
  if (!facts) return fail(os_error_text(ENOENT));
  if (facts->type != FileType::Directory) return fail(os_error_text(ENOTDIR));
  (void)remove_file_synced(record / kManifestName);
  return remove_tree(record);
}

Result<std::vector<PageEditRecord>> page_edit_history(const PageEditStore& edits) {
  std::lock_guard l(edits.records_lock());
  fs::path store = TRY(page_edit_store_dir(edits));
  std::vector<PageEditRecord> rows;
  for (const auto& r : list_records(store)) {
    auto m = read_manifest(r.path);
    // An undo that stopped half-way (another program's file in the way) stays listed: the next try goes on
    // from what is back already, or says what is in the way.
    if (!m || (m->state && *m->state != kStateUndoing)) continue;
    PageEditRecord row;
    row.id = r.path.filename().native();
    row.title = m->title;
    row.series_path = m->series_path;
    row.created = m->created ? m->created : r.id;
    row.kept = m->kept;
    row.deleted = m->deleted;
    row.files = m->entries.size();
    row.bytes = folder_size(r.path);
    for (const auto& e : m->entries) {
      fs::path parent = fs::path(e.original).parent_path();
      std::error_code ec;
      if (parent.empty() || !fs::is_directory(parent, ec)) {
        row.available = false;
        break;
      }
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.created > b.created; });
  return rows;
}

Status check_edit_path(const fs::path& path, const std::string& series_path, const std::vector<fs::path>& roots) {
  if (!resolves_inside_library(roots, path) || (!series_path.empty() && !resolved_within(path, series_path)))
    return fail(refusal(path));
  return {};
}

Result<HeldFolder> hold_edit_folder(const fs::path& series, const std::vector<fs::path>& roots) {
  auto held = hold_guarded_folder(series.native(), roots);
  if (!held) return fail(refusal(series));
  return std::move(*held);
}

Status check_written_path(const fs::path& path, const std::string& series_path, const std::vector<fs::path>& roots) {
  if (!is_valid_utf8(path.native()))
    return fail(fmt::format("Pagelin can't edit “{}”: its name isn't valid text.", path_text(path)));
  return check_edit_path(path, series_path, roots);
}

}  // namespace pln
