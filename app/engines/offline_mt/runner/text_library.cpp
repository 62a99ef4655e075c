/*
 * Fills one table with the text module's entry points, looked up by the exact names it exports
 * with C linkage; a renamed export must be renamed here too, since the strings are not checked at
 * compile time.
 */
#include "engines/offline_mt/runner/text_library.hpp"

#include <string>

#include "platform/loaded_library.hpp"

namespace pln::marian {

const TextLibrary* text_library() {
  static const std::string file = own_module_path("libpagelin_marian_text.so");
  return bound_table<TextLibrary>(file.c_str(), [](LoadedLibrary& lib, TextLibrary& t) {
    lib.bind(t.vocabulary_load, "pln_vocabulary_load");
    lib.bind(t.vocabulary_free, "pln_vocabulary_free");
    lib.bind(t.vocabulary_facts, "pln_vocabulary_facts");
    lib.bind(t.vocabulary_encode, "pln_vocabulary_encode");
    lib.bind(t.vocabulary_decode, "pln_vocabulary_decode");
    lib.bind(t.yaml_settings, "pln_yaml_settings");
  });
}

}  // namespace pln::marian
