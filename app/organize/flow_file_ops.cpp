#include "organize/flow_file_ops.hpp"

#include <cerrno>

#include "core/path_within.hpp"
#include "core/unicode_space.hpp"
#include "library/library_guard.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_facts.hpp"
#include "platform/os_error.hpp"
#include "platform/rename_noreplace.hpp"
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

std::error_code rename_with(const FlowPlace& place, const fs::path& from, const fs::path& to) {
  return place.rename ? place.rename(from, to) : rename_no_replace_code(from, to);
}

// Steps shared by move and copy: the source exists and has a name of its own; the destination is an
// absolute folder outside the source, created when missing. Answers the source and the target.
Result<std::pair<fs::path, fs::path>> prepare_move(const std::string& path, const std::string& dest_dir,
                                                   const std::vector<fs::path>* library_roots) {
  if (!exists(path)) return fail(kMissing);
  fs::path raw(path);
  if (!raw.has_filename()) raw = raw.parent_path();  // "/a/b/" names b
  if (!raw.has_filename() || raw.filename() == "." || raw.filename() == "..") return fail(kBadSource);
  fs::path source = tidy(path);
  if (library_roots && !inside_library(*library_roots, source)) return fail(kOutsideLibrary);
  if (dest_dir.empty() || has_nul(dest_dir) || !fs::path(dest_dir).is_absolute()) return fail(kBadDestination);

  // A destination inside the source would have the copy descend into its own output.
  std::error_code ec;
  fs::path real_source = fs::canonical(source, ec);
  if (ec) return fail(os_error_text(ec));
  fs::path real_dest = fs::weakly_canonical(dest_dir, ec);
  if (ec) return fail(os_error_text(ec));
  if (path_below(real_dest, real_source)) return fail(kDestinationInside);

  fs::create_directories(dest_dir, ec);
  if (ec) return fail(os_error_text(ec));
  return std::pair{source, tidy(dest_dir) / source.filename()};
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
  // The name may have been taken since: the rename itself refuses to replace it.
  if (auto ec = rename_no_replace_code(source, target))
    return fail(ec.value() == EEXIST ? kNameTaken : os_error_text(ec));
  return target.string();
}

Result<std::string> flow_move_path(const FlowPlace& place, const std::string& path, const std::string& dest_dir) {
  auto [source, target] = TRY(prepare_move(path, dest_dir, &place.library_roots));
  if (target == source) return path;
  if (taken(target)) return fail(kDestinationTaken);
  auto ec = rename_with(place, source, target);
  if (!ec) return target.string();
  if (ec.value() == EEXIST || ec.value() == ENOTEMPTY) return fail(kDestinationTaken);
  // Only another file system calls for a copy: any other refusal of the rename would meet the same
  // refusal when the source is removed, after a full copy was made.
  if (ec.value() != EXDEV) return fail(os_error_text(ec));
  TRY(copy_tree(source, target, true));
  fs::remove_all(source, ec);
  if (ec) return fail(os_error_text(ec));
  return target.string();
}

Result<std::string> flow_copy_path(const std::string& path, const std::string& dest_dir) {
  auto [source, target] = TRY(prepare_move(path, dest_dir, nullptr));
  if (taken(target)) return fail(kDestinationTaken);
  TRY(copy_tree(source, target, false));
  return target.string();
}

Status flow_write_metadata(const std::string& series_path, const std::string& json_text) {
  if (!names_folder(series_path)) return fail(kNoSeries);
  return write_file_atomic(fs::path(series_path) / "metadata.json", json_text);
}

}  // namespace pln
