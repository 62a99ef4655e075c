#include "organize/flow_file_ops.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "core/path_within.hpp"
#include "core/unicode_space.hpp"
#include "library/library_guard.hpp"
#include "platform/file_facts.hpp"
#include "platform/file_lock.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/processes.hpp"
#include "platform/read_file.hpp"
#include "platform/temp_file.hpp"
#include "platform/tree_copy.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMissing = "La carpeta no existe.";
constexpr const char* kBadName = "Nombre de carpeta inválido.";
constexpr const char* kNoParent = "La carpeta no tiene carpeta padre.";
constexpr const char* kNameTaken = "Ya existe una carpeta con ese nombre.";
constexpr const char* kBadSource = "Ruta de origen inválida.";
constexpr const char* kBadDestination = "Ruta de destino inválida.";
constexpr const char* kDestinationTaken = "El destino ya contiene una carpeta con ese nombre.";
constexpr const char* kDestinationInside = "El destino está dentro de la carpeta de origen.";
constexpr const char* kOutsideLibrary = "La carpeta está fuera de tu biblioteca.";
constexpr const char* kNoSeries = "La carpeta de la serie no existe.";

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Exists when its metadata can be read, links followed.
bool exists(const std::string& path) { return !path.empty() && !has_nul(path) && file_facts(path, true); }
// Anything of that name, a dangling link included.
bool taken(const fs::path& path) { return file_facts(path, false).has_value(); }

