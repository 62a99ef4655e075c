/*
 * Carries out the limits: readBlock cuts, refuses or serves a read and charges what came, and a
 * Share waits for room in its constructor and gives it back in its destructor.
 */
#include "media/tag_reading.hpp"

#include <algorithm>

namespace pln {

std::string TagStream::readBlock(unsigned long length) {
  const std::uint64_t left = file_.size() > position_ ? file_.size() - position_ : 0;
  const std::uint64_t n = std::min<std::uint64_t>(length, left);
  if (n > kMaxTagRead || read_ + n > share_) {
    refused_ = true;
    spent_ = spent_ || read_ + n > share_;
    return {};
  }
  // Locking again in the same stream would wait on itself, hence the ownership check.
  if (n >= kLargeTagRead && budget_ && !lane_.owns_lock()) lane_ = budget_->large_read_lane();
  std::string out(n, '\0');
  std::uint64_t got = 0;
  while (got < n) {
    const auto r = read_some_at(file_.descriptor(), out.data() + got, std::size_t(n - got), position_ + got);
    if (r <= 0) break;  // an error or an end come early: what came is the answer
    got += std::uint64_t(r);
  }
  out.resize(got);
  read_ += got;
  position_ += got;
  return out;
}

void TagStream::seek(long offset, Position p) {
  const long base = p == Beginning ? 0 : p == Current ? long(position_) : long(file_.size());
  // A seek before the start lands on 0; one past the end stands, and the next read finds nothing
  // left.
  position_ = std::uint64_t(std::max(0L, base + offset));
}

MemoryBudget::Share::Share(MemoryBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
  std::unique_lock l(budget_.mutex_);
  budget_.freed_.wait(l, [&] { return budget_.used_ == 0 || budget_.used_ + bytes_ <= budget_.limit_; });
  budget_.used_ += bytes_;
}

MemoryBudget::Share::~Share() {
  {
    std::lock_guard l(budget_.mutex_);
    budget_.used_ -= bytes_;
  }
  // Shares differ in size, so all waiters are woken: a single one might still not fit.
  budget_.freed_.notify_all();
}

}  // namespace pln
