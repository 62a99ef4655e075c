// The runner's readers of its text files, a module of their own (libpagelin_marian_text.so) opened at the
// first vocabulary or settings read: only a process that translates loads SentencePiece and yaml-cpp. Plain C
// entry points, bound by name; none lets an exception out.
#pragma once
#include <cstddef>

extern "C" {

struct PlnVocabulary;

using PlnFail = void (*)(void* context, const char* message);
using PlnPieces = void (*)(void* context, const int* ids, std::size_t count);
using PlnText = void (*)(void* context, const char* text, std::size_t size);
// A top-level setting; `value` is null when the setting is no scalar.
using PlnSetting = void (*)(void* context, const char* key, std::size_t key_size, const char* value,
                            std::size_t value_size);

// A SentencePiece model from its serialised bytes; null when they are none.
PlnVocabulary* pln_vocabulary_load(const char* bytes, std::size_t size);
void pln_vocabulary_free(PlnVocabulary* vocabulary);
// The piece count and the end-of-sentence and unknown ids (negative when the model has none).
void pln_vocabulary_facts(const PlnVocabulary* vocabulary, int* size, int* eos, int* unk);
// The pieces of valid UTF-8 text, or the text of pieces, handed to `out`; false when the model refuses.
bool pln_vocabulary_encode(const PlnVocabulary* vocabulary, const char* text, std::size_t size, PlnPieces out,
                           void* context);
bool pln_vocabulary_decode(const PlnVocabulary* vocabulary, const int* ids, std::size_t count, PlnText out,
                           void* context);

// Each top-level setting of a YAML map in order, repeated keys included: 1 for a map, 0 for another
// document, -1 after `fail` with the parser's message for no YAML.
int pln_yaml_settings(const char* yaml, std::size_t size, PlnSetting setting, PlnFail fail, void* context);
}
