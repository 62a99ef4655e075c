/*
 * Reads a lexical shortlist from bytes and picks from it the target pieces to score for one
 * sentence. read_shortlist proves the lists consistent in themselves, check_shortlist proves that
 * they fit the vocabularies, and shortlist_ids relies on both when it follows the offsets and
 * marks the listed ids without checking them again.
 */
#include "engines/offline_mt/runner/shortlist.hpp"

#include <cstring>

namespace pln::marian {
namespace {

constexpr std::uint64_t kMagic = 0xF11A48D5013417F5ull;

std::unexpected<std::string> damaged(const std::string& what) {
  return std::unexpected("The shortlist file is damaged: " + what);
}

std::uint64_t word_at(std::span<const std::byte> bytes, std::size_t index) {
  std::uint64_t v;
  std::memcpy(&v, bytes.data() + index * 8, 8);
  return v;
}

}  // namespace

std::expected<Shortlist, std::string> read_shortlist(std::span<const std::byte> file) {
  if (file.size() > kMaxShortlistBytes) return damaged("it is larger than 256 MiB.");
  if (file.size() < 6 * 8) return damaged("it ends inside its header.");
  if (word_at(file, 0) != kMagic) return std::unexpected("The shortlist file is no lexical shortlist.");
  // hash_combine over every whole 64-bit word after the checksum.
  std::uint64_t sum = 0;
  // Only whole words count, so with an odd number of 4-byte ids the last id lies outside the sum.
  for (std::size_t i = 2; i < file.size() / 8; ++i) sum ^= word_at(file, i) + 0x9e3779b9ull + (sum << 6) + (sum >> 2);
  if (sum != word_at(file, 1)) return damaged("its checksum does not match.");
  Shortlist s;
  s.first_num = word_at(file, 2);
  s.best_num = word_at(file, 3);
  std::uint64_t offset_count = word_at(file, 4), id_count = word_at(file, 5);
  std::uint64_t rest = file.size() - 6 * 8;
  // Dividing the bytes left keeps huge claimed counts from wrapping the products; only then is the
  // exact size compared.
  if (offset_count == 0 || offset_count > rest / 8 || id_count > (rest - offset_count * 8) / 4 ||
      offset_count * 8 + id_count * 4 != rest)
    return damaged("its lengths do not match its size.");
  s.offsets.resize(offset_count);
  std::memcpy(s.offsets.data(), file.data() + 6 * 8, offset_count * 8);
  s.ids.resize(id_count);
  std::memcpy(s.ids.data(), file.data() + 6 * 8 + offset_count * 8, id_count * 4);
  // With both ends fixed here and no step backwards below, every offset lies within ids.
  if (s.offsets.front() != 0 || s.offsets.back() != id_count) return damaged("its offsets do not span its lists.");
  for (std::size_t i = 1; i < s.offsets.size(); ++i)
    if (s.offsets[i] < s.offsets[i - 1]) return damaged("its offsets fall back.");
  return s;
}

std::expected<void, std::string> check_shortlist(const Shortlist& list, std::size_t source_size,
                                                 std::size_t target_size) {
  if (list.source_size() != source_size)
    return damaged("it has lists for " + std::to_string(list.source_size()) + " source pieces, the vocabulary " +
                   std::to_string(source_size) + ".");
  // shortlist_ids uses these ids as indexes into a table of target_size marks.
  for (auto id : list.ids)
    if (id >= target_size) return damaged("it names the piece " + std::to_string(id) + " past the vocabulary.");
  return {};
}

std::vector<std::uint32_t> shortlist_ids(const Shortlist& list, std::span<const std::uint32_t> source,
                                         std::size_t target_size, bool shared_vocabulary) {
  // One mark per id removes duplicates and yields ascending order without a sort.
  std::vector<char> chosen(target_size, 0), seen(list.source_size(), 0);
  for (std::size_t i = 0; i < list.first_num && i < target_size; ++i) chosen[i] = 1;
  for (auto s : source) {
    if (shared_vocabulary && s < target_size) chosen[s] = 1;
    if (s >= seen.size() || seen[s]) continue;
    seen[s] = 1;
    for (auto k = list.offsets[s]; k < list.offsets[s + 1]; ++k) chosen[list.ids[k]] = 1;
  }
  std::size_t count = 0;
  for (char c : chosen) count += c;
  // Six chosen give a pad of 2, eight give 0 through the outer remainder. A vocabulary without
  // enough unselected ids ends the loop early, and the count then stays off the multiple.
  std::size_t pad = (8 - count % 8) % 8;
  for (std::size_t i = list.first_num; i < target_size && pad > 0; ++i)
    if (!chosen[i]) chosen[i] = 1, --pad;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < target_size; ++i)
    if (chosen[i]) out.push_back(std::uint32_t(i));
  return out;
}

}  // namespace pln::marian
