#include "pages/page_edit_epoch.hpp"

#include <atomic>
#include <charconv>
#include <mutex>

#include "platform/read_file.hpp"

namespace pln {
namespace {

std::atomic<std::uint64_t> g_epoch{0};

struct Store {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
};
Store& store() {
  static Store s;
  return s;
}

std::uint64_t read_epoch(const std::filesystem::path& file) {
  auto text = read_regular_file(file, 64);
  return text ? parse_epoch_text(*text) : 0;
}

}  // namespace

std::uint64_t parse_epoch_text(std::string_view v) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  if (v.starts_with('+')) v.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() && end == v.data() + v.size() && !v.empty() ? n : 0;
}

std::uint64_t page_edit_epoch() { return g_epoch.load(std::memory_order_relaxed); }
void set_page_edit_epoch(std::uint64_t epoch) { g_epoch.store(epoch, std::memory_order_relaxed); }

void init_page_edit_store(const std::filesystem::path& folder) {
  Store& s = store();
  std::lock_guard l(s.mutex);
  if (s.folder) return;
  s.folder = folder / "page-edits";
  set_page_edit_epoch(read_epoch(*s.folder / "epoch"));
}

std::optional<std::filesystem::path> page_edit_store() {
  Store& s = store();
  std::lock_guard l(s.mutex);
  return s.folder;
}

}  // namespace pln
