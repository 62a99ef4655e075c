// What the user and the routes do to the offers and transfers a running Share keeps: answering, cancelling,
// listing and forgetting them, and the bookkeeping shared by the routes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

struct ShareContext;
struct Transfer;

inline constexpr const char* kNoLibraryRoot =
    "Add a library folder first, so Pagelin knows where to save what you receive.";
inline constexpr const char* kOfferGone = "That offer is no longer available. Ask them to send it again.";
inline constexpr const char* kOfferAnswered = "That offer was already answered.";

// Under `incoming_lock`: pending offers older than ten minutes become "cancelled".
void expire_pending_offers(ShareContext& ctx);
// Under `incoming_lock`: at most `keep` finished offers stay, holding at most kFinishedBytes; the oldest go first.
void keep_finished_offers(ShareContext& ctx, std::size_t keep);
// Whether `id` is a device the user trusts and `fingerprint` the certificate it is trusted by.
bool share_trusted(ShareContext& ctx, const std::string& id, const std::string& fingerprint);
// A staging folder and everything in it; failures are ignored.
void remove_staging(const std::string& folder);
// Changes the transfer `id` (when there is one) and tells the front end.
void update_transfer(ShareContext& ctx, const std::string& id, const std::function<void(Transfer&)>& change);

Json list_incoming(ShareContext& ctx);   // newest first
Json list_transfers(ShareContext& ctx);  // newest first
// The user's answer: destinations fixed on acceptance; the answered offer.
Result<Json> respond_to_offer(ShareContext& ctx, const std::string& id, bool accept);
void cancel_share_id(ShareContext& ctx, const std::string& id);
void clear_finished(ShareContext& ctx);

}  // namespace pln
