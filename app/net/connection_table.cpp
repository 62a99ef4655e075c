/*
 * Keeps a server's counts of connections, request slots and reserved body bytes, in total and by
 * peer, all under one mutex. Successful calls come in pairs: admit with leave, take_slot with
 * give_slot, reserve_body with release_body, wait with unwait. A peer's entry is erased when its
 * count returns to zero, so the maps do not grow with every address seen.
 */
#include "net/connection_table.hpp"

#include <algorithm>

namespace pln {

bool ConnectionTable::admit(TableEntry& c, std::size_t cap, std::size_t peer_cap) {
  std::lock_guard l(m_);
  // Indexing creates a zero entry for an unknown peer, which is why a refusal below erases it
  // again.
  const bool peer_full = peers_[c.peer_key()] >= peer_cap, full = open_ >= cap;
  if (peer_full || full) {
    // The map's order puts never-served connections first and older ones before newer. A peer at
    // its own cap can only displace itself, as closing another's connection would not lower its
    // count.
    auto victim = std::find_if(waiting_.begin(), waiting_.end(),
                               [&](const auto& w) { return !peer_full || w.second.peer == c.peer_key(); });
    if (victim == waiting_.end()) {
      if (peers_[c.peer_key()] == 0) peers_.erase(c.peer_key());
      return false;
    }
    evict(victim);
  }
  ++open_;
  ++peers_[c.peer_key()];
  c.counted_in_table = true;
  return true;
}

void ConnectionTable::evict_oldest() {
  std::lock_guard l(m_);
  if (!waiting_.empty()) evict(waiting_.begin());
}

void ConnectionTable::evict(std::map<WaitKey, Waiting>::iterator it) {
  if (auto victim = it->second.connection.lock()) {
    // Out of the counts now, so that the newcomer's place is not taken twice before the victim's loop
    // gets to closing it.
    if (victim->counted_in_table) {
      victim->counted_in_table = false;
      --open_;
      if (--peers_[victim->peer_key()] == 0) peers_.erase(victim->peer_key());
    }
    // Called with the lock held, so close_soon must not enter the table on this thread; the mutex
    // is not recursive.
    victim->close_soon();
  }
  waiting_.erase(it);
}

void ConnectionTable::leave(TableEntry& c) {
  std::lock_guard l(m_);
  // An evicted connection was already taken out of the counts, and this keeps them from being
  // lowered twice.
  if (!c.counted_in_table) return;
  c.counted_in_table = false;
  --open_;
  if (--peers_[c.peer_key()] == 0) peers_.erase(c.peer_key());
}

bool ConnectionTable::crowded(std::size_t cap) {
  std::lock_guard l(m_);
  // Strictly more than half: with a cap of 10, five open are not crowded and six are.
  return open_ * 2 > cap;
}

bool ConnectionTable::take_slot(const std::string& peer, std::size_t cap, std::size_t peer_cap) {
  std::lock_guard l(m_);
  auto& held = peer_slots_[peer];
  if (slots_ >= cap || held >= peer_cap) {
    if (held == 0) peer_slots_.erase(peer);
    return false;
  }
  ++slots_;
  ++held;
  return true;
}

void ConnectionTable::give_slot(const std::string& peer) {
  std::lock_guard l(m_);
  // Must answer a take_slot that returned true, or the unsigned counts would wrap.
  --slots_;
  if (--peer_slots_[peer] == 0) peer_slots_.erase(peer);
}

bool ConnectionTable::reserve_body(const std::string& peer, std::size_t n, std::size_t budget, std::size_t peer_budget,
                                   bool trusted) {
  std::lock_guard l(m_);
  auto& lane = peer_reserved_[trusted];
  auto& held = lane[peer];
  if (reserved_[trusted] + n > budget || held + n > peer_budget) {
    if (held == 0) lane.erase(peer);
    return false;
  }
  reserved_[trusted] += n;
  held += n;
  return true;
}

void ConnectionTable::release_body(const std::string& peer, std::size_t n, bool trusted) {
  std::lock_guard l(m_);
  reserved_[trusted] -= n;
  auto& lane = peer_reserved_[trusted];
  // The size and lane must be those that were reserved.
  if (auto it = lane.find(peer); it != lane.end() && (it->second -= n) == 0) lane.erase(it);
}

ConnectionTable::WaitKey ConnectionTable::wait(const std::string& peer, std::weak_ptr<TableEntry> c, bool served) {
  std::lock_guard l(m_);
  // False sorts before true, and the running number keeps keys unique.
  WaitKey key{served, next_++};
  waiting_.emplace(key, Waiting{peer, std::move(c)});
  return key;
}

void ConnectionTable::unwait(WaitKey key) {
  std::lock_guard l(m_);
  waiting_.erase(key);
}

}  // namespace pln
