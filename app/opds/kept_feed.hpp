// The last feed text of one series and what it was written from. A request uses it while it was checked
// less than a second ago; the first one after that stats the folder and the listed files again, and the
// text is written anew only when one of them changed.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "opds/book_files.hpp"
#include "platform/file_stamp.hpp"

namespace pln {

using FeedText = std::shared_ptr<const std::string>;

// What one feed text was written from.
struct FeedSource {
  CatalogueNames names;
  std::optional<FileStamp> folder;  // the series folder's own stamp, read just before the names were listed
  std::int64_t listed_ns = 0;       // wall time of that listing, since 1970
  std::vector<ListedBook> books;    // the names found, with the stamps their entries were written from
};

struct KeptFeed {
  std::shared_mutex mutex;
  FeedText text;  // none until the first feed
  FeedSource source;
  std::chrono::steady_clock::time_point checked;
  std::atomic<bool> checking{false};  // one request stats the files again; the others use the text meanwhile
};

inline constexpr std::chrono::seconds kFeedRecheck{1};

}  // namespace pln