// The path without "." components and trailing separators: "/a/b/" and "/a/./b" name "/a/b".
fs::path tidy(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The entry `path` names, held open in its folder with the facts it had when it was checked. The folder
// is resolved once and checked to lie in the library as resolved; it is then opened from "/" without
// following links, so whatever is done through it happens there.
struct Held {
  HeldEntry entry;
  FileFacts facts;
};

Result<Held> hold(const std::vector<fs::path>& roots, const fs::path& path) {
  std::error_code ec;
  const fs::path folder = fs::canonical(path.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  if (!std::ranges::any_of(roots, [&](const fs::path& root) { return path_below(folder, root).has_value(); }))
    return fail(kOutsideLibrary);
  auto entry = HeldEntry::open(folder / path.filename());
  if (!entry) return fail(entry.error());
  auto facts = entry->facts();
  if (!facts) return fail(kMissing);
  return Held{std::move(*entry), *facts};
}

std::string error_text(const std::error_code& ec) {
  return ec.value() == EEXIST || ec.value() == ENOTEMPTY ? kDestinationTaken : os_error_text(ec);
}

// A hidden name beside `name` for work in progress, shared with no other writer.
std::string hidden_name(const std::string& name, const char* what) {
  static std::atomic<unsigned> serial = 0;
  return fmt::format(".{}.pagelin-{}-{}-{}", name, what, current_pid(), serial++);
}

constexpr const char* kCopyTag = "copy";
constexpr const char* kMovedTag = "moved";

// A hidden entry about to be made beside `beside`, recorded in the place's pending folder until the work
// is over: a record whose lock nobody holds was left by a kill. Nothing is recorded without a folder.
class PendingWork {
 public:
  static Result<PendingWork> begin(const FlowPlace& place, const HeldEntry& beside, const std::string& hidden) {
    PendingWork w;
    if (place.pending.empty()) return w;
    std::error_code ec;
    fs::create_directories(place.pending, ec);
    if (ec) return fail(os_error_text(ec));
    static std::atomic<unsigned> serial = 0;
    const std::string id = fmt::format("{}-{}", current_pid(), serial++);
    w.lock_ = FileLock::take(place.pending / (id + ".lock"));
    if (!w.lock_) return fail(os_error_text(EAGAIN));
    w.record_ = place.pending / (id + ".work");
    w.lock_file_ = place.pending / (id + ".lock");
    TRY(write_bytes_beside(place.temps, w.record_, beside.path().parent_path().string() + "\n" + hidden,
                           WriteMode::Durable));
    return w;
  }
  PendingWork(PendingWork&& o) noexcept
      : record_(std::exchange(o.record_, {})), lock_file_(std::exchange(o.lock_file_, {})), lock_(std::move(o.lock_)) {}
  PendingWork& operator=(PendingWork&&) = delete;
  ~PendingWork() {
    std::error_code ec;
    if (!record_.empty()) fs::remove(record_, ec);
    if (!lock_file_.empty()) fs::remove(lock_file_, ec);
  }

 private:
  PendingWork() = default;
  fs::path record_, lock_file_;
  std::optional<FileLock> lock_;
};

// The checks shared by move and copy: the source exists inside the library and has a name of its own;
// the destination is an absolute folder inside the library and outside the source, created when missing.
struct Prepared {
  fs::path source, target;
  Held source_held;
  HeldEntry target_entry;  // does not exist yet
};

Result<Prepared> prepare_move(const FlowPlace& place, const std::string& path, const std::string& dest_dir) {
  if (!exists(path)) return fail(kMissing);
  fs::path raw(path);
  if (!raw.has_filename()) raw = raw.parent_path();  // "/a/b/" names b
  if (!raw.has_filename() || raw.filename() == "." || raw.filename() == "..") return fail(kBadSource);
  fs::path source = tidy(path);
  if (!inside_library(place.library_roots, source)) return fail(kOutsideLibrary);
  if (dest_dir.empty() || has_nul(dest_dir) || !fs::path(dest_dir).is_absolute()) return fail(kBadDestination);

  // A destination inside the source would have the copy descend into its own output.
  std::error_code ec;
  fs::path real_source = fs::canonical(source, ec);
  if (ec) return fail(os_error_text(ec));
  fs::path real_dest = fs::weakly_canonical(dest_dir, ec);
  if (ec) return fail(os_error_text(ec));
  if (path_below(real_dest, real_source)) return fail(kDestinationInside);
  // The destination lies in the library (a root itself may take it) before anything is made there.
  const fs::path target = tidy(dest_dir) / source.filename();
  if (!resolves_inside_library(place.library_roots, target)) return fail(kOutsideLibrary);

  fs::create_directories(dest_dir, ec);
  if (ec) return fail(os_error_text(ec));
  // Made: checked again as it is now, then held.
  const fs::path folder = fs::canonical(dest_dir, ec);
  if (ec) return fail(os_error_text(ec));
  if (!resolves_inside_library(place.library_roots, folder / source.filename())) return fail(kOutsideLibrary);
  Held source_held = TRY(hold(place.library_roots, source));
  auto target_entry = HeldEntry::open(folder / source.filename());
  if (!target_entry) return fail(target_entry.error());
  return Prepared{source, target, std::move(source_held), std::move(*target_entry)};
}

// Copies the held source under a hidden name beside the target, on disk before it is renamed into place,
// so the target is either missing or whole.
Status copy_into_place(const FlowPlace& place, const Prepared& p) {
  const HeldEntry& from = p.source_held.entry;
  const HeldEntry& to = p.target_entry;
  if (!still_the_same(from, p.source_held.facts)) return fail(kMissing);
  const std::string hidden = hidden_name(to.name(), kCopyTag);
  auto work = TRY(PendingWork::begin(place, to, hidden));
  TRY(copy_tree_at(from.folder_descriptor(), from.name(), to.folder_descriptor(), hidden, true, p.source));
  if (auto ec = rename_sibling_to(to, hidden)) {
    remove_tree_at(to.folder_descriptor(), hidden);
    return fail(error_text(ec));
  }
  if (auto ec = sync_held_folder(to)) return fail(os_error_text(ec));
  return {};
}

}  // namespace

Result<std::string> flow_rename_path(const FlowPlace& place, const std::string& path, const std::string& new_name) {
  if (!exists(path)) return fail(kMissing);
  std::string name(trim_unicode_space(new_name));
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return fail(kBadName);
  fs::path source = tidy(path);
  if (!source.has_filename() || source.parent_path().empty()) return fail(kNoParent);
  if (!inside_library(place.library_roots, source)) return fail(kOutsideLibrary);
  fs::path target = source.parent_path() / name;
  if (target == source) return path;
  if (taken(target)) return fail(kNameTaken);
  // Renamed within the folder that was checked; the name may have been taken since, and the rename
  // itself refuses to replace it.
  Held held = TRY(hold(place.library_roots, source));
  if (auto ec = rename_held_to(held.entry, name)) return fail(ec.value() == EEXIST ? kNameTaken : os_error_text(ec));
  return target.string();
}

Result<std::string> flow_move_path(const FlowPlace& place, const std::string& path, const std::string& dest_dir) {
  auto p = TRY(prepare_move(place, path, dest_dir));
  if (p.target == p.source) return path;
  if (p.target_entry.facts()) return fail(kDestinationTaken);
  auto ec = place.rename ? place.rename(p.source, p.target) : rename_held(p.source_held.entry, p.target_entry);
  if (!ec) return p.target.string();
  if (ec.value() == EEXIST || ec.value() == ENOTEMPTY) return fail(kDestinationTaken);
  // Only another file system calls for a copy: any other refusal of the rename would meet the same
  // refusal when the source is removed, after a full copy was made.
  if (ec.value() != EXDEV) return fail(os_error_text(ec));
  TRY(copy_into_place(place, p));
  // The source is set aside in one step in the folder that was checked, then removed there: a folder on
  // the way swapped for a link meanwhile is never followed, and a kill leaves only a hidden entry that the
  // next start removes.
  const HeldEntry& source = p.source_held.entry;
  if (!still_the_same(source, p.source_held.facts)) return fail(kMissing);
  const std::string aside = hidden_name(source.name(), kMovedTag);
  auto work = TRY(PendingWork::begin(place, source, aside));
  if (auto moved = rename_held_to(source, aside)) return fail(os_error_text(moved));
  if (auto removed = remove_tree_at(source.folder_descriptor(), aside)) return fail(os_error_text(removed));
  return p.target.string();
}

Result<std::string> flow_copy_path(const FlowPlace& place, const std::string& path, const std::string& dest_dir) {
  auto p = TRY(prepare_move(place, path, dest_dir));
  if (p.target_entry.facts()) return fail(kDestinationTaken);
  TRY(copy_into_place(place, p));
  return p.target.string();
}

void finish_flow_work(const fs::path& pending) {
  std::error_code ec;
  std::vector<fs::path> records;
  for (fs::directory_iterator it(pending, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".work") records.push_back(it->path());
  for (const auto& record : records) {
    fs::path lock = record;
    lock.replace_extension(".lock");
    if (file_lock_held(lock)) continue;  // its writer is still at work
    const auto text = read_regular_file(record, 64 * 1024);
    const auto cut = text ? text->rfind('\n') : std::string::npos;
    if (cut != std::string::npos) {
      const fs::path folder = text->substr(0, cut);
      const std::string name = text->substr(cut + 1);
      // Only a hidden entry of ours, by its name, ever goes.
      const bool ours = name.starts_with('.') && name.find('/') == std::string::npos &&
                        (name.find(fmt::format(".pagelin-{}-", kCopyTag)) != std::string::npos ||
                         name.find(fmt::format(".pagelin-{}-", kMovedTag)) != std::string::npos);
      if (ours && folder.is_absolute())
        if (auto held = HeldEntry::open(folder / name); held && held->facts()) remove_held_tree(*held);
    }
    fs::remove(record, ec);
    fs::remove(lock, ec);
  }
}

Status flow_write_metadata(const FlowPlace& place, const std::string& series_path, const std::string& json_text) {
  if (!names_folder(series_path)) return fail(kNoSeries);
  auto folder = guarded_folder(series_path, place.library_roots);
  if (!folder) return fail(kOutsideLibrary);
  // The folder checked is opened without following links and written through: a swap for a link since the
  // check fails the open, and one after it is never followed.
  auto file = HeldEntry::open(*folder / "metadata.json");
  if (!file) return fail(kOutsideLibrary);
  return write_bytes_beside(place.temps, *file, json_text, WriteMode::Durable);
}

}  // namespace pln
