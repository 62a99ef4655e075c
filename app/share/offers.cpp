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
#include "share/routes.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

template <class Record, class ToJson>
Json newest_first(std::mutex& lock, const std::map<std::string, Record>& table, ToJson to_json) {
  std::vector<Record> copies;
  {
    std::lock_guard hold(lock);
    for (const auto& [id, r] : table) copies.push_back(r);
  }
  std::stable_sort(copies.begin(), copies.end(),
                   [](const Record& a, const Record& b) { return a.created > b.created; });
  Json out = Json::array();
  for (const auto& r : copies) out.push_back(to_json(r));
  return out;
}

// The nearest folder of a save place that exists now: what the upload's file system is.
fs::path existing_folder(fs::path at) {
  std::error_code ec;
  while (at.has_parent_path() && at != at.parent_path() && !fs::is_directory(at, ec)) at = at.parent_path();
  return at;
}

// The sentence for an acceptance whose items, added up per file system, don't fit the free space there;
// none when they fit (or a file system can't say).
std::optional<std::string> short_of_space(const IncomingOffer& o) {
  struct Need {
    fs::path folder;
    std::uint64_t bytes = 0;
  };
  std::map<std::uint64_t, Need> by_device;
  for (std::uint64_t i = 0; i < o.items.size(); ++i) {
    if (!o.destinations[i] || std::find(o.skipped.begin(), o.skipped.end(), i) != o.skipped.end()) continue;
    const fs::path folder = existing_folder(fs::path(*o.destinations[i]).parent_path());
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

}  // namespace

void expire_pending_offers(ShareContext& ctx) {
  const auto now = ctx.now();
  for (auto& [id, o] : ctx.incoming)
    if (o.status == "pending" && now > o.created && now - o.created >= kPendingSeconds) {
      o.status = "cancelled";
      ctx.emit("share:incoming", incoming_offer_json(o));
    }
}

void keep_finished_offers(ShareContext& ctx, std::size_t keep) {
  std::vector<std::pair<std::uint64_t, std::string>> finished;
  std::size_t bytes = 0;
  for (const auto& [id, o] : ctx.incoming)
    if (!share_status_active(o.status)) {
      finished.emplace_back(o.created, id);
      bytes += o.footprint;
    }
  if (finished.size() <= keep && bytes <= kFinishedBytes) return;
  std::sort(finished.begin(), finished.end());
  for (std::size_t i = 0; i < finished.size() && (finished.size() - i > keep || bytes > kFinishedBytes); ++i) {
    auto it = ctx.incoming.find(finished[i].second);
    bytes -= it->second.footprint;
    ctx.incoming.erase(it);
  }
}

bool share_trusted(ShareContext& ctx, const std::string& id, const std::string& fingerprint) {
  std::lock_guard hold(ctx.trusted_lock);
  auto it = ctx.trusted.find(id);
  return it != ctx.trusted.end() && it->second == fingerprint;
}

void remove_staging(const std::string& folder) { (void)remove_tree(folder); }

void update_transfer(ShareContext& ctx, const std::string& id, const std::function<void(Transfer&)>& change) {
  Json event;
  {
    std::lock_guard hold(ctx.transfers_lock);
    auto it = ctx.transfers.find(id);
    if (it == ctx.transfers.end()) return;
    change(it->second);
    event = transfer_json(it->second);
  }
  ctx.emit("share:transfer", event);
}

Json list_incoming(ShareContext& ctx) {
  {
    std::lock_guard hold(ctx.incoming_lock);
    expire_pending_offers(ctx);
  }
  return newest_first(ctx.incoming_lock, ctx.incoming, incoming_offer_json);
}

Json list_transfers(ShareContext& ctx) { return newest_first(ctx.transfers_lock, ctx.transfers, transfer_json); }

Result<Json> respond_to_offer(ShareContext& ctx, const std::string& id, bool accept) {
  std::vector<std::string> roots;
  {
    std::lock_guard hold(ctx.roots_lock);
    roots = ctx.roots;
  }
  if (accept && roots.empty()) return fail(kNoLibraryRoot);
  Json answered;
  {
    std::lock_guard hold(ctx.incoming_lock);
    expire_pending_offers(ctx);
    auto it = ctx.incoming.find(id);
    if (it == ctx.incoming.end()) return fail(kOfferGone);
    auto& o = it->second;
    if (o.status != "pending") return fail(kOfferAnswered);
    if (accept) {
      o.destinations.clear();
      o.skipped.clear();
      o.folders.clear();
      for (std::uint64_t i = 0; i < o.items.size(); ++i) {
        auto at = received_item_path(roots, o.items[i]);
        std::error_code ec;
        if (!at || fs::symlink_status(*at, ec).type() != fs::file_type::not_found) o.skipped.push_back(i);
        if (at) {
          const std::string folder = path_text(at->parent_path());
          if (std::find(o.folders.begin(), o.folders.end(), folder) == o.folders.end()) o.folders.push_back(folder);
        }
        o.destinations.push_back(at ? std::optional<std::string>(at->string()) : std::nullopt);
      }
      // Refused before anything is written; the offer stays pending for another answer.
      if (auto sentence = short_of_space(o)) {
        o.destinations.clear();
        o.skipped.clear();
        o.folders.clear();
        return fail(*sentence);
      }
      o.status = o.skipped.size() == o.items.size() ? "done" : "accepted";
    } else {
      o.status = "declined";
    }
    answered = incoming_offer_json(o);
  }
  ctx.emit("share:incoming", answered);
  return answered;
}

void cancel_share_id(ShareContext& ctx, const std::string& id) {
  {
    std::lock_guard hold(ctx.cancelled_lock);
    ctx.cancelled.insert(id);
  }
  {
    std::lock_guard hold(ctx.outbox_lock);
    if (auto it = ctx.outbox.find(id); it != ctx.outbox.end()) {
      it->second.status = "cancelled";
      if (auto staging = std::exchange(it->second.staging, std::nullopt)) remove_staging(*staging);
      update_transfer(ctx, id, [](Transfer& t) { t.status = "cancelled"; });
    }
  }
  std::lock_guard hold(ctx.incoming_lock);
  if (auto it = ctx.incoming.find(id);
      it != ctx.incoming.end() && (it->second.status == "pending" || it->second.status == "accepted")) {
    it->second.status = "cancelled";
    ctx.emit("share:incoming", incoming_offer_json(it->second));
  }
}

void clear_finished(ShareContext& ctx) {
  auto finished = [](const auto& kv) { return !share_status_active(kv.second.status); };
  {
    std::lock_guard hold(ctx.transfers_lock);
    std::erase_if(ctx.transfers, finished);
  }
  {
    std::lock_guard hold(ctx.incoming_lock);
    std::erase_if(ctx.incoming, finished);
  }
  std::lock_guard hold(ctx.outbox_lock);
  std::erase_if(ctx.outbox, finished);
}

}  // namespace pln
