/*
 * Puts SentencePiece and yaml-cpp behind plain C functions. A loaded vocabulary is an opaque
 * handle that the caller passes to the other calls and gives back once to be freed. Results leave
 * through callbacks that receive the caller's context; the buffers are local, so a callback must
 * copy what it wants to keep. The catch blocks turn exceptions into null, false or -1.
 */
#include "engines/offline_mt/runner/text_module/text_module.hpp"

#include <sentencepiece_processor.h>
#include <yaml-cpp/yaml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#define PLN_EXPORT extern "C" __attribute__((visibility("default")))

struct PlnVocabulary {
  sentencepiece::SentencePieceProcessor spm;
};

PLN_EXPORT PlnVocabulary* pln_vocabulary_load(const char* bytes, std::size_t size) {
  try {
    auto v = std::make_unique<PlnVocabulary>();
    if (!v->spm.LoadFromSerializedProto(std::string_view(bytes, size)).ok()) return nullptr;
    return v.release();
  } catch (...) {
    return nullptr;
  }
}

// The unique_ptr takes the handle back and deletes it at once; null is accepted and does nothing.
PLN_EXPORT void pln_vocabulary_free(PlnVocabulary* vocabulary) { std::unique_ptr<PlnVocabulary> owned(vocabulary); }

PLN_EXPORT void pln_vocabulary_facts(const PlnVocabulary* vocabulary, int* size, int* eos, int* unk) {
  *size = vocabulary->spm.GetPieceSize();
  *eos = vocabulary->spm.eos_id();
  *unk = vocabulary->spm.unk_id();
}

PLN_EXPORT bool pln_vocabulary_encode(const PlnVocabulary* vocabulary, const char* text, std::size_t size,
                                      PlnPieces out, void* context) {
  try {
    std::vector<int> ids;
    if (!vocabulary->spm.Encode(std::string_view(text, size), &ids).ok()) return false;
    // The callback runs inside the try block, so an exception it throws also comes back as false.
    out(context, ids.data(), ids.size());
    return true;
  } catch (...) {
    return false;
  }
}

PLN_EXPORT bool pln_vocabulary_decode(const PlnVocabulary* vocabulary, const int* ids, std::size_t count, PlnText out,
                                      void* context) {
  try {
    std::string text;
    if (!vocabulary->spm.Decode(std::vector<int>(ids, ids + count), &text).ok()) return false;
    out(context, text.data(), text.size());
    return true;
  } catch (...) {
    return false;
  }
}

PLN_EXPORT int pln_yaml_settings(const char* yaml, std::size_t size, PlnSetting setting, PlnFail fail, void* context) {
  try {
    const YAML::Node root = YAML::Load(std::string(yaml, size));
    // An empty document is a null node, not a map, and so gives 0 without a call to fail.
    if (!root.IsMap()) return 0;
    for (const auto& entry : root) {
      if (!entry.first.IsScalar()) continue;
      const std::string& key = entry.first.Scalar();
      if (entry.second.IsScalar()) {
        const std::string& value = entry.second.Scalar();
        setting(context, key.data(), key.size(), value.data(), value.size());
      } else {
        // Null marks a list, a map or a key without a value; an empty quoted string is a scalar
        // and arrives with a pointer and size 0.
        setting(context, key.data(), key.size(), nullptr, 0);
      }
    }
    return 1;
  } catch (const YAML::Exception& e) {
    fail(context, e.what());
  } catch (...) {
    fail(context, "unreadable");
  }
  return -1;
}
