#include "optimize/undo.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "library/folder_ledger.hpp"
#include "library/library_guard.hpp"
#include "optimize/sources.hpp"
#include "platform/file_facts.hpp"
#include "platform/held_entry_ops.hpp"
#include "platform/held_folder.hpp"
#include "platform/os_error.hpp"

namespace pln {

namespace fs = std::filesystem;

bool is_generated_output_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (bool archives : {false, true})
    for (bool gray : {false, true})
      for (const char* format : {"webp", "avif"})
        if (lower == output_folder_name(archives, format, gray)) return true;
  return false;
}

Status undo_optimize(const std::string& output_dir, OutputLedger& ledger, const std::vector<fs::path>* roots) {
  auto refuse = [&] {
    return fail(fmt::format("Refusing to delete a folder that is not a Pagelin output: {}", output_dir));
  };
  if (output_dir.empty() || output_dir.find('\0') != std::string::npos) return refuse();
  fs::path folder(output_dir);
  if (folder.filename().empty()) folder = folder.parent_path();
  const std::string name = folder.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name) || !is_generated_output_name(name))
    return refuse();

  // Removed through its parent held open from the check on: a parent swapped for a link never leads the
  // removal out of the library.
  std::optional<HeldFolder> parent;
  if (roots) {
    parent = hold_guarded_folder(folder.parent_path().native(), *roots);
  } else if (auto resolved = HeldFolder::open_resolved(folder.parent_path())) {
    parent = std::move(*resolved);
  }
  if (!parent) {
    if (file_facts(folder, false)) return fail("Refusing to delete outside your library: " + output_dir);
    (void)ledger.remove(folder);  // gone already, with its parent
    return {};
  }
  const HeldEntry entry = TRY(parent->entry(folder));
  const auto facts = entry.facts();
  if (!facts) {
    // Gone already: nothing to delete, and nothing left to remember.
    (void)ledger.remove(folder);
    return {};
  }
  if (facts->type == FileType::Regular || facts->type == FileType::Other) return {};
  // A link is never followed, whatever it points at; only folders the job recorded are deleted.
  if (facts->type != FileType::Directory || !ledger.contains(folder)) return refuse();

  if (auto ec = remove_held_tree(entry))
    return fail(fmt::format("Could not remove {}: {}", output_dir, os_error_text(ec)));
  (void)ledger.remove(folder);
  return {};
}

}  // namespace pln
