// The runner's text readers (SentencePiece, yaml-cpp) in their module, opened at the first use.
#pragma once
#include "engines/offline_mt/runner/text_module/text_module.hpp"

namespace pln::marian {

struct TextLibrary {
  decltype(&pln_vocabulary_load) vocabulary_load = nullptr;
  decltype(&pln_vocabulary_free) vocabulary_free = nullptr;
  decltype(&pln_vocabulary_facts) vocabulary_facts = nullptr;
  decltype(&pln_vocabulary_encode) vocabulary_encode = nullptr;
  decltype(&pln_vocabulary_decode) vocabulary_decode = nullptr;
  decltype(&pln_yaml_settings) yaml_settings = nullptr;
};

// None when the module or one of its entry points is missing.
const TextLibrary* text_library();

// The sentence for a missing module.
inline constexpr const char* kNoTextLibrary =
    "The translator's text readers (libpagelin_marian_text.so) could not be loaded.";

}  // namespace pln::marian
