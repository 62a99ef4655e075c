// Reading audio tags with limits: TagLib (in its module, media/tag_module) reads from a file we opened and
// checked (a regular file, never a FIFO), every read it asks for is cut to what the file holds and refused
// past a cap, and the scan's workers share a memory budget. A tag claiming a 250 MiB picture in a 300 KiB
// file costs 300 KiB.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/read_file.hpp"

namespace pln {

// No single read of a tag goes past this: a larger tag, frame or picture is left unread.
inline constexpr std::uint64_t kMaxTagRead = 16ull << 20;
// What a text item may hold once read; longer ones are cut at a character boundary.
inline constexpr std::size_t kMaxTagText = 1024;

// The reads TagLib makes of an open regular file. `name` gives TagLib the kind by its extension.
class TagStream {
 public:
  enum Position { Beginning, Current, End };

  TagStream(ReadableFile file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // At most what is left of the file; nothing (and no allocation) when that is more than kMaxTagRead.
  std::string readBlock(unsigned long length);
  void seek(long offset, Position p = Beginning);
  long tell() const { return long(position_); }
  long length() const { return long(file_.size()); }

  // Whether some read was refused for its size.
  bool refused() const { return refused_; }

 private:
  ReadableFile file_;
  std::string name_;
  std::uint64_t position_ = 0;
  bool refused_ = false;
};

// Bytes the scan's workers may hold at once for the tags they read. A worker waits until its share fits;
// one alone always goes ahead, so a share larger than the whole never waits for ever.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}

  class Share {
   public:
    Share(MemoryBudget& budget, std::uint64_t bytes);
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();

   private:
    MemoryBudget& budget_;
    std::uint64_t bytes_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

}  // namespace pln
