// Vocabularies and settings: the first byte picks which reader gets the rest; a vocabulary that loads
// also encodes and decodes a text with odd bytes.
#include <cstdint>
#include <string_view>

#include "engines/offline_mt/runner/model_config.hpp"
#include "engines/offline_mt/runner/vocabulary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    (void)pln::marian::parse_model_config(rest);
    return 0;
  }
  auto vocab = pln::marian::Vocabulary::load(rest);
  if (!vocab) return 0;
  auto ids = (*vocab)->encode("kato mo \xff\xfe 漢字 ...");
  for (auto id : ids)
    if (id >= (*vocab)->size()) __builtin_trap();
  (void)(*vocab)->decode(ids);
  return 0;
}
