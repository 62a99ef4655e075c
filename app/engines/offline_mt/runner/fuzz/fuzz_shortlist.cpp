// Shortlists: the reader, the check against vocabularies, and the candidates of a few source sentences.
#include <cstdint>
#include <span>

#include "engines/offline_mt/runner/shortlist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto list = pln::marian::read_shortlist(std::as_bytes(std::span(data, size)));
  if (!list) return 0;
  const std::size_t source = list->source_size(), target = 512;
  if (!pln::marian::check_shortlist(*list, source, target)) return 0;
  std::vector<std::uint32_t> sentence;
  // At most 22 ids (0, 3, up to 63), each below the source size.
  for (std::size_t i = 0; i < source && i < 64; i += 3) sentence.push_back(std::uint32_t(i));
  for (bool shared : {false, true}) {
    // Sharing is tried only when source ids are also valid target ids.
    auto ids = pln::marian::shortlist_ids(*list, sentence, target, shared && source <= target);
    // A count such as 13 traps, so the fuzzer reports it as a crash.
    if (ids.size() % 8 != 0 && ids.size() != target) __builtin_trap();
  }
  return 0;
}
