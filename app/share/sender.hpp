// share_send and the offer sender: a send prepared on a worker, filed for a pull device or offered to the
// peer's server (pinned TLS when it advertises a usable fingerprint, never falling back to plain HTTP),
// waited for, uploaded item by item and written into its transfer record.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "share/peers.hpp"
#include "share/records.hpp"
#include "share/sending.hpp"

namespace pln {

struct ShareContext;

inline constexpr std::size_t kSendItemLimit = 2000;

struct SendDeps {
  const Clock* clock = &system_clock();
  std::chrono::seconds accept_limit{180};
  // Runs the send's work off the command's thread.
  std::function<void(std::function<void()>)> spawn;
};

// Checks the request, records the transfer and starts its work; the transfer id.
Result<std::string> share_send(const std::shared_ptr<ShareContext>& ctx, const std::string& peer_id,
                               std::vector<SendItem> items, SendDeps deps);

// The push part of a send: its end (done, declined, cancelled) or a failure sentence.
Result<TransferState> send_offer(ShareContext& ctx, const std::string& transfer_id, const PeerEntry& peer,
                                 const PreparedSend& prepared, const SendDeps& deps);

}  // namespace pln
