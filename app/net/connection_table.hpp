// One HTTP server's open connections by peer address, and those waiting for a head in the order they
// began to wait, the never served first: what the connection caps, the request slots and the budget of
// bodies read early need, shared by every event thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace pln {

// What the table knows of a connection.
class TableEntry {
 public:
  virtual ~TableEntry() = default;
  virtual const std::string& peer_key() const = 0;  // read under the table's lock
  // From any thread: closes the connection on its own event thread.
  virtual void close_soon() = 0;
  bool counted_in_table = false;  // the table's, under its lock
};

class ConnectionTable {
 public:
  // Counts a new connection. At a cap the connection that has waited longest for a head (the peer's own
  // when the peer is at its cap) is closed to make room; false when none waits.
  bool admit(TableEntry& c, std::size_t cap, std::size_t peer_cap);
  // Closes the connection that has waited longest for a head, if any.
  void evict_oldest();
  void leave(TableEntry& c);
  // Whether more than half of the cap is open.
  bool crowded(std::size_t cap);

  // A request slot for the peer: false when the server's are all taken, or the peer holds its share.
  bool take_slot(const std::string& peer, std::size_t cap, std::size_t peer_cap);
  void give_slot(const std::string& peer);

  // Room for a body of `n` bytes read before its request takes a slot: false when the server's budget or
  // the peer's share of it is spent.
  // Trusted callers' bodies count in a lane of their own, as large as the strangers' one.
  bool reserve_body(const std::string& peer, std::size_t n, std::size_t budget, std::size_t peer_budget,
                    bool trusted = false);
  void release_body(const std::string& peer, std::size_t n, bool trusted = false);

  using WaitKey = std::pair<bool, std::uint64_t>;  // (served before, order)
  WaitKey wait(const std::string& peer, std::weak_ptr<TableEntry> c, bool served);
  void unwait(WaitKey key);

 private:
  struct Waiting {
    std::string peer;
    std::weak_ptr<TableEntry> connection;
  };
  void evict(std::map<WaitKey, Waiting>::iterator it);  // with the lock held

  std::mutex m_;
  std::size_t open_ = 0, slots_ = 0, reserved_[2] = {0, 0};
  std::unordered_map<std::string, std::size_t> peer_slots_, peer_reserved_[2];
  std::unordered_map<std::string, std::size_t> peers_;
  std::map<WaitKey, Waiting> waiting_;
  std::uint64_t next_ = 0;
};

}  // namespace pln
