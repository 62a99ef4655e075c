#include "pages/page_edit_epoch.hpp"

#include <charconv>

#include "core/app.hpp"
#include "platform/read_file.hpp"

namespace pln {

std::uint64_t parse_epoch_text(std::string_view v) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  if (v.starts_with('+')) v.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc() && end == v.data() + v.size() && !v.empty() ? n : 0;
}

void PageEditEpoch::open_store(const std::filesystem::path& folder) {
  std::lock_guard l(mutex_);
  if (store_) return;
  store_ = folder / "page-edits";
  auto text = read_regular_file(*store_ / "epoch", 64);
  set(text ? parse_epoch_text(*text) : 0);
}

std::optional<std::filesystem::path> PageEditEpoch::store() const {
  std::lock_guard l(mutex_);
  return store_;
}

void PageEditEpoch::hold_writer(const std::filesystem::path& record, FileLock lock) const {
  std::lock_guard l(writers_mutex_);
  writers_.insert_or_assign(record, std::move(lock));
}

void PageEditEpoch::release_writer(const std::filesystem::path& record) const {
  std::lock_guard l(writers_mutex_);
  writers_.erase(record);
}

PageEditEpoch& page_edit_epoch(App& app) { return app.state<PageEditEpoch>().unlocked(); }

}  // namespace pln
