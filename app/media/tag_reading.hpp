// Reading audio tags with limits: TagLib (in its module, media/tag_module) reads from a file we opened and
// checked (a regular file, never a FIFO), every read it asks for is cut to what the file holds and refused
// past a cap, all the reads of one file together are held to that file's share, and the scan's workers
// share a memory budget charged those shares. A tag claiming a 250 MiB picture in a 300 KiB file costs
// 300 KiB; a sparse file of a hundred 16 MiB pictures costs 32 MiB. TagLib keeps what a large read returns
// several times over (text as wide characters), more than the share covers, so the files making such reads
// are read one at a time.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/read_file.hpp"

namespace pln {

// No single read of a tag goes past this: a larger tag, frame or picture is left unread.
inline constexpr std::uint64_t kMaxTagRead = 16ull << 20;
// Nor do all the reads of one file together: a file of many large pictures (sparse, so its size costs
// no disk) is read up to this and no further.
inline constexpr std::uint64_t kMaxFileTagRead = 2 * kMaxTagRead;
// A read of this much or more is a large tag's: one file at a time of a scan makes such reads.
inline constexpr std::uint64_t kLargeTagRead = 4ull << 20;
// What a text item may hold once read; longer ones are cut at a character boundary.
inline constexpr std::size_t kMaxTagText = 1024;

// The reads TagLib makes of an open regular file. `name` gives TagLib the kind by its extension.
class MemoryBudget;

class TagStream {
 public:
  enum Position { Beginning, Current, End };

  // `share`: what all its reads together may come to. With `budget`, a large read waits for the budget's
  // large-read lane and holds it while the stream lives.
  TagStream(ReadableFile file, std::string name, std::uint64_t share = kMaxFileTagRead, MemoryBudget* budget = nullptr)
      : file_(std::move(file)), name_(std::move(name)), share_(share), budget_(budget) {}

  // What a file's reads may come to: twice its size (a reader looks at some parts twice), up to
  // kMaxFileTagRead.
  static std::uint64_t share_of(const ReadableFile& file) { return std::min(file.size(), kMaxFileTagRead / 2) * 2; }

  const std::string& name() const { return name_; }
  // At most what is left of the file; nothing (and no allocation) when that is more than kMaxTagRead or
  // than what is left of the stream's share.
  std::string readBlock(unsigned long length);
  void seek(long offset, Position p = Beginning);
  long tell() const { return long(position_); }
  long length() const { return long(file_.size()); }

  // What all reads so far came to.
  std::uint64_t bytes_read() const { return read_; }
  // Whether some read was refused for its size.
  bool refused() const { return refused_; }
  // Whether some read was refused because the share was spent: the file is read no further.
  bool spent() const { return spent_; }

 private:
  ReadableFile file_;
  std::string name_;
  std::uint64_t share_;
  std::uint64_t read_ = 0;  // by all reads so far
  std::uint64_t position_ = 0;
  bool refused_ = false;
  bool spent_ = false;
  MemoryBudget* budget_;
  std::unique_lock<std::mutex> lane_;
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

  // Held by the one stream making large reads. Taken by a stream that holds its share and waits on nothing
  // else once it has it, so it can't deadlock with the shares.
  std::unique_lock<std::mutex> large_read_lane() { return std::unique_lock(large_); }

 private:
  std::mutex large_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

}  // namespace pln
