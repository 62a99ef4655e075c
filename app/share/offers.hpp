// What the user does to the offers and transfers a running Share keeps: answering, cancelling, listing and
// forgetting them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "share/ledger.hpp"

namespace pln {

struct ShareContext;

inline constexpr const char* kNoLibraryRoot =
    "Add a library folder first, so Pagelin knows where to save what you receive.";
// The certificate the user trusts `id` by, if any.
std::optional<std::string> share_trusted_fp(ShareContext& ctx, const std::string& id);
// A staging folder and everything in it; failures are ignored.
void remove_staging(const std::string& folder);

Json list_incoming(ShareContext& ctx);   // newest first
Json list_transfers(ShareContext& ctx);  // newest first
// The user's answer: destinations fixed on acceptance; the answered offer.
Result<Json> respond_to_offer(ShareContext& ctx, const std::string& id, bool accept);
void cancel_share_id(ShareContext& ctx, const std::string& id);
void clear_finished(ShareContext& ctx);

}  // namespace pln
