// A lexical shortlist: for each source piece, the target pieces worth scoring, plus the `first_num`
// most frequent target pieces that are always scored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pln::marian {

inline constexpr std::uint64_t kMaxShortlistBytes = 256ull << 20;

struct Shortlist {
  std::uint64_t first_num = 0;
  std::uint64_t best_num = 0;
  std::vector<std::uint64_t> offsets;  // source piece s owns ids[offsets[s], offsets[s + 1])
  std::vector<std::uint32_t> ids;
  std::size_t source_size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
};

std::expected<Shortlist, std::string> read_shortlist(std::span<const std::byte> file);

// Checks the shortlist against the vocabularies it is used with.
std::expected<void, std::string> check_shortlist(const Shortlist& list, std::size_t source_size,
                                                 std::size_t target_size);

// The target ids scored for a source sentence, ascending: the first `first_num` ids, each source id's
// list, the source ids themselves when both sides share one vocabulary, then the lowest unselected ids
// from `first_num` on until the count is a multiple of 8.
std::vector<std::uint32_t> shortlist_ids(const Shortlist& list, std::span<const std::uint32_t> source,
                                         std::size_t target_size, bool shared_vocabulary);

}  // namespace pln::marian
