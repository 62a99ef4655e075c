// The pages a series download wrote, put in place in their chapter folder a batch at a time: a batch
// waits for one file-system sync rather than a sync a page, and is placed on a thread of its own while the
// next pages download.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/durable_file.hpp"
#include "platform/temp_file.hpp"

namespace pln {

// Good pages of one chapter folder waiting to be placed. They are on the disk before their renames, as any
// user file is, but by one wait for the file system (opened before the first of them was written) instead
// of a sync each, and the folder is synced once for them all. What is not placed is removed with its
// temporary.
struct PageBatch {
  struct Written {
    TempFile temp;
    std::string ext;
    std::int64_t p = 0;
  };
  std::filesystem::path folder;
  std::size_t chapter = 0;  // the chapter's position in the download
  FileSystemSync synced;
  std::vector<Written> pages;

  static Result<PageBatch> start(const std::filesystem::path& folder, std::size_t chapter);
  // Each page renamed over "<p + 1 in four digits>.<ext>"; page 5 is one file, so a copy of it under
  // another extension from an earlier run goes.
  Status place_all();
};

// One batch at a time on its way into place. A batch that ends its chapter reports it done once its pages
// are on the disk; a batch's failure is worded as its chapter's.
class PagePlacer {
 public:
  using ChapterDone = std::function<void(std::size_t chapter)>;
  using ChapterFailure =
      std::function<Status(std::size_t chapter, const std::filesystem::path& folder, const std::string& why)>;
  PagePlacer(ChapterDone done, ChapterFailure failure);

  // Whether the batch on its way holds pages of this folder.
  bool placing_into(const std::filesystem::path& folder) const;
  // Waits for the batch on its way; a chapter it ends is done now. Its failure is that chapter's, and the
  // download's.
  Status settle();
  // The same without waiting when the batch is already in place: its chapter is reported as early as it can be.
  Status settle_if_placed();
  // Starts placing the batch once the one before is settled.
  Status hand_off(PageBatch&& batch, bool ends_chapter);
  // The pages of an unfinished chapter (a cancel, a failed page), placed at once after the batch before them.
  Status place_now(PageBatch&& batch);

 private:
  // The batch being placed on its own thread. Its future is the thread: it is joined when the batch is
  // settled, and by the destructor (of a run that ends early, even by a throw).
  struct Placing {
    std::future<Status> placed;
    std::size_t chapter = 0;
    std::filesystem::path folder;
    bool ends_chapter = false;
  };

  ChapterDone done_;
  ChapterFailure failure_;
  std::optional<Placing> placing_;
};

}  // namespace pln
