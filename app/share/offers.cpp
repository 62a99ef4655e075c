/*
 * Carries the user's answers, cancellations and list requests to the ledger held by the share
 * context. The ledger changes its records under its own lock and returns the events, which are
 * told here only after that call is back. For an acceptance, respond_to_offer hands the ledger a
 * callback that picks each item's path, marks the ones to skip and refuses the whole offer when
 * the rest doesn't fit the free space. The placing helpers only read the disk.
 */
#include "share/offers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "library/names.hpp"
#include "platform/disk_space.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_facts.hpp"
#include "share/context.hpp"
#include "share/receiving.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The nearest folder of a save place that exists now: what the upload's file system is.
fs::path existing_folder(fs::path at) {
  // Climbs until a folder exists, since an item's own folders may not be made yet: with only /lib
  // present, /lib/A/B gives /lib. The root is its own parent, which ends the loop there.
  std::error_code ec;
  while (at.has_parent_path() && at != at.parent_path() && !fs::is_directory(at, ec)) at = at.parent_path();
  return at;
}

// The sentence for an acceptance whose items, added up per file system, don't fit the free space there;
// none when they fit (or a file system can't say).
std::optional<std::string> short_of_space(const IncomingOffer& o, const OfferPlaces& places) {
  struct Need {
    fs::path folder;
    std::uint64_t bytes = 0;
  };
  // Summed per file system because items that fit one by one may not fit together: two of 30 MB
  // pass singly with 40 MB free, but their 60 MB is refused.
  std::map<std::uint64_t, Need> by_device;
  for (std::uint64_t i = 0; i < o.items.size(); ++i) {
    const auto& at = places.destinations[i];
    if (!at || std::find(places.skipped.begin(), places.skipped.end(), i) != places.skipped.end()) continue;
    const fs::path folder = existing_folder(fs::path(*at).parent_path());
    const auto facts = file_facts(folder, true);
    Need& need = by_device[facts ? facts->device : 0];
    if (need.folder.empty()) need.folder = folder;
    need.bytes += o.items[i].size;  // the offer's total fits 64 bits
  }
  for (const auto& [device, need] : by_device) {
    auto free = free_space_bytes(need.folder.string());
    if (free && need.bytes > *free)
      return fmt::format(
          "There isn't enough free space to receive this: it needs {:.1f} MB and {} has {:.1f} MB free. Free up "
          "space, then accept again.",
          static_cast<double>(need.bytes) / (1 << 20), need.folder.string(), static_cast<double>(*free) / (1 << 20));
  }
  return std::nullopt;
}

// Each item's place in the library; one already there, or one that can't be placed, is skipped.
Result<OfferPlaces> place_offer(const std::vector<std::string>& roots, const IncomingOffer& o) {
  OfferPlaces places;
  for (std::uint64_t i = 0; i < o.items.size(); ++i) {
    auto at = received_item_path(roots, o.items[i]);
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link also counts as taken; a
    // status that can't be read skips the item too.
    if (!at || fs::symlink_status(*at, ec).type() != fs::file_type::not_found) places.skipped.push_back(i);
    if (at) {
      const std::string folder = path_text(at->parent_path());
      if (std::find(places.folders.begin(), places.folders.end(), folder) == places.folders.end())
        places.folders.push_back(folder);
    }
    // One entry for every item, placed or not: short_of_space looks destinations up by item index.
    places.destinations.push_back(at ? std::optional<std::string>(at->string()) : std::nullopt);
  }
  // Refused before anything is written.
  if (auto sentence = short_of_space(o, places)) return fail(*sentence);
  return places;
}

}  // namespace

std::optional<std::string> share_trusted_fp(ShareContext& ctx, const std::string& id) {
  std::lock_guard hold(ctx.trusted_lock);
  auto it = ctx.trusted.find(id);
  if (it == ctx.trusted.end()) return std::nullopt;
  return it->second;
}

void remove_staging(const std::string& folder) { (void)remove_tree(folder); }

Json list_incoming(ShareContext& ctx) {
  auto listed = ctx.ledger.offers_newest_first(ctx.now());
  ctx.tell(listed.events);
  Json out = Json::array();
  for (const auto& o : listed.outcome) out.push_back(incoming_offer_json(o));
  return out;
}

Json list_transfers(ShareContext& ctx) {
  Json out = Json::array();
  for (const auto& t : ctx.ledger.transfers_newest_first()) out.push_back(transfer_json(t));
  return out;
}

Result<Json> respond_to_offer(ShareContext& ctx, const std::string& id, bool accept) {
  const std::vector<std::string> roots = ctx.library_roots();
  if (accept && roots.empty()) return fail(kNoLibraryRoot);
  auto answered = accept
                      ? ctx.ledger.accept(id, ctx.now(), [&](const IncomingOffer& o) { return place_offer(roots, o); })
                      : ctx.ledger.decline(id, ctx.now());
  ctx.tell(answered.events);
  return std::move(answered.outcome);
}

void cancel_share_id(ShareContext& ctx, const std::string& id) {
  auto cancelled = ctx.ledger.cancel(id);
  // The folder is deleted after the ledger call, so the ledger's lock isn't held during disk work.
  if (cancelled.outcome) remove_staging(*cancelled.outcome);
  ctx.tell(cancelled.events);
}

void clear_finished(ShareContext& ctx) { ctx.ledger.clear_finished(); }

}  // namespace pln
