// The page-edit epoch: one process-wide number that changes whenever the page editor saves an edit, so
// every page URL and remote cover key made afterwards differs from those made before. Read without a lock.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pln {

// 0 until an edit has been saved.
std::uint64_t page_edit_epoch();
void set_page_edit_epoch(std::uint64_t epoch);

// Remembers "<folder>/page-edits" as the page-edit store (the first call wins) and loads the epoch from
// its file "epoch": a decimal number, 0 when the file is missing, unreadable or holds anything else.
// The epoch file's text: a decimal number between white space, one leading "+" allowed; 0 otherwise.
std::uint64_t parse_epoch_text(std::string_view text);

void init_page_edit_store(const std::filesystem::path& folder);
std::optional<std::filesystem::path> page_edit_store();

}  // namespace pln
