/*
 * Puts downloaded pages under their final names in their chapter folder, a batch at a time.
 * PagePlacer keeps at most one batch on its way on another thread and settles it before taking the
 * next, so batches are placed in the order they were handed over, and both callbacks run on the
 * caller's thread.
 */
#include "sources/page_placing.hpp"

#include <chrono>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPageExtensions[] = {"jpg", "jpeg", "png", "webp", "avif", "gif", "bmp"};

// Turns an exception into a failed Status, so it reaches the failure callback instead of being
// thrown again by the future's get().
Status place_guarded(PageBatch& batch) {
  try {
    return batch.place_all();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<PageBatch> PageBatch::start(const fs::path& folder, std::size_t chapter) {
  return PageBatch{folder, chapter, TRY(FileSystemSync::open(folder)), {}};
}

Status PageBatch::place_all() {
  if (pages.empty()) return {};
  for (auto& w : pages) TRY(w.temp.finish(WriteMode::Cache));  // its mode set; the sync follows for all
  // No page is renamed until this wait succeeds. A later error returns at once and leaves the
  // pages already renamed in place.
  TRY(synced.wait());
  for (auto& w : pages) {
    for (std::string_view other : kPageExtensions) {
      if (other == w.ext) continue;
      std::error_code ec;
      const fs::path old = folder / fmt::format("{:04}.{}", w.p + 1, other);
      // symlink_status doesn't follow links, so a link or a folder of that name stays. With p = 4
      // and "png", 0005.jpg goes while 0005.png is left for the rename to replace.
      if (fs::is_regular_file(fs::symlink_status(old, ec))) fs::remove(old, ec);
    }
    TRY(w.temp.place(WriteMode::Cache, Placement::Replace));
  }
  return sync_folder(folder);
}

PagePlacer::PagePlacer(ChapterDone done, ChapterFailure failure)
    : done_(std::move(done)), failure_(std::move(failure)) {}

bool PagePlacer::placing_into(const fs::path& folder) const { return placing_ && placing_->folder == folder; }

Status PagePlacer::settle() {
  if (!placing_) return {};
  // Taken out before the wait, so the placer is empty again whatever get() or a callback does.
  Placing batch = std::move(*placing_);
  placing_.reset();
  if (Status placed = batch.placed.get(); !placed) return failure_(batch.chapter, batch.folder, placed.error());
  if (batch.ends_chapter) done_(batch.chapter);
  return {};
}

Status PagePlacer::settle_if_placed() {
  if (!placing_ || placing_->placed.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
  return settle();
}

Status PagePlacer::hand_off(PageBatch&& batch, bool ends_chapter) {
  // When the batch before failed, its error returns here and this one is never started.
  TRY(settle());
  if (batch.pages.empty()) {
    if (ends_chapter) done_(batch.chapter);
    return {};
  }
  // Chapter and folder are copied before the lambda moves the batch away, because settle needs
  // them for its report.
  Placing placing{{}, batch.chapter, batch.folder, ends_chapter};
  placing.placed = std::async(std::launch::async, [b = std::move(batch)]() mutable {
    Status placed = place_guarded(b);
    b.pages.clear();  // the temporaries of a batch that failed go before it is settled
    return placed;
  });
  placing_ = std::move(placing);
  return {};
}

Status PagePlacer::place_now(PageBatch&& batch) {
  TRY(settle());
  if (Status placed = place_guarded(batch); !placed) return failure_(batch.chapter, batch.folder, placed.error());
  return {};
}

}  // namespace pln
