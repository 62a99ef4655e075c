/*
 * Answers questions about folders from listings kept in memory. view fills the map on first use,
 * and type_of, stamp and own_facts all go through it.
 */
#include "library/folder_reads.hpp"

namespace pln {

namespace fs = std::filesystem;

const ListedEntry* FolderView::find(std::string_view name) const {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

const FolderView& FolderReads::view(const fs::path& folder) {
  // A folder that cannot be listed keeps its default view, unreadable and without entries, and is
  // not tried again. The key is the path text, so two spellings of one folder are listed
  // separately.
  auto [it, fresh] = views_.try_emplace(folder.native());
  if (fresh) {
    if (auto listed = list_folder_entries(folder, stamped_ && folder == *stamped_)) {
      it->second = {true, listed->complete, std::move(listed->entries)};
    }
  }
  return it->second;
}

FileType FolderReads::type_of(const fs::path& folder, std::string_view name) {
  const FolderView& v = view(folder);
  if (const auto* e = v.find(name)) return e->type;
  if (v.readable && v.complete) return FileType::Other;  // not there
  auto facts = file_facts(folder / name, true);
  return facts ? facts->type : FileType::Other;
}

FolderStamp FolderReads::stamp() {
  if (!stamped_) return {};
  const FolderView& v = view(*stamped_);
  FolderStamp s;
  for (const auto& e : v.entries) add_to_stamp(s, e.name, e.own);
  return s;
}

const FileFacts* FolderReads::own_facts(const fs::path& folder, std::string_view name) {
  // The paths are compared as written, so another spelling of the stamped folder gives null.
  if (!stamped_ || folder != *stamped_) return nullptr;
  const auto* e = view(folder).find(name);
  return e && e->own ? &*e->own : nullptr;
}

}  // namespace pln
